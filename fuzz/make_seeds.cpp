// Writes the seed corpus of every fuzz target from the test fixture builders:
//   fuzz-seeds FOLDER   (one subfolder a target, one file a seed)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "image_builder.h"
#include "lpck_fixture.h"
#include "run_fixture.h"
#include "signing.h"
#include "simulated/sim_smbios.h"
#include "tools/common/cli.h"

namespace {

namespace fs = std::filesystem;
using tarvolin::fixture::ImageBuilder;

// Writes the low byte first whatever the byte order of the host: "/" (0x2F) becomes the bytes 2F
// 00.
std::string Utf16(std::u16string_view text) {
  std::string bytes;
  for (const char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::map<std::string, std::vector<std::string>> Seeds(const fs::path& examples) {
  using namespace tarvolin;
  std::map<std::string, std::vector<std::string>> seeds;

  const std::vector<std::string> images = {
      ImageBuilder(0x400, 0xFF).QvlWup(0x100, "P05XYZ", "QX500", "XYZ").Text(),
      ImageBuilder(0x400, 0xFF)
          .QvlWup(0x40, "P05XYZ", "QX500", "XYZ")
          .CoreVersion(0x200, 0x20, "2.1.0.1")
          .Text(),
      ImageBuilder(0x400, 0xFF).QvlFid(0x80, "P05AB", "QD700", "ABC").Text(),
      ImageBuilder(0x400, 0xFF).Fid(0x180, 2, "ABC", "0503", "20261201").Text(),
      ImageBuilder(0x400, 0xFF).Fid4(0x180, "ABC", "P05", "20261201").Text(),
      ImageBuilder(0x400, 0xFF).Devel(0x100, "XYZ").Revision(0x200, "P05XYZ.100").Text(),
  };
  seeds["image_readers"] = images;
  for (std::size_t i = 0; i < images.size(); ++i) {
    // Kinds: Phoenix EFI or AMI EFI, a notebook or a desktop.
    seeds["discovery"].push_back(
        std::string{static_cast<char>(i % 2 ? 4 : 2), static_cast<char>(i % 3 ? 2 : 1)} +
        images[i]);
  }

  fixture::PackagePlan plan;
  plan.extraFlashArgs = u"/sp";
  plan.optionBits = OPTION_FORCE | OPTION_NO_POWER_CHECK;
  plan.members = {{"P05XYZ.cap", images[0]}, {"QBIOSIO64.sys", "driver"}, {"empty.txt", ""}};
  const std::string package = fixture::BuildPackage(plan);
  seeds["extraction"] = {package};
  seeds["lpck_reader"] = {package};
  seeds["package"] = {package.substr(lpck::kProgramHeadSize), tarvolin::testing::Gzip(images[0])};
  // The same package behind a real program image, unsigned and signed.
  const std::string program =
      tarvolin::testing::BehindProgram(tarvolin::testing::TinyPe(), package);
  seeds["signature"] = {program,
                        tarvolin::testing::Signers::Get().Sign(program, "Quorvel BIOS Team")};

  sim::SmbiosDescription notebook;
  notebook.biosVendor = "Phoenix Technologies Ltd.";
  notebook.biosVersion = "P04XYZ.012";
  notebook.biosReleaseDate = "03/01/2026";
  notebook.productName = "QX500";
  notebook.enclosureType = 9;
  notebook.processorManufacturer = "GenuineIntel";
  notebook.oemStrings = std::vector<std::string>{"QVLPARTN:XYZ", "other"};
  sim::SmbiosDescription desktop = notebook;
  desktop.biosVendor = "American Megatrends Inc.";
  desktop.enclosureType = 3;
  desktop.processorManufacturer = "AuthenticAMD";
  desktop.oemStrings.reset();
  seeds["smbios"] = {Text(sim::BuildSmbiosTable(notebook)), Text(sim::BuildSmbiosTable(desktop))};
  seeds["smbios_redact"] = seeds["smbios"];

  seeds["command_line"] = {Utf16(u"/UNATTENDED /SILENT"), Utf16(u"-noreboot\t/OPTION"),
                           Utf16(u"/AUTH=C:\\settings\\auth.xml /unattended"), Utf16(u"")};

  // Text as UTF-8 and as UTF-16 units: every length, a lone surrogate, cut-short sequences.
  seeds["text"] = {
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
      Utf16(u"\u00C0 la carte \U0001F600 ") + Utf16(u"\xD83D"), "a\xC3(\xE2\x82\xF0\x9F\x98"};

  const std::string settings =
      "<setting><auth><passwordnow>Qz7#pass</passwordnow></auth></setting>";
  seeds["auth_file"] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + settings,
                        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE setting [<!ENTITY p "
                        "\"x\">]>" +
                            settings,
                        "\xFF\xFE" + Utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                           u"<setting><auth><passwordnow>pw</passwordnow>"
                                           u"</auth></setting>")};

  for (const auto& entry : fs::directory_iterator(examples)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    seeds["machine_description"].push_back(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }

  // Controller answers: the first two bytes choose the MICOM kind and the port form; then one
  // verdict byte before each answer. A ready controller, a busy one, one that refuses.
  seeds["controller"] = {std::string("\x00\x01", 2) + std::string(64, '\x01'),
                         std::string("\x02\x00", 2) + std::string(64, '\x03'),
                         std::string("\x01\x01", 2) + std::string(64, '\x00')};
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: fuzz-seeds FOLDER\n"
      "       writes each fuzzer's seed inputs into FOLDER/TARGET\n";
  std::string folderText;
  CLI::App app;
  app.add_option("FOLDER", folderText)->required();
  if (const auto status = tarvolin::cli::Parse(app, "fuzz-seeds", kUsage, argc, argv)) {
    return *status;
  }
  const fs::path folder = folderText;
  for (const auto& [target, files] : Seeds(fs::path(TARVOLIN_BUILT_SOURCE) / "examples")) {
    fs::create_directories(folder / target);
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::ofstream(folder / target / ("seed-" + std::to_string(i)), std::ios::binary)
          .write(files[i].data(), static_cast<std::streamsize>(files[i].size()));
    }
  }
  return 0;
}
