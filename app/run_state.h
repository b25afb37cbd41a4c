#pragma once
// The run's shared state: the program's values and the system it runs on, read and written by
// both threads. Not an operating-system process: one RunState lives for the whole program run.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/run_history.h"
#include "flash/bitlocker.h"
#include "package/command_line.h"
#include "package/package.h"
#include "package/package_options.h"
#include "support/log.h"
#include "support/strings.h"
#include "support/text.h"
#include "support/work_folder.h"
#include "system/system.h"

namespace tarvolin {

class SmbiosTable;
struct BiosUpdaterPorts;

namespace sys {
class FolderHandle;
}

inline constexpr std::size_t kCommandLineCapacity = 1000;  // UTF-16 units, terminator included

class RunState {
 public:
  explicit RunState(const sys::System& system);
  ~RunState();
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  sys::System system;
  AppLog log;

  PackageOptions packageOptions;  // UpdateFlags is packageOptions.flags
  tarvolin::UpdateFlags& UpdateFlags() { return packageOptions.flags; }
  // Where the package is extracted: the work folder, this log, the disk's free space now.
  ExtractionTarget PackageTarget();

  DeploymentOptions deployment;
  std::optional<ResultCode> result;  // the program's own code, whatever the exit code
  BitLockerRecord bitLocker;         // what the run found of drive protection and did with it

  FixedText<kCommandLineCapacity> commandLine;
  bool commandLineTooLong = false;      // the tail did not fit commandLine; refused as an option
  StartOptions startOptions;            // read from commandLine before the guard
  FixedText<kPathCapacity> workFolder;  // empty when no safe work folder could be had
  // Held from the work folder's check to the end-of-run clean-up, so the path keeps naming it.
  std::unique_ptr<sys::FolderHandle> workFolderHandle;
  FixedText<kPathCapacity> startupDirectory;
  std::uint16_t stringLanguage = 0;

  MessageBoxView Boxes() { return {*system.messageBoxes, packageOptions.flags}; }
  WorkFolderState WorkFolderParts() { return {workFolder, workFolderHandle, startupDirectory}; }

  std::atomic<std::uint32_t> updateRunning{1};
  std::atomic<std::uint32_t> skipMicomUpdate{1};
  std::atomic<std::uint32_t> statusWindowVisible{0};
  std::atomic<std::uint32_t> flashToolsStarted{0};  // MICOM updater and BIOS flash tools
  std::vector<ToolRun> toolRuns;                    // each started tool, for the run history

  std::unique_ptr<SmbiosTable> smbiosTable;  // the process-wide SMBIOS store

  BiosUpdaterPorts UpdaterPorts();
};

}  // namespace tarvolin
