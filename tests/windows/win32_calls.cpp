#include "tests/windows/win32_calls.h"

#include <windows.h>

#include "windows/wide.h"

namespace tarvolin::win32 {

bool SetEnvironment(std::u16string_view name, std::u16string_view value) {
  return SetEnvironmentVariableW(win::Wide(name).c_str(), win::Wide(value).c_str()) != 0;
}

bool RemoveFolder(std::u16string_view path) {
  return RemoveDirectoryW(win::Wide(path).c_str()) != 0;
}

std::uint32_t ProcessId() {
  return GetCurrentProcessId();
}

}  // namespace tarvolin::win32
