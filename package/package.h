#pragma once
// Extraction of the package appended behind the program's own image into the work folder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "package/package_options.h"

namespace tarvolin {

class AppLog;

namespace sys {
class File;
class FileSystem;
}  // namespace sys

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

// Where the members go: the work folder on its file system, the log that says why a member
// failed, and the disk's free space, of which the extraction leaves the pre-flight floor.
struct ExtractionTarget {
  sys::FileSystem& files;
  AppLog& log;
  std::u16string_view workFolder;  // empty when no safe work folder could be had
  std::optional<std::uint64_t> freeDiskBytes;
};

// Writes every member of the running program's package, compressed and expanded, into the work
// folder and fills options (all but flags). Returns PACKAGE_BAD_PATH, writing nothing, when the
// work folder is not set (empty) or cannot be made the current directory, which is how a failed
// work-folder set-up shows here. A refused member name, a member that cannot be written or
// expanded, and a package that ends before its members do stop the extraction with
// PACKAGE_EXTRACT_FAILED.
PackageError ExtractPackage(const ExtractionTarget& target, PackageOptions& options);

// Expands the member file `name` of the work folder into the file named without its ".gz".
bool ExpandMember(const ExtractionTarget& target, std::u16string_view name);

// Reads until the buffer is full or the file ends; false on a read error.
bool ReadFully(sys::File& file, std::span<std::uint8_t> buffer, std::size_t& total);

}  // namespace tarvolin
