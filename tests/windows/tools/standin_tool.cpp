// A stand-in for the flash tools and MICOM updaters in the Wine scenarios: appends its command
// line and working folder to the file named by its setting "record" and exits with the code in
// "exit" (0 when unset). With "wait" set, it first waits until that file exists (so that a check
// can look at the program while a tool runs); with "environment" set, it appends its PATH, TEMP and
// TMP to that file. The program starts its tools with the system's environment, not its own, so the
// settings come from C:\tarvolin-standin\tool.txt, one "name=value" a line; an environment variable
// TARVOLIN_STANDIN_<NAME> (a tool started by hand) comes first.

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

std::wstring FromUtf8(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::wstring Setting(const char* name, const wchar_t* variable) {
  std::wstring value = Variable(variable);
  if (!value.empty()) return value;
  const HANDLE file = CreateFileW(L"C:\\tarvolin-standin\\tool.txt", GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return value;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  const std::string key = std::string(name) + "=";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key, 0) == 0) value = FromUtf8(line.substr(key.size()));
    start = end + 1;
  }
  return value;
}

HANDLE OpenForAppending(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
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
  const std::wstring record = Setting("record", L"TARVOLIN_STANDIN_RECORD");
  if (!record.empty()) {
    wchar_t folder[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, folder);
    const HANDLE file = OpenForAppending(record);
    if (file != INVALID_HANDLE_VALUE) {
      AppendUtf8(file, L"command=" + std::wstring(GetCommandLineW()) + L"\n");
      AppendUtf8(file, L"folder=" + std::wstring(folder) + L"\n");
      CloseHandle(file);
    }
  }
  const std::wstring environment = Setting("environment", L"TARVOLIN_STANDIN_ENVIRONMENT");
  if (!environment.empty()) {
    const HANDLE file = OpenForAppending(environment);
    if (file != INVALID_HANDLE_VALUE) {
      for (const wchar_t* name : {L"PATH", L"TEMP", L"TMP"}) {
        AppendUtf8(file, std::wstring(name) + L"=" + Variable(name) + L"\n");
      }
      CloseHandle(file);
    }
  }
  const std::wstring wait = Setting("wait", L"TARVOLIN_STANDIN_WAIT");
  for (int tenth = 0; !wait.empty() && tenth < 600; ++tenth) {
    if (GetFileAttributesW(wait.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  const std::wstring code = Setting("exit", L"TARVOLIN_STANDIN_EXIT");
  return code.empty() ? 0 : static_cast<int>(std::wcstoul(code.c_str(), nullptr, 0));
}
