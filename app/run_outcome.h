#pragma once
// How a run ends for whoever started it: the last log entry, the copy of the log where a
// deployment tool collects it, and the process exit code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/report_result.h"
#include "support/result_code.h"

namespace tarvolin {

class RunState;

namespace sys {
class FileSystem;
}

inline constexpr std::uint32_t kMsiSuccess = 0;
inline constexpr std::uint32_t kMsiUserExit = 1602;
inline constexpr std::uint32_t kMsiFailure = 1603;
inline constexpr std::uint32_t kMsiAnotherInstall = 1618;
inline constexpr std::uint32_t kMsiRestarting = 1641;
inline constexpr std::uint32_t kMsiRestartRequired = 3010;

// The exit code of an outcome: the code itself, or under /EXITCODES=MSI the code a deployment
// tool takes as success, restart, retry, cancel or failure without being told.
std::uint32_t ProcessExitCode(ResultCode code, bool msiExitCodes, EndAction endAction);

// Writes bytes as the log at path: a path ending in a separator or naming a folder gets
// "DebugAppLog.txt" in it, any other path is the file. Only a full path on a drive whose folders
// all exist is written, none of its parts a link: every folder is held open while the new file is
// written and renamed into place. False with a reason for the log.
bool WriteLogCopy(sys::FileSystem& files, std::u16string_view path,
                  std::span<const std::uint8_t> bytes, std::u16string& reason);

// The end of every run that has a log, before anything can end the machine's session: the copy
// at /LOG=, then the last entry "Result : %08X %s". Keeps the code for the process and returns
// its exit code.
std::uint32_t CloseRun(RunState& runState, ResultCode code, EndAction endAction);

}  // namespace tarvolin
