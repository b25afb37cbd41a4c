#pragma once
// The work folder's protection through the Win32 security API: a folder created with owner
// Administrators and a protected list in one call, and a folder handle that pins the folder and
// checks and sets its owner and list through itself.

#include <cstdint>
#include <memory>
#include <string_view>

#include "system/files.h"

namespace tarvolin::win {

bool CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error);
std::unique_ptr<sys::FolderHandle> CreateHeldAdministratorsFolder(std::u16string_view path,
                                                                  std::uint32_t& error);
std::unique_ptr<sys::FolderHandle> OpenFolder(std::u16string_view path, std::uint32_t& error);

}  // namespace tarvolin::win
