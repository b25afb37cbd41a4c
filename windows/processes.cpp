#include "windows/processes.h"

#include <windows.h>
#undef ShellExecute  // the member of sys::Processes, not the A/W macro

#include <string>
#include <vector>

namespace tarvolin::win {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

// Null for an empty text, so that the call takes its default.
const wchar_t* WideOrNull(const std::u16string& text) {
  return text.empty() ? nullptr : Wide(text);
}

}  // namespace

sys::ProcessOutcome Processes::RunAndWait(const sys::ProcessLaunch& launch) {
  sys::ProcessOutcome outcome;
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> commandLine(launch.commandLine.begin(), launch.commandLine.end());
  commandLine.push_back(L'\0');

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(WideOrNull(launch.applicationName), commandLine.data(), nullptr, nullptr,
                      FALSE, launch.creationFlags, nullptr, WideOrNull(launch.currentDirectory),
                      &startup, &info)) {
    outcome.error = GetLastError();
    return outcome;
  }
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
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return outcome;
}

bool Processes::ShellExecute(std::u16string_view verb, std::u16string_view file,
                             std::u16string_view parameters, std::u16string_view directory,
                             int showCommand) {
  const std::u16string verbText(verb), fileText(file), parametersText(parameters),
      directoryText(directory);
  const HINSTANCE result =
      ShellExecuteW(nullptr, WideOrNull(verbText), Wide(fileText), WideOrNull(parametersText),
                    WideOrNull(directoryText), showCommand);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace tarvolin::win
