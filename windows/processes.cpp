/*
 * Starts programs in two ways: RunAndWait creates a child process and blocks until it ends, while
 * ShellExecute hands a file to the shell and returns without waiting for it to finish. Both turn
 * empty optional texts into null pointers, because Windows treats an empty string differently from
 * an absent one.
 */
#include "windows/processes.h"

#include <windows.h>
#undef ShellExecute  // the member of sys::Processes, not the A/W macro

#include <string>

#include "windows/wide.h"

namespace tarvolin::win {

namespace {

// Null for an empty text, so that the call takes its default.
const wchar_t* OrNull(const std::wstring& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

sys::ProcessOutcome Processes::RunAndWait(const sys::ProcessLaunch& launch) {
  sys::ProcessOutcome outcome;
  const std::wstring application = Wide(launch.applicationName);
  std::wstring commandLine = Wide(launch.commandLine);  // CreateProcessW may write into it
  const std::wstring directory = Wide(launch.currentDirectory);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(OrNull(application), commandLine.data(), nullptr, nullptr, FALSE,
                      launch.creationFlags, nullptr, OrNull(directory), &startup, &info)) {
    outcome.error = GetLastError();
    return outcome;
  }
  // Set before the wait, so that created together with an error means the child did start but its
  // end or exit code could not be read.
  outcome.created = true;

  if (WaitForSingleObject(info.hProcess, INFINITE) == WAIT_FAILED) {
    outcome.error = GetLastError();
  } else {
    DWORD exitCode = 0;
    if (GetExitCodeProcess(info.hProcess, &exitCode)) {
      outcome.exitCodeRead = true;
      outcome.exitCode = exitCode;
    } else {
      outcome.error = GetLastError();
    }
  }
  // Closing the handles does not end the child; they would otherwise leak on each launch.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return outcome;
}

bool Processes::ShellExecute(std::u16string_view verb, std::u16string_view file,
                             std::u16string_view parameters, std::u16string_view directory,
                             int showCommand) {
  const std::wstring verbText = Wide(verb), fileText = Wide(file),
                     parametersText = Wide(parameters), directoryText = Wide(directory);
  const HINSTANCE result =
      ShellExecuteW(nullptr, OrNull(verbText), fileText.c_str(), OrNull(parametersText),
                    OrNull(directoryText), showCommand);
  // The HINSTANCE is not a real handle: values up to 32 are error codes, anything above is
  // success.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace tarvolin::win
