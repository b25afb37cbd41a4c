// The description of a new image by the three readers, through the file system as the updater
// does it, against memmem over the same bytes for the same markers: the floor of any search.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/run_state.h"
#include "benchmarks/bench_inputs.h"
#include "flash/bios_updater.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

constexpr std::size_t kImageSize = 32u << 20;
constexpr std::u16string_view kWorkFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";

struct Described {
  Described() : image(bench::MakeImage(kImageSize, true)), runState(machine.System()) {
    machine.files.PlantDirectory(kWorkFolder);
    const std::u16string path = std::u16string(kWorkFolder) + u"bios.rom";
    std::ofstream(*machine.files.HostPath(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    runState.workFolder.Assign(kWorkFolder);
    runState.log.InitPath();
    machine.files.SetCurrentDirectory(kWorkFolder);
  }

  std::vector<std::uint8_t> image;
  sim::SimMachine machine;
  RunState runState;
};

Described& Shared() {
  static Described described;
  return described;
}

void BM_DescribeImage32MiB(benchmark::State& state) {
  Described& shared = Shared();
  BiosUpdater updater(shared.runState.UpdaterPorts());
  updater.currentSystem.biosVendor = BIOS_VENDOR_PHOENIX_EFI;
  updater.currentSystem.systemType = SYSTEM_TYPE_LAPTOP;
  for (auto _ : state) {
    updater.newBios = BiosFileInfo{};
    updater.newBios.fileName.Assign(u"bios.rom");
    const int found =
        updater.GetQvlEfiBiosInfo() + updater.ReadFidBlock() + updater.ReadDevelRevision();
    if (found != 3) state.SkipWithError("a marker block was not read");
    benchmark::DoNotOptimize(updater.newBios);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_DescribeImage32MiB)->Unit(benchmark::kMillisecond);

// "Version" is looked for behind "CMDB", as the core-version reader does; "QVLFID" is not in the
// image, so both sides scan all of it for that one.
void BM_MemmemSameMarkers32MiB(benchmark::State& state) {
  const std::vector<std::uint8_t>& image = Shared().image;
  for (auto _ : state) {
    std::size_t cmdb = 0;
    for (const std::string_view marker : bench::kReaderMarkers) {
      const std::size_t from = marker == "Version" ? cmdb : 0;
      const void* hit =
          memmem(image.data() + from, image.size() - from, marker.data(), marker.size());
      if (marker == "CMDB" && hit != nullptr) {
        cmdb = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - image.data());
      }
      benchmark::DoNotOptimize(hit);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_MemmemSameMarkers32MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvolin
