#include "windows/processes.h"

#include <windows.h>
#undef ShellExecute  // the member of sys::Processes, not the A/W macro

#include <algorithm>
#include <string>
#include <vector>

#include "windows/system_library.h"
#include "windows/wide.h"

namespace tarvolin::win {

namespace {

using CreateEnvironmentBlockFunction = BOOL(WINAPI*)(void**, HANDLE, BOOL);
using DestroyEnvironmentBlockFunction = BOOL(WINAPI*)(void*);

// Null for an empty text, so that the call takes its default.
const wchar_t* OrNull(const std::wstring& text) {
  return text.empty() ? nullptr : text.c_str();
}

bool NamesVariable(const std::wstring& entry, const wchar_t* name) {
  const std::size_t length = wcslen(name);
  return entry.size() > length && entry[length] == L'=' &&
         CompareStringOrdinal(entry.c_str(), static_cast<int>(length), name,
                              static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

// The machine's variables as a service gets them (no user token: none of the user's session),
// TEMP and TMP replaced, sorted by name as the system keeps a block; empty with the error when the
// block cannot be built.
std::wstring SystemEnvironment(const std::wstring& temporaryFolder, DWORD& error) {
  const auto create = reinterpret_cast<CreateEnvironmentBlockFunction>(
      SystemLibraryFunction(L"userenv.dll", "CreateEnvironmentBlock"));
  const auto destroy = reinterpret_cast<DestroyEnvironmentBlockFunction>(
      SystemLibraryFunction(L"userenv.dll", "DestroyEnvironmentBlock"));
  if (create == nullptr || destroy == nullptr) {
    error = ERROR_PROC_NOT_FOUND;
    return {};
  }
  void* block = nullptr;
  if (!create(&block, nullptr, FALSE) || block == nullptr) {
    error = GetLastError();
    return {};
  }
  std::vector<std::wstring> entries;
  for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry != L'\0';
       entry += wcslen(entry) + 1) {
    std::wstring text(entry);
    if (!NamesVariable(text, L"TEMP") && !NamesVariable(text, L"TMP")) {
      entries.push_back(std::move(text));
    }
  }
  destroy(block);
  entries.push_back(L"TEMP=" + temporaryFolder);
  entries.push_back(L"TMP=" + temporaryFolder);
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::size_t nameA = a.find(L'=', 1), nameB = b.find(L'=', 1);
    return CompareStringOrdinal(a.c_str(), static_cast<int>(std::min(nameA, a.size())), b.c_str(),
                                static_cast<int>(std::min(nameB, b.size())),
                                TRUE) == CSTR_LESS_THAN;
  });
  std::wstring environment;
  for (const std::wstring& entry : entries) {
    environment += entry;
    environment.push_back(L'\0');
  }
  environment.push_back(L'\0');
  return environment;
}

}  // namespace

sys::ProcessOutcome Processes::RunAndWait(const sys::ProcessLaunch& launch) {
  sys::ProcessOutcome outcome;
  const std::wstring application = Wide(launch.applicationName);
  std::wstring commandLine = Wide(launch.commandLine);  // CreateProcessW may write into it
  const std::wstring directory = Wide(launch.currentDirectory);

  std::wstring environment;
  DWORD flags = launch.creationFlags;
  if (launch.environment == sys::ChildEnvironment::kSystem) {
    DWORD error = 0;
    environment = SystemEnvironment(Wide(launch.temporaryFolder), error);
    if (environment.empty()) {
      outcome.error = error;
      return outcome;
    }
    flags |= CREATE_UNICODE_ENVIRONMENT;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(OrNull(application), commandLine.data(), nullptr, nullptr, FALSE, flags,
                      environment.empty() ? nullptr : environment.data(), OrNull(directory),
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
