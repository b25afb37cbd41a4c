#pragma once
// Files, folders, environment and the program's own path, as the program asks them of the system.
// Paths are Windows paths in UTF-16; error numbers are Win32 system error codes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::sys {

namespace error {
inline constexpr std::uint32_t kFileNotFound = 2;
inline constexpr std::uint32_t kPathNotFound = 3;
inline constexpr std::uint32_t kAccessDenied = 5;
inline constexpr std::uint32_t kSharingViolation = 32;
inline constexpr std::uint32_t kFileExists = 80;
inline constexpr std::uint32_t kDiskFull = 112;
inline constexpr std::uint32_t kInsufficientBuffer = 122;
inline constexpr std::uint32_t kAlreadyExists = 183;
// A link refused where links are not followed.
inline constexpr std::uint32_t kCantAccessFile = 1920;
}  // namespace error

enum class Access : std::uint8_t { kRead, kWrite, kReadWrite };
enum class Share : std::uint8_t { kNone, kRead, kReadWrite };
enum class Disposition : std::uint8_t {
  kOpenExisting,  // fail when missing
  kCreateAlways,  // create or truncate
  kOpenAlways,    // open, create when missing, keep content
  kCreateNew,     // create; fail with kFileExists when anything has that name
};

struct OpenRequest {
  Access access = Access::kRead;
  Share share = Share::kRead;
  Disposition disposition = Disposition::kOpenExisting;
  bool refuseLinks = false;  // fail with kCantAccessFile when the path itself is a link
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to buffer.size() bytes; bytesRead 0 at end of file. False on a read error.
  virtual bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) = 0;
  // Writes all of data; false when not everything could be written.
  virtual bool Write(std::span<const std::uint8_t> data) = 0;
  virtual bool Seek(std::uint64_t offset) = 0;
  virtual bool SeekToEnd() = 0;
  virtual std::optional<std::uint64_t> Size() = 0;
  // How many names (hard links) the file has; nullopt when the system cannot tell.
  virtual std::optional<std::uint32_t> LinkCount() { return std::nullopt; }
};

// A folder held open without delete sharing: while the object lives the folder can be neither
// renamed nor removed, so its path keeps naming the folder that was checked.
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
  // Whether its owner is Administrators and its access list, protected from inheritance, grants
  // only Administrators and SYSTEM.
  virtual bool IsAdministratorsOnly() = 0;
  // Takes ownership (enabling the privileges that needs) and sets owner Administrators and the
  // protected list of Administrators and SYSTEM with full control; true when both calls succeeded.
  virtual bool TakeOwnershipAndRestrict() = 0;
  // Whether the process's current directory is this very folder: false when setting it followed
  // a link that was put in the folder's place meanwhile.
  virtual bool IsCurrentDirectory() = 0;
};

// A read-only view of a whole file, valid while the object lives.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual std::span<const std::uint8_t> Bytes() const = 0;
};

struct DirectoryEntry {
  std::u16string name;
  bool isDirectory = false;
  bool isLink = false;  // symbolic link or junction
};

enum class PathKind : std::uint8_t { kMissing, kFile, kDirectory, kLink };

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual std::optional<std::u16string> GetEnvironmentVariable(std::u16string_view name) = 0;
  // The system's Program Files folder for this program, as the system knows it (never from the
  // environment, which the user can set); nullopt when the system cannot tell.
  virtual std::optional<std::u16string> GetProgramFilesFolder() = 0;
  virtual std::u16string GetCurrentDirectory() = 0;
  virtual bool SetCurrentDirectory(std::u16string_view path) = 0;
  // One level; the parent must exist. False (with error) when it cannot be created or exists.
  virtual bool CreateDirectory(std::u16string_view path, std::uint32_t& error) = 0;
  // Entries matching a pattern such as "C:\dir\*.*" or "*.rom" (relative to the current directory),
  // matched as Windows matches them (case-insensitive, "*.ext"). False when nothing matches or the
  // folder cannot be read.
  virtual bool FindFiles(std::u16string_view pattern, std::vector<DirectoryEntry>& entries) = 0;
  virtual bool DeleteFile(std::u16string_view path) = 0;
  // Removes an empty folder (a link to a folder as the link itself).
  virtual bool RemoveDirectory(std::u16string_view path) = 0;
  // Renames; fails when the target exists or the source is missing.
  virtual bool MoveFile(std::u16string_view from, std::u16string_view to) = 0;
  virtual std::unique_ptr<File> OpenFile(std::u16string_view path, const OpenRequest& request,
                                         std::uint32_t& error) = 0;
  // Opens, sizes and maps a whole file for reading (read sharing); null on any failure.
  virtual std::unique_ptr<FileView> MapReadOnly(std::u16string_view path) = 0;
  // Full path of the running program's own file.
  virtual std::u16string GetModuleFileName() = 0;
  // What a path names, without following a link.
  virtual PathKind GetPathKind(std::u16string_view path) = 0;
  // Removes a link itself (never what it points to).
  virtual bool RemoveLink(std::u16string_view path) = 0;
  // One level, created with owner Administrators and the protected list of Administrators and
  // SYSTEM in the same call, so that nobody else ever holds it. False (with error) as
  // CreateDirectory.
  virtual bool CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error) = 0;
  // Creates the folder as CreateAdministratorsFolder does and, in the same call, opens it as
  // OpenFolder does, so that what is held is what was created. Null (with error) as
  // CreateAdministratorsFolder fails.
  virtual std::unique_ptr<FolderHandle> CreateHeldAdministratorsFolder(std::u16string_view path,
                                                                       std::uint32_t& error) = 0;
  // Opens the folder itself, never through a link (null with kCantAccessFile when the path is
  // one), sharing read and write but not delete.
  virtual std::unique_ptr<FolderHandle> OpenFolder(std::u16string_view path,
                                                   std::uint32_t& error) = 0;
  // How many hard links the file a path names has, the path never followed when it is a link;
  // nullopt when it cannot be opened.
  virtual std::optional<std::uint32_t> CountLinks(std::u16string_view path) = 0;
  // Full path of a path relative to the current directory.
  virtual std::u16string GetFullPath(std::u16string_view path) = 0;
  // Has the system delete the file at its next start (the file may be running until then).
  virtual bool DeleteAtRestart(std::u16string_view path) = 0;
};

}  // namespace tarvolin::sys
