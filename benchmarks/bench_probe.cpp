// The whole-process side of scripts/bench: writes the generated images, and runs the updater's
// own package extraction over the real file system, so that its time and peak memory can be
// measured from outside.
//
//   tarvolin_bench_probe image OUT MIB [--markers]
//   tarvolin_bench_probe extract ROOT     ROOT/C/Users/user/Downloads/Tarvolin.exe is the package

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "benchmarks/bench_inputs.h"
#include "package/package.h"
#include "simulated/sim_machine.h"

namespace {

constexpr std::u16string_view kWorkFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";

int WriteImage(const std::string& path, const std::string& mib, bool markers) {
  const auto image = tarvolin::bench::MakeImage(std::stoul(mib) << 20, markers);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}

int Extract(const std::filesystem::path& root) {
  tarvolin::sim::SimMachineConfig config;
  config.root = root;
  tarvolin::sim::SimMachine machine(std::move(config));
  tarvolin::RunState runState(machine.System());
  machine.files.PlantDirectory(kWorkFolder);
  runState.workFolder.Assign(kWorkFolder);
  runState.log.InitPath();
  std::uint32_t openError = 0;
  const auto program = tarvolin::OpenOwnProgram(machine.files, openError);
  if (!program) {
    std::fprintf(stderr, "the program file cannot be opened: %u\n", openError);
    return 1;
  }
  const tarvolin::PackageError result = tarvolin::ExtractPackage(
      runState.PackageTarget(), *program, std::nullopt, runState.packageOptions);
  if (result != tarvolin::PACKAGE_SUCCESS) {
    std::fprintf(stderr, "extraction failed: %d\n", static_cast<int>(result));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "image" && (argc == 4 || argc == 5)) {
    return WriteImage(argv[2], argv[3], argc == 5 && std::string_view(argv[4]) == "--markers");
  }
  if (command == "extract" && argc == 3) return Extract(argv[2]);
  std::fputs("usage: tarvolin_bench_probe image OUT MIB [--markers] | extract ROOT\n", stderr);
  return 2;
}
