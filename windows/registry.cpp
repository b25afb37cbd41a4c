/*
 * Writes single values under HKEY_LOCAL_MACHINE; both public setters prepare the bytes and leave
 * opening, writing and closing to SetValue.
 */
#include "windows/registry.h"

#include <windows.h>

#include <string>

#include "windows/wide.h"

namespace tarvolin::win {
namespace {

bool SetValue(std::u16string_view key, std::u16string_view name, DWORD type, const void* data,
              DWORD size) {
  HKEY handle = nullptr;
  // Opens the key or creates it with missing parents. The 64-bit view keeps a 32-bit build from
  // being redirected to WOW6432Node.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG result =
      RegSetValueExW(handle, Wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

}  // namespace

bool Registry::SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value) {
  const DWORD data = value;
  return SetValue(key, name, REG_DWORD, &data, sizeof data);
}

bool Registry::SetString(std::u16string_view key, std::u16string_view name,
                         std::u16string_view value) {
  const std::wstring data = Wide(value);
  // REG_SZ sizes are in bytes and include the terminator: "abc" is stored as (3 + 1) * 2 = 8
  // bytes.
  return SetValue(key, name, REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

}  // namespace tarvolin::win
