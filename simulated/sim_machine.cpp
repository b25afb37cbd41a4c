#include "simulated/sim_machine.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tarvolin::sim {

namespace {

std::filesystem::path MakeTemporaryRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvolin-sim-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so pattern itself becomes the result.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

}  // namespace

SimMachine::SimMachine(SimMachineConfig config)
    : root(config.root.empty() ? MakeTemporaryRoot() : config.root),
      files(root, std::move(config.files)),
      facts(std::move(config.facts)),
      sync(recorder, clock, facts),
      messageBoxes(recorder),
      shutdown(recorder),
      processes(files, recorder, std::move(config.processes)),
      smbios(std::move(config.smbios), &recorder),
      hardware(config.hardware, recorder, &files, &facts),
      trust(std::move(config.signature)),
      diskEncryption(config.diskEncryption, recorder),
      removeRoot_(config.root.empty()) {
  files.SetDiskAccount([this](std::int64_t bytes) { return facts.AccountDiskBytes(bytes); });
  files.SetAdministratorCheck([this] { return facts.IsUserAnAdmin(); });
  if (const auto temp = files.GetEnvironmentVariable(u"TEMP")) files.PlantDirectory(*temp);
  files.PlantDirectory(facts.config.systemDirectory);
  if (const auto programData = files.GetEnvironmentVariable(u"ProgramData")) {
    files.PlantDirectory(*programData);
  }
  files.PlantDirectory(files.GetCurrentDirectory());
  if (!files.GetProgramFilesFolder()) {
    files.SetProgramFilesFolder(facts.config.isWow64.value_or(false) ? u"C:\\Program Files (x86)"
                                                                     : u"C:\\Program Files");
  }
  // Only administrators may create anything there.
  const std::u16string programFiles = *files.GetProgramFilesFolder();
  if (files.GetPathKind(programFiles) == sys::PathKind::kMissing) {
    files.PlantDirectory(programFiles);
    files.SetAdministratorsOnly(programFiles, true);
  }
}

SimMachine::~SimMachine() {
  // Cut before the members are destroyed, since the callbacks reach into facts.
  files.SetDiskAccount(nullptr);
  files.SetAdministratorCheck(nullptr);
  if (removeRoot_) {
    // Takes the error in place of an exception, which must not leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);  // removes links, never follows them
  }
}

sys::System SimMachine::System() {
  // These initialisers must keep the order in which sys::System declares its fields.
  return {.files = files,
          .facts = facts,
          .clock = clock,
          .sync = sync,
          .messageBoxes = messageBoxes,
          .shutdown = shutdown,
          .processes = processes,
          .smbios = smbios,
          .drivers = hardware.drivers(),
          .devices = hardware.devices(),
          .statusWindow = statusWindow,
          .resources = resources,
          .trust = trust,
          .diskEncryption = diskEncryption,
          .xml = xml,
          .biosWmi = hardware.biosWmi(),
          .tasks = tasks,
          .registry = registry,
          .digests = digests};
}

}  // namespace tarvolin::sim
