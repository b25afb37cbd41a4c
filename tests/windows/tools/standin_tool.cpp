// A stand-in for the flash tools and MICOM updaters in the Wine scenarios: appends its command
// line and working folder to the file named by TARVOLIN_STANDIN_RECORD and exits with the code in
// TARVOLIN_STANDIN_EXIT (0 when unset). With TARVOLIN_STANDIN_WAIT set, it first waits until that
// file exists (so that a check can look at the program while a tool runs).

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length == 0 || length >= 4096 ? std::wstring() : std::wstring(value, length);
}

void AppendUtf8(HANDLE file, const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain() {
  const std::wstring record = Variable(L"TARVOLIN_STANDIN_RECORD");
  if (!record.empty()) {
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    const HANDLE file = CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      AppendUtf8(file, L"command=" + std::wstring(GetCommandLineW()) + L"\n");
      AppendUtf8(file, L"folder=" + std::wstring(folder) + L"\n");
      CloseHandle(file);
    }
  }
  const std::wstring wait = Variable(L"TARVOLIN_STANDIN_WAIT");
  for (int tenth = 0; !wait.empty() && tenth < 600; ++tenth) {
    if (GetFileAttributesW(wait.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  const std::wstring code = Variable(L"TARVOLIN_STANDIN_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 0));
}
