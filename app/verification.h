#pragma once
// The run's entry in the history, and the check after the restart: a run that flashed leaves a
// pending record and a start-up task that runs a copy of the program with "/VERIFY", which reads
// the BIOS version the machine came up with and records whether it is the new one.

#include <string_view>

#include "support/result_code.h"

namespace tarvolin {

class RunState;
struct UpdateContext;

inline constexpr std::u16string_view kVerifyTaskName = u"Quorvel BIOS Update Verification";
inline constexpr std::u16string_view kVerifyProgramName = u"TarvolinVerify.exe";
inline constexpr std::u16string_view kVerifyOption = u"/VERIFY";
inline constexpr std::u16string_view kResultKey = u"SOFTWARE\\Quorvel\\Tarvolin";

// Appends the run's record to the history and, when the record is pending, places the copy of
// the program and registers its task first ("not-scheduled" in the record when that fails).
// Nothing here changes the run's result.
void RecordRun(UpdateContext& context, ResultCode code);

// Whether the command-line tail asks for the check after the restart.
bool IsVerifyCommand(std::u16string_view tail);

// The check itself, without window, work folder or log: 0 when verified or when nothing is
// pending, RETURN_FAIL_VERIFY on a mismatch; RETURN_FAIL_INVALID_OPTION, with nothing changed,
// when the running file is not the copy in the history folder.
ResultCode RunVerification(RunState& runState);

}  // namespace tarvolin
