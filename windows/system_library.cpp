#include "windows/system_library.h"

#include <windows.h>

#include <string>

namespace tarvolin::win {
namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// Not on the known-DLL list, and loaded by name by system code after the program has started: the
// common controls' delay-loads of the visual styles and the desktop window manager.
constexpr const wchar_t* kLoadedByNameLater[] = {L"uxtheme.dll", L"dwmapi.dll"};

std::wstring SystemFolderPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  // With too small a buffer the call returns the size it needs, not the length written, so
  // MAX_PATH or more means the buffer holds no usable path.
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(folder, length);
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

}  // namespace

bool RestrictLibrarySearch() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault =
      kernel == nullptr
          ? nullptr
          : reinterpret_cast<SetDefaultDllDirectoriesFunction>(
                reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  const bool restricted = setDefault != nullptr && setDefault(kSearchSystem32) != FALSE;
  SetDllDirectoryW(L"");
  for (const wchar_t* library : kLoadedByNameLater) {
    const std::wstring path = SystemFolderPath(library);
    if (!path.empty()) LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  return restricted;
}

void* SystemLibraryFunction(const wchar_t* library, const char* function) {
  const std::wstring path = SystemFolderPath(library);
  if (path.empty()) return nullptr;
  // A module already loaded from this path is reused, so repeated lookups do not load it again.
  HMODULE module = GetModuleHandleW(path.c_str());
  // An absolute path is loaded from there and nowhere else; its own dependencies are looked for
  // beside it.
  if (module == nullptr)
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(module, function));
}

}  // namespace tarvolin::win
