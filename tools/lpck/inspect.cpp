// lpck inspect: describes a BIOS image the way the updater will on a given kind of machine, so
// the BIOS team sees before shipping which block describes the image, what the version and model
// checks will compare and which flash command line follows.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flash/flash_command.h"
#include "flash/image_inspection.h"
#include "package/package_options.h"
#include "platform/system_info.h"
#include "support/text.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/names.h"

namespace tarvolin::lpck {
namespace {

// Printed to standard output for --help and to standard error after a bad or missing argument. The
// defaults it names are set at the top of ParseArguments, so the two change together.
constexpr const char* kInspectUsage =
    "usage: lpck inspect IMAGE [--bios-vendor phoenix-legacy|phoenix-efi|ami-efi]\n"
    "                          [--system-type N] [--method capsule|direct|emmc-fota]\n"
    "                          [--micom smsc|ene-kb9010|ene-kb3930|renesas|none|N]\n"
    "                          [--wow64] [--amd] [--json]\n"
    "  describes IMAGE as the updater does on such a machine (defaults: phoenix-efi, system\n"
    "  type 9, capsule, smsc): marker block, version, model, part number, build date, Phoenix\n"
    "  core version, the flash command line and whether the MICOM update runs.\n"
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

// nullopt after printing what was wrong.
std::optional<InspectArguments> ParseArguments(int argc, char** argv) {
  InspectArguments arguments;
  arguments.machine.biosVendor = BIOS_VENDOR_PHOENIX_EFI;
  arguments.machine.systemType = SYSTEM_TYPE_LAPTOP;
  arguments.options.updateMethod = METHOD_CAPSULE;
  arguments.options.micomVendor = MICOM_VENDOR_SMSC;
  bool haveImage = false;
  for (int index = 0; index < argc; ++index) {
    const std::string_view word = argv[index];
    // Takes the word after the option and moves index onto it. With no word left index stays put,
    // so the error message names the option itself; with a word that does not parse, it names that
    // word.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (index + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++index]);
    };
    // Set by whichever branch accepts the word, and still empty after an unknown option, a missing
    // value or a bad value. One check at the end of the loop body thus covers all three.
    std::optional<std::uint32_t> parsed;
    if (word == "--bios-vendor") {
      const auto text = value();
      if (text) parsed = ParseBiosVendor(*text);
      if (parsed) arguments.machine.biosVendor = static_cast<BiosVendor>(*parsed);
    } else if (word == "--system-type") {
      // The number goes into the machine as given, without a check against the known system types,
      // so a type that has no name can be tried as well.
      const auto text = value();
      if (text) parsed = ParseNumber(*text);
      if (parsed) arguments.machine.systemType = static_cast<SystemType>(*parsed);
    } else if (word == "--method") {
      const auto text = value();
      if (text) parsed = ParseMethod(*text);
      if (parsed) arguments.options.updateMethod = static_cast<UpdateMethod>(*parsed);
    } else if (word == "--micom") {
      const auto text = value();
      if (text) parsed = ParseMicom(*text);
      if (parsed) arguments.options.micomVendor = *parsed;
    } else if (word == "--wow64" || word == "--amd" || word == "--json") {
      // Flags have no value to parse; the 1 only marks the word as accepted.
      parsed = 1;
      if (word == "--wow64") arguments.isWow64 = 1;
      if (word == "--amd") arguments.machine.cpuIsAmd = 1;
      if (word == "--json") arguments.json = true;
    } else if (!word.starts_with("--") && !haveImage) {
      parsed = 1;
      arguments.image = word;
      haveImage = true;
    }
    if (!parsed) {
      std::fprintf(stderr, "lpck inspect: bad argument \"%s\"\n%s", argv[index], kInspectUsage);
      return std::nullopt;
    }
  }
  if (!haveImage) {
    std::fputs(kInspectUsage, stderr);
    return std::nullopt;
  }
  // The MICOM vendor is held both by the machine and by the package options. Copying it after the
  // loop keeps the two equal whether --micom was given or the default stands.
  arguments.machine.micomVendor = arguments.options.micomVendor;
  return arguments;
}

// The file type is checked before opening, so a folder or a FIFO is refused rather than read. An
// empty file is read successfully as zero bytes, and judging it is left to DescribeImage.
std::optional<std::vector<std::uint8_t>> ReadImage(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Stream buffer iterators take the bytes as they are, whereas formatted extraction would skip
  // those that look like white space.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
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

// JSON has no infinity or NaN, hence null for those. Other values get the shortest digits that
// read back as the same double, such as 1.5 or 2, with a point whatever the locale. That form
// takes at most 24 characters, so the buffer cannot run out.
std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// Image texts may hold any byte; control characters would garble a terminal.
std::string PlainText(std::u16string_view text) {
  std::u16string shown(text);
  for (char16_t& c : shown) {
    if (c < 0x20 || c == 0x7F) c = u'?';
  }
  return ToUtf8(shown);
}

}  // namespace
}  // namespace tarvolin::lpck

int LpckInspect(int argc, char** argv) {
  using namespace tarvolin;
  using namespace tarvolin::lpck;
  // Looked for before anything is parsed, so --help wins even beside bad arguments or in the place
  // of an option's value.
  for (int index = 0; index < argc; ++index) {
    if (std::string_view(argv[index]) == "--help") {
      std::fputs(kInspectUsage, stdout);
      return 0;
    }
  }
  const auto arguments = ParseArguments(argc, argv);
  if (!arguments) return 2;
  const auto bytes = ReadImage(arguments->image);
  if (!bytes) {
    std::fprintf(stderr, "lpck inspect: cannot read \"%s\"\n", arguments->image.c_str());
    return 2;
  }

  // The image's base name goes in along with its bytes and the kind of machine, so the folder it
  // lies in has no part in the description.
  const ImageDescription description =
      DescribeImage(*bytes, BaseName(arguments->image), KindOf(arguments->machine));
  const BiosFileInfo& image = description.image;
  const bool described = description.refusal == ImageRefusal::kNone;
  const std::string stop = ToUtf8(ImageRefusalText(description.refusal));
  // An image without a core version counts as 0.0, both in the report and in the two decisions
  // below.
  const double coreVersion = description.coreVersion ? description.coreVersion->value : 0.0;
  std::optional<std::u16string> flashLine;
  bool micomUpdate = false;
  // A refused image gets no flash command and no MICOM update. Without this condition the report
  // would show steps for an image at which the updater stops.
  if (described) {
    flashLine = BuildFlashCommandLine(arguments->machine, image, coreVersion, arguments->options,
                                      arguments->isWow64);
    micomUpdate = MicomUpdateRuns(arguments->machine, arguments->options.updateMethod, coreVersion);
  }

  if (arguments->json) {
    std::string json = "{\"markerKind\":";
    json += described ? JsonString(MarkerKindName(image.markerKind)) : "null";
    json += ",\"biosVersion\":" + JsonString(ToUtf8(image.biosVersion.View()));
    json += ",\"productName\":" + JsonString(ToUtf8(image.productName.View()));
    json += ",\"partNumber\":" + JsonString(ToUtf8(image.partNumber.View()));
    json += ",\"releaseYear\":" + std::to_string(image.releaseYear);
    json += ",\"releaseMonth\":" + std::to_string(image.releaseMonth);
    json += ",\"releaseDay\":" + std::to_string(image.releaseDay);
    json += ",\"phoenixCoreVersion\":" + JsonNumber(coreVersion);
    // Null stands both for a refused image and for a BIOS without a flash tool; the stop field,
    // present only on refusal, tells them apart.
    json += ",\"flashCommandLine\":" +
            (flashLine ? JsonString(ToUtf8(*flashLine)) : std::string("null"));
    json += ",\"micomUpdate\":" + std::string(micomUpdate ? "true" : "false");
    if (!described) json += ",\"stop\":" + JsonString(stop);
    json += "}\n";
    std::fputs(json.c_str(), stdout);
  } else {
    // The name is printed before the refusal check, so a refused image is still identified in the
    // report.
    std::printf("Image                : %s\n", PlainText(image.fileName.View()).c_str());
    if (!described) {
      std::printf("Not described        : %s\n", stop.c_str());
    } else {
      std::printf("Marker kind          : %s\n",
                  std::string(MarkerKindName(image.markerKind)).c_str());
      std::printf("BIOS version         : %s\n", PlainText(image.biosVersion.View()).c_str());
      std::printf("Product name         : %s\n", PlainText(image.productName.View()).c_str());
      std::printf("Part number          : %s\n", PlainText(image.partNumber.View()).c_str());
      std::printf("Build date           : %d-%d-%d\n", image.releaseYear, image.releaseMonth,
                  image.releaseDay);
      std::printf("Phoenix core version : %f\n", coreVersion);
      std::printf("Flash command line   : %s\n",
                  flashLine ? PlainText(*flashLine).c_str() : "(no flash tool for this BIOS)");
      std::printf("MICOM update         : %s\n", micomUpdate ? "runs" : "skipped");
    }
  }
  // The report goes to standard output in either case, so a script has to look at the exit code or
  // at the stop field.
  return described ? 0 : 1;
}
