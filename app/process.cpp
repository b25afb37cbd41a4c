/*
 * Sets up the process-wide state and bundles parts of it for the package extraction and the BIOS
 * updater.
 */
#include "app/process.h"

#include "flash/bios_updater.h"
#include "platform/smbios.h"
#include "system/files.h"
#include "system/machine.h"

namespace tarvolin {

Process::Process(const sys::System& system_)
    : system(system_),
      log(*system_.files, *system_.clock),
      smbiosTable(std::make_unique<SmbiosTable>()) {}

// Defined here because unique_ptr needs the complete SmbiosTable and FolderHandle, which the
// header only forward-declares.
Process::~Process() = default;

ExtractionTarget Process::PackageTarget() {
  return {*system.files, log, workFolder.View(), system.facts->GetFreeDiskBytes()};
}

BiosUpdaterPorts Process::UpdaterPorts() {
  return {{*system.files, *system.processes, log, flashToolsStarted, toolRuns},
          *system.facts,
          packageOptions};
}

}  // namespace tarvolin
