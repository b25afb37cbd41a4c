// Discovery and description of the new image in the work folder, for each BIOS and system kind:
// the first two bytes choose the kinds, the rest is the image file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "app/process.h"
#include "flash/bios_updater.h"
#include "fuzz_support.h"
#include "simulated/sim_machine.h"

namespace {

constexpr std::u16string_view kWorkFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";
constexpr std::uint32_t kSystemTypes[] = {0, 3, 8, 9, 10, 13};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static tarvolin::sim::SimMachine machine(tarvolin::fuzz::InMemoryMachine("discovery"));
  std::error_code error;
  std::filesystem::remove_all(*machine.files.HostPath(kWorkFolder), error);
  machine.files.PlantDirectory(kWorkFolder);
  const std::string_view image(reinterpret_cast<const char*>(data + 2), size - 2);
  machine.files.PlantFile(std::u16string(kWorkFolder) + (data[0] & 0x80 ? u"new.rom" : u"NEW.CAP"),
                          image);

  tarvolin::Process process(machine.System());
  process.workFolder.Assign(kWorkFolder);
  process.log.InitPath();
  tarvolin::BiosUpdater updater(process.UpdaterPorts());
  updater.currentSystem.biosVendor = static_cast<tarvolin::BiosVendor>(data[0] % 5);
  updater.currentSystem.systemType =
      static_cast<tarvolin::SystemType>(kSystemTypes[data[1] % std::size(kSystemTypes)]);
  updater.currentSystem.micomVendor = (data[1] >> 4) % 5;
  updater.GetNewBiosFileInfo(kWorkFolder);
  return 0;
}
