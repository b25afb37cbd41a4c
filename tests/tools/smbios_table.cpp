// Writes a raw SMBIOS structure table for the test composition (tarvolin-testcomp.exe reads it
// from the file named by TARVOLIN_TEST_SMBIOS_FILE): types 0, 1, 3, 4 and 11 as given, then the
// end of the table.
//
//   smbios-table --out FILE [--bios-vendor TEXT] [--bios-version TEXT] [--bios-date MM/DD/YYYY]
//                [--product TEXT] [--enclosure N] [--processor TEXT] [--oem TEXT]...

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "simulated/sim_smbios.h"

namespace {

constexpr const char* kUsage =
    "usage: smbios-table --out FILE [--bios-vendor TEXT] [--bios-version TEXT] [--bios-date TEXT]\n"
    "                    [--product TEXT] [--enclosure N] [--processor TEXT] [--oem TEXT]...\n"
    "       writes the raw SMBIOS table of that description to FILE\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  tarvolin::sim::SmbiosDescription description;
  std::string out;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::string_view option = argv[index];
    const std::string value = argv[index + 1];
    if (option == "--out") {
      out = value;
    } else if (option == "--bios-vendor") {
      description.biosVendor = value;
    } else if (option == "--bios-version") {
      description.biosVersion = value;
    } else if (option == "--bios-date") {
      description.biosReleaseDate = value;
    } else if (option == "--product") {
      description.productName = value;
    } else if (option == "--enclosure") {
      description.enclosureType =
          static_cast<std::uint8_t>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (option == "--processor") {
      description.processorManufacturer = value;
    } else if (option == "--oem") {
      if (!description.oemStrings) description.oemStrings.emplace();
      description.oemStrings->push_back(value);
    } else {
      std::fprintf(stderr, "smbios-table: unknown option %s\n", argv[index]);
      return 2;
    }
  }
  if (out.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "smbios-table: --out FILE and option values are required\n%s", kUsage);
    return 2;
  }
  const auto table = tarvolin::sim::BuildSmbiosTable(description);
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(table.data()),
             static_cast<std::streamsize>(table.size()));
  return file ? 0 : 1;
}
