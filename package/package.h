#pragma once
// Extraction of the package appended behind the program's own image into the work folder.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "package/package_options.h"
#include "package/package_walker.h"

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

// Opens the running program's own file for reading, shared for reading only: while the handle is
// open the file can be neither written, renamed nor deleted. Null, with error, when it cannot be.
std::unique_ptr<sys::File> OpenOwnProgram(sys::FileSystem& files, std::uint32_t& error);

// A program file read at offsets through its open handle, ending at end when one is given (where
// a signed file's certificate table begins). It seeks only where a read does not go on from the
// last.
class ProgramSource : public lpck::ByteSource {
 public:
  explicit ProgramSource(sys::File& file, std::optional<std::uint64_t> end = std::nullopt)
      : file_(file), end_(end) {}
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
              std::size_t& bytesRead) override;
  std::optional<std::uint64_t> Size() override;

 private:
  sys::File& file_;
  std::optional<std::uint64_t> end_;
  std::optional<std::uint64_t> position_;  // unknown until the first read
};

// Writes every member of the package in program (the running program's file, held open since
// the signature check) into the work folder, compressed and expanded, and fills options (all but
// flags); the package ends at packageEnd when given. Returns PACKAGE_BAD_PATH, writing nothing,
// when the work folder is not set (empty) or cannot be made the current directory, which is how
// a failed work-folder set-up shows here. A refused member name, a member that cannot be written
// or expanded, and a package that ends before its members do stop the extraction with
// PACKAGE_EXTRACT_FAILED.
PackageError ExtractPackage(const ExtractionTarget& target, sys::File& program,
                            std::optional<std::uint64_t> packageEnd, PackageOptions& options);

// Expands the member file `name` of the work folder into the file named without its ".gz".
bool ExpandMember(const ExtractionTarget& target, std::u16string_view name);

// Reads until the buffer is full or the file ends; false on a read error.
bool ReadFully(sys::File& file, std::span<std::uint8_t> buffer, std::size_t& total);

}  // namespace tarvolin
