#include "app/run_state.h"

#include "flash/bios_updater.h"
#include "platform/smbios.h"
#include "system/files.h"
#include "system/machine.h"

namespace tarvolin {

RunState::RunState(const sys::System& system_)
    : system(system_),
      log(*system_.files, *system_.clock),
      smbiosTable(std::make_unique<SmbiosTable>()) {}

RunState::~RunState() = default;

ExtractionTarget RunState::PackageTarget() {
  return {*system.files, log, workFolder.View(), system.facts->GetFreeDiskBytes()};
}

BiosUpdaterPorts RunState::UpdaterPorts() {
  return {{*system.files, *system.processes, log, flashToolsStarted, toolRuns},
          *system.facts,
          packageOptions};
}

}  // namespace tarvolin
