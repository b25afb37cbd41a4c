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
#include <vector>

#include "simulated/sim_smbios.h"
#include "tools/common/cli.h"

namespace {

constexpr const char* kUsage =
    "usage: smbios-table --out FILE [--bios-vendor TEXT] [--bios-version TEXT] [--bios-date TEXT]\n"
    "                    [--product TEXT] [--enclosure N] [--processor TEXT] [--oem TEXT]...\n"
    "       writes the raw SMBIOS table of that description to FILE\n";

}  // namespace

int main(int argc, char** argv) {
  tarvolin::sim::SmbiosDescription description;
  std::string out, vendor, version, date, product, processor;
  unsigned enclosure = 0;
  std::vector<std::string> oem;
  CLI::App app;
  app.add_option("--out", out)->required();
  app.add_option("--bios-vendor", vendor);
  app.add_option("--bios-version", version);
  app.add_option("--bios-date", date);
  app.add_option("--product", product);
  app.add_option("--enclosure", enclosure, "0 to 255")->check(CLI::Range(0u, 255u));
  app.add_option("--processor", processor);
  app.add_option("--oem", oem)->take_all()->allow_extra_args(false);
  if (const auto status = tarvolin::cli::Parse(app, "smbios-table", kUsage, argc, argv)) {
    return *status;
  }
  const auto given = [&app](const char* name) { return app.count(name) > 0; };
  if (given("--bios-vendor")) description.biosVendor = vendor;
  if (given("--bios-version")) description.biosVersion = version;
  if (given("--bios-date")) description.biosReleaseDate = date;
  if (given("--product")) description.productName = product;
  if (given("--enclosure")) description.enclosureType = static_cast<std::uint8_t>(enclosure);
  if (given("--processor")) description.processorManufacturer = processor;
  if (given("--oem")) description.oemStrings = oem;
  const auto table = tarvolin::sim::BuildSmbiosTable(description);
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(table.data()),
             static_cast<std::streamsize>(table.size()));
  return file ? 0 : 1;
}
