#pragma once
// The few Win32 calls the check makes beside the system interfaces, kept apart so that the check
// itself sees no Windows macro renaming the interfaces' members.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::win32 {

bool SetEnvironment(std::u16string_view name, std::u16string_view value);
bool RemoveFolder(std::u16string_view path);
std::uint32_t ProcessId();
// A symbolic link to a folder; false (the system refuses or lacks them) when none was made.
bool CreateFolderLink(std::u16string_view link, std::u16string_view target);
bool MakeHardLink(std::u16string_view link, std::u16string_view existing);
bool Rename(std::u16string_view from, std::u16string_view to);
// The value RequireTrustedSignature of HKLM\SOFTWARE\Quorvel\Tarvolin (64-bit view) written with
// a registry type and data, or deleted.
bool SetPolicyValue(std::uint32_t type, const std::vector<std::uint8_t>& data);
bool DeletePolicyValue();
// Full path of a library loaded into this process; empty when it is not loaded.
std::u16string LoadedModulePath(std::u16string_view name);
// The setup class of each present device, in the device manager's order, read into a buffer that
// any class name fits; empty for a class that cannot be read.
std::vector<std::u16string> PresentDeviceClasses();

}  // namespace tarvolin::win32
