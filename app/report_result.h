#pragma once
// The end of every run: input unlocked, window hidden, work folder emptied, the outcome shown,
// the end action, and the release of everything the run held.

#include <cstdint>

#include "package/package_options.h"
#include "platform/classification.h"
#include "support/result_code.h"

namespace tarvolin {

struct UpdateContext;
class RunState;

inline constexpr std::uint32_t SHUTDOWN_REBOOT = 2;
inline constexpr std::uint32_t SHUTDOWN_POWEROFF = 8;

enum class EndAction : std::uint8_t { kNone, kReboot, kPowerOff };

// Reports the outcome and ends the run; called once per run.
void ReportResult(UpdateContext& context, ResultCode code);

void UnlockUserInput(UpdateContext& context);

// The end action of an outcome on the run's machine and update method.
EndAction EndActionFor(ResultCode code, SystemType systemType, UpdateMethod updateMethod);

// Mode 2 restarts; any other mode powers off.
void ShutdownSystem(RunState& runState, std::uint32_t mode);

// Releases the driver (device closed, service stopped and deleted), empties the work folder once
// more and lets it go, lets the window close and hands it the process exit code.
void EndRun(UpdateContext& context, std::uint32_t exitCode);

}  // namespace tarvolin
