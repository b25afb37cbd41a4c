#pragma once
// The record of one update run, carried by the worker for the whole run.

#include <array>
#include <cstdint>
#include <memory>

#include "app/preparations.h"
#include "flash/bios_updater.h"
#include "package/signature.h"
#include "platform/io_driver.h"
#include "platform/qabi_client.h"
#include "platform/system_info.h"
#include "support/text.h"

namespace tarvolin {

class RunState;

struct UpdateContext {
  // Clears the process-wide PackageOptions (UpdateFlags included): the command line is parsed
  // only later, inside the run.
  explicit UpdateContext(RunState& runState);
  ~UpdateContext();
  UpdateContext(const UpdateContext&) = delete;
  UpdateContext& operator=(const UpdateContext&) = delete;

  RunState& runState;
  FixedText<260> authFilePath;
  std::uint32_t isWow64 = 0;
  bool optionsRead = false;        // the run got as far as reading its options: it is recorded
  bool signatureRequired = false;  // the machine policy alone refused the package
  CheckedProgram program;          // the program's own file, held from the start to the end
  Preparations preparations;       // the input lock and the controller states set for the flash
  // Drive protection suspended for the flash, resumed when the run fails before any tool ran;
  // bitLockerMayAskForKey: protection may ask for its recovery key at the next start.
  bool bitLockerSuspended = false;
  bool bitLockerMayAskForKey = false;
  bool bitLockerToSuspend = false;  // on: suspended right before the flash tool
  bool switchListShown = false;     // "/?": the list was the run's message
  std::array<std::uint8_t, 8> biosPassword{};
  std::uint64_t freeMegabytes = 0;
  std::uint64_t requiredMegabytes = 0;
  SystemInfo systemInfo{};
  BiosUpdater biosUpdater;
  std::unique_ptr<IoDriver> ioDriver;
  QabiClient qabiClient;
};

}  // namespace tarvolin
