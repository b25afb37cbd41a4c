// Discovery and description of the new image in the work folder, for each BIOS and system kind:
// the first two bytes choose the kinds, the rest is the image file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "app/run_state.h"
#include "flash/bios_updater.h"
#include "fuzz_support.h"
#include "simulated/sim_machine.h"

namespace {

// A short temporary folder: each look-up walks the path one folder at a time.
constexpr std::u16string_view kTemp = u"C:\\Temp";
constexpr std::u16string_view kWorkFolder = u"C:\\Temp\\__Quorvel_Update\\";

tarvolin::sim::SimMachineConfig Machine(const char* name) {
  tarvolin::sim::SimMachineConfig config = tarvolin::fuzz::InMemoryMachine(name);
  config.files.environment[u"TEMP"] = std::u16string(kTemp);
  return config;
}
constexpr std::uint32_t kSystemTypes[] = {0, 3, 8, 9, 10, 13};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  namespace fs = std::filesystem;
  static tarvolin::sim::SimMachine machine(Machine("discovery"));
  // The folder is made anew on the host: the program's own look-ups are what is measured.
  static const fs::path work = *machine.files.HostPath(kWorkFolder);
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  std::ofstream(work / (data[0] & 0x80 ? "new.rom" : "NEW.CAP"), std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));

  tarvolin::RunState runState(machine.System());
  runState.workFolder.Assign(kWorkFolder);
  runState.log.InitPath();
  tarvolin::BiosUpdater updater(runState.UpdaterPorts());
  updater.currentSystem.biosVendor = static_cast<tarvolin::BiosVendor>(data[0] % 5);
  updater.currentSystem.systemType =
      static_cast<tarvolin::SystemType>(kSystemTypes[data[1] % std::size(kSystemTypes)]);
  updater.currentSystem.micomVendor = static_cast<tarvolin::MicomVendor>((data[1] >> 4) % 5);
  static_cast<void>(updater.GetNewBiosFileInfo(kWorkFolder));
  return 0;
}
