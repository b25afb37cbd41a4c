// lpck inspect: describes a BIOS image the way the updater will on a given kind of machine, so
// the BIOS team sees before shipping which block describes the image, what the version and model
// checks will compare and which flash command line follows.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flash/flash_command.h"
#include "flash/image_inspection.h"
#include "package/package_options.h"
#include "platform/system_info.h"
#include "support/text.h"
#include "tools/common/cli.h"
#include "tools/common/host_file.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/names.h"

namespace tarvolin::lpck {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kInspectUsage =
    "usage: lpck inspect IMAGE [--bios-vendor phoenix-legacy|phoenix-efi|ami-efi]\n"
    "                          [--system-type N] [--method capsule|direct|emmc-fota]\n"
    "                          [--micom smsc|ene-kb9010|ene-kb3930|renesas|none|N]\n"
    "                          [--wow64] [--amd] [--json]\n"
    "  describes IMAGE as the updater does on such a machine (defaults: phoenix-efi, system\n"
    "  type 9, capsule, smsc): marker block, version, model, part number, build date, Phoenix\n"
    "  core version, the flash command line and whether the MICOM update runs; texts and the\n"
    "  core version as the image writes them, \"none in image\" for what it does not carry.\n"
    "  Exit code 0 described, 1 the updater would stop at this image, 2 bad arguments or an\n"
    "  unreadable image.\n";

// Everything the command line decides: the image to read, the machine to pretend to be, and the
// package options that would come with the image. The machine is described by arguments alone, so
// the result does not depend on the host.
struct InspectArguments {
  std::string image;
  SystemInfo machine;
  PackageOptions options;
  std::uint32_t isWow64 = 0;
  bool json = false;
};

std::optional<BiosVendor> ParseBiosVendor(std::string_view text) {
  if (text == "phoenix-legacy") return BIOS_VENDOR_PHOENIX_LEGACY;
  if (text == "phoenix-efi") return BIOS_VENDOR_PHOENIX_EFI;
  if (text == "ami-efi") return BIOS_VENDOR_AMI_EFI;
  return std::nullopt;
}

// nullopt to go on; otherwise the exit status, after printing what was wrong.
std::optional<int> ParseArguments(int argc, char** argv, InspectArguments& arguments) {
  arguments.machine.biosVendor = BIOS_VENDOR_PHOENIX_EFI;
  arguments.machine.systemType = SYSTEM_TYPE_LAPTOP;
  arguments.options.updateMethod = METHOD_CAPSULE;
  arguments.options.micomVendor = MICOM_VENDOR_SMSC;
  std::string vendor, method, micom;
  std::uint32_t systemType = ToNumber(SYSTEM_TYPE_LAPTOP);
  bool wow64 = false, amd = false;
  CLI::App app;
  app.add_option("IMAGE", arguments.image)->required();
  app.add_option("--bios-vendor", vendor)
      ->check(CLI::IsMember({"phoenix-legacy", "phoenix-efi", "ami-efi"}));
  app.add_option("--system-type", systemType);
  app.add_option("--method", method)->check(cli::Valid(MethodProblem, "METHOD"));
  app.add_option("--micom", micom)->check(cli::Valid(MicomProblem, "MICOM"));
  app.add_flag("--wow64", wow64);
  app.add_flag("--amd", amd);
  app.add_flag("--json", arguments.json);
  if (const auto status = cli::Parse(app, "lpck inspect", kInspectUsage, argc, argv)) {
    return status;
  }
  if (!vendor.empty()) arguments.machine.biosVendor = *ParseBiosVendor(vendor);
  arguments.machine.systemType = static_cast<SystemType>(systemType);
  if (!method.empty()) {
    arguments.options.updateMethod = static_cast<UpdateMethod>(*ParseMethod(method));
  }
  if (!micom.empty()) arguments.options.micomVendor = static_cast<MicomVendor>(*ParseMicom(micom));
  arguments.isWow64 = wow64 ? 1 : 0;
  arguments.machine.cpuIsAmd = amd ? 1 : 0;
  arguments.machine.micomVendor = arguments.options.micomVendor;
  return std::nullopt;
}

// Accepts both kinds of slash on every host: out/X1.bin and out\X1.bin both give X1.bin. A path
// without a slash is used whole.
std::u16string BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return FromUtf8(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view MarkerKindName(std::uint32_t kind) {
  switch (kind) {
    case MARKER_QVLFID:
      return "MARKER_QVLFID";
    case MARKER_QVLWUP:
      return "MARKER_QVLWUP";
    case MARKER_FID:
      return "MARKER_FID";
    case MARKER_FID4:
      return "MARKER_FID4";
    case MARKER_DEVEL:
      return "MARKER_DEVEL";
    // A kind without a name gives an empty text, so the report still prints and shows the field
    // blank.
    default:
      return "";
  }
}

// Image texts may hold any byte; control characters would garble a terminal.
std::string PlainText(std::u16string_view text) {
  std::u16string shown(text);
  for (char16_t& c : shown) {
    if (c < 0x20 || c == 0x7F) c = u'?';
  }
  return ToUtf8(shown);
}

constexpr std::string_view kNoneInImage = "none in image";

// The core version as the image writes it ("2.2.0.312"), when the image has "CMDB" and "Version".
std::optional<std::string> CoreVersionText(std::span<const std::uint8_t> image) {
  const auto cmdb = FindFirstMarker(image, "CMDB", image.size());
  if (!cmdb) return std::nullopt;
  const auto rest = image.subspan(*cmdb);
  const auto version = FindFirstMarker(rest, "Version", rest.size());
  if (!version || *version + 8 >= rest.size()) return std::nullopt;
  std::string text;
  for (std::size_t at = *version + 8; at < rest.size() && text.size() < 32; ++at) {
    const char c = static_cast<char>(rest[at]);
    if (c <= ' ' || c > '~') break;
    text += c;
  }
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace
}  // namespace tarvolin::lpck

int LpckInspect(int argc, char** argv) {
  using namespace tarvolin;
  using namespace tarvolin::lpck;
  InspectArguments arguments;
  if (const auto status = ParseArguments(argc, argv, arguments)) return *status;
  tools::HostFileError error = tools::HostFileError::kNone;
  const auto bytes = tools::ReadHostFile(arguments.image, error);
  if (!bytes) {
    std::fprintf(stderr, "lpck inspect: cannot read \"%s\"\n", arguments.image.c_str());
    return 2;
  }

  const ImageDescription description =
      DescribeImage(*bytes, BaseName(arguments.image), KindOf(arguments.machine));
  const BiosFileInfo& image = description.image;
  const bool described = description.refusal == ImageRefusal::kNone;
  const std::string stop = ToUtf8(ImageRefusalText(description.refusal));
  const double coreVersion = description.coreVersion ? description.coreVersion->value : 0.0;
  const std::optional<std::string> coreText =
      description.coreVersion ? CoreVersionText(*bytes) : std::nullopt;
  std::optional<std::u16string> flashLine;
  bool micomUpdate = false;
  if (described) {
    flashLine = BuildFlashCommandLine(arguments.machine, image, coreVersion, arguments.options,
                                      arguments.isWow64);
    micomUpdate = MicomUpdateRuns(arguments.machine, arguments.options.updateMethod, coreVersion);
  }
  // A field the image does not carry is absent, not empty or zero.
  const auto text = [](std::u16string_view field) -> std::optional<std::string> {
    if (field.empty()) return std::nullopt;
    return PlainText(field);
  };
  std::optional<std::string> buildDate;
  if (image.releaseYear != 0 || image.releaseMonth != 0 || image.releaseDay != 0) {
    char date[32];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u", image.releaseYear, image.releaseMonth,
                  image.releaseDay);
    buildDate = date;
  }
  const auto orNull = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
  const auto shown = [](const std::optional<std::string>& value) {
    return value ? *value : std::string(kNoneInImage);
  };

  if (arguments.json) {
    const bool dated = buildDate.has_value();
    const Json document = {
        {"schemaVersion", 1},
        {"image", ToUtf8(image.fileName.View())},
        {"markerKind", described ? Json(MarkerKindName(image.markerKind)) : Json(nullptr)},
        {"biosVersion", orNull(text(image.biosVersion.View()))},
        {"productName", orNull(text(image.productName.View()))},
        {"partNumber", orNull(text(image.partNumber.View()))},
        {"releaseYear", dated ? Json(image.releaseYear) : Json(nullptr)},
        {"releaseMonth", dated ? Json(image.releaseMonth) : Json(nullptr)},
        {"releaseDay", dated ? Json(image.releaseDay) : Json(nullptr)},
        {"buildDate", orNull(buildDate)},
        {"phoenixCoreVersion",
         description.coreVersion && std::isfinite(coreVersion) ? Json(coreVersion) : Json(nullptr)},
        {"phoenixCoreVersionText", orNull(coreText)},
        {"flashCommandLine", flashLine ? Json(ToUtf8(*flashLine)) : Json(nullptr)},
        {"micomUpdate", micomUpdate},
        {"stop", described ? Json(nullptr) : Json(stop)}};
    std::fputs((document.dump() + "\n").c_str(), stdout);
  } else {
    std::printf("Image                : %s\n", PlainText(image.fileName.View()).c_str());
    if (!described) {
      std::printf("Not described        : %s\n", stop.c_str());
    } else {
      std::printf("Marker kind          : %s\n",
                  std::string(MarkerKindName(image.markerKind)).c_str());
      std::printf("BIOS version         : %s\n", shown(text(image.biosVersion.View())).c_str());
      std::printf("Product name         : %s\n", shown(text(image.productName.View())).c_str());
      std::printf("Part number          : %s\n", shown(text(image.partNumber.View())).c_str());
      std::printf("Build date           : %s\n", shown(buildDate).c_str());
      if (!description.coreVersion) {
        std::printf("Phoenix core version : not read on this BIOS kind\n");
      } else {
        char value[40];
        std::snprintf(value, sizeof value, "%g", coreVersion);
        std::printf("Phoenix core version : %s (taken as %s)\n", shown(coreText).c_str(), value);
      }
      std::printf("Flash command line   : %s\n",
                  flashLine ? PlainText(*flashLine).c_str() : "(no flash tool for this BIOS)");
      std::printf("MICOM update         : %s\n", micomUpdate ? "runs" : "skipped");
    }
  }
  return described ? 0 : 1;
}
