// The whole extraction of the program's own package, over the simulated file system: whatever the
// package holds, nothing may be written outside the work folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "fuzz_support.h"
#include "package/package.h"
#include "simulated/sim_machine.h"

namespace {

// A short temporary folder, with the program in it: each look-up walks the path one folder at a
// time.
constexpr std::u16string_view kTemp = u"C:\\Temp";
constexpr std::u16string_view kWorkFolder = u"C:\\Temp\\__Quorvel_Update\\";

tarvolin::sim::SimMachineConfig Machine(const char* name) {
  tarvolin::sim::SimMachineConfig config = tarvolin::fuzz::InMemoryMachine(name);
  config.files.environment[u"TEMP"] = std::u16string(kTemp);
  config.files.moduleFileName = u"C:\\Temp\\Tarvolin.exe";
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  using tarvolin::fuzz::Fault;
  static tarvolin::sim::SimMachine machine(Machine("extraction"));
  auto& files = machine.files;
  const std::u16string program = files.GetModuleFileName();
  // The folder and the program are made anew on the host: the program's own look-ups are what is
  // measured.
  static const fs::path work = *files.HostPath(kWorkFolder);
  static const fs::path programHost = *files.HostPath(program);
  std::error_code error;
  fs::remove_all(work, error);
  fs::create_directories(work, error);
  fs::create_directories(programHost.parent_path(), error);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(programHost, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  static tarvolin::fuzz::CreationWatch outside(files.Root(), work);
  outside.Created();  // the work folder made anew above

  tarvolin::RunState runState(machine.System());
  runState.workFolder.Assign(kWorkFolder);
  runState.log.InitPath();
  std::uint32_t openError = 0;
  const auto programFile = tarvolin::OpenOwnProgram(files, openError);
  if (!programFile) Fault("the program file cannot be opened");
  const tarvolin::PackageError result = tarvolin::ExtractPackage(
      runState.PackageTarget(), *programFile, std::nullopt, runState.packageOptions);
  if (result < tarvolin::PACKAGE_SUCCESS || result > tarvolin::PACKAGE_OPEN_FAILED) {
    Fault("ExtractPackage returned " + std::to_string(result));
  }
  for (const fs::path& path : outside.Created()) Fault("written outside: " + path.string());
  for (const fs::path& path : tarvolin::fuzz::HostFiles(work)) {
    if (fs::is_symlink(fs::symlink_status(path, error))) Fault("a link: " + path.string());
  }
  if (files.ReadFile(program) != bytes) Fault("the program file changed");
  return 0;
}
