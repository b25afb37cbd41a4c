/*
 * Wraps single Win32 calls for the check. Names come in as UTF-16 views, which carry no
 * terminator, so win::Wide turns each into a string of its own before the system sees it. Failure
 * comes back as false or an empty result, without the system's error code. The two policy
 * functions work on one registry value, and no state is kept between calls.
 */
#include "tests/windows/win32_calls.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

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

bool CreateFolderLink(std::u16string_view link, std::u16string_view target) {
  return CreateSymbolicLinkW(win::Wide(link).c_str(), win::Wide(target).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
}

bool MakeHardLink(std::u16string_view link, std::u16string_view existing) {
  return CreateHardLinkW(win::Wide(link).c_str(), win::Wide(existing).c_str(), nullptr) != 0;
}

bool Rename(std::u16string_view from, std::u16string_view to) {
  return MoveFileW(win::Wide(from).c_str(), win::Wide(to).c_str()) != 0;
}

bool SetPolicyValue(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  HKEY key = nullptr;
  // Creates the key when it is missing. KEY_WOW64_64KEY keeps a 32-bit build from being redirected
  // to the 32-bit view of SOFTWARE.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvel\\Tarvolin", 0, nullptr, 0,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LSTATUS status = RegSetValueExW(key, L"RequireTrustedSignature", 0, type, data.data(),
                                        static_cast<DWORD>(data.size()));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool DeletePolicyValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorvel\\Tarvolin", 0,
                    KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return true;
  }
  const LSTATUS status = RegDeleteValueW(key, L"RequireTrustedSignature");
  RegCloseKey(key);
  // A value already gone counts as deleted, so callers need not know whether one was written.
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::u16string LoadedModulePath(std::u16string_view name) {
  const HMODULE module = GetModuleHandleW(win::Wide(name).c_str());
  if (!module) return {};
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return win::FromWide(path, length);
}

std::vector<std::u16string> PresentDeviceClasses() {
  std::vector<std::u16string> classes;
  const HDEVINFO set =
      SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return classes;
  SP_DEVINFO_DATA data{};
  // SetupDiEnumDeviceInfo fails unless cbSize holds the structure's size.
  data.cbSize = sizeof(data);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
    wchar_t name[1024] = {};
    // Two bytes of the zeroed buffer are held back, so the last character stays 0 and wcslen below
    // ends even when the stored text has no terminator.
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_CLASS, nullptr,
                                           reinterpret_cast<BYTE*>(name), sizeof(name) - 2,
                                           nullptr)) {
      // A failed read still adds an entry, so positions keep matching the device order.
      name[0] = 0;
    }
    classes.push_back(win::FromWide(name, wcslen(name)));
  }
  SetupDiDestroyDeviceInfoList(set);
  return classes;
}

}  // namespace tarvolin::win32
