#pragma once
// Extraction of the package appended behind the program's own image into the work folder.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvolin {

class Process;

using PackageError = int;
inline constexpr PackageError PACKAGE_SUCCESS = 0;
inline constexpr PackageError PACKAGE_EMPTY = 1;
inline constexpr PackageError PACKAGE_BAD_PATH = 2;
inline constexpr PackageError PACKAGE_CANNOT_CREATE = 3;
inline constexpr PackageError PACKAGE_NOT_PACKED = 4;
inline constexpr PackageError PACKAGE_EXTRACT_FAILED = 5;
inline constexpr PackageError PACKAGE_OPEN_FAILED = 6;

// The text of a PackageError for the log entry "Unpack error : %s"; "" outside the table.
std::u16string_view PackageErrorText(PackageError error);

// Writes every member, compressed and expanded, into process.workFolder and fills
// process.packageOptions (all but flags). Returns PACKAGE_BAD_PATH, writing nothing, when the work
// folder is not set (process.workFolder empty) or cannot be made the current directory, which is
// how a failed work-folder set-up shows here. A refused member name, a member that cannot be
// written or expanded, and a package that ends before its members do stop the extraction with
// PACKAGE_EXTRACT_FAILED.
PackageError ExtractPackage(Process& process);

// Expands the member file `name` of the work folder into the file named without its ".gz".
bool ExpandMember(Process& process, std::u16string_view name);

namespace sys {
class File;
}

// Reads until the buffer is full or the file ends; false on a read error.
bool ReadFully(sys::File& file, std::span<std::uint8_t> buffer, std::size_t& total);

}  // namespace tarvolin
