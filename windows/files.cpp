#include "windows/files.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on
#undef GetEnvironmentVariable
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef CreateDirectory
#undef DeleteFile
#undef RemoveDirectory
#undef MoveFile
#undef GetModuleFileName

#include <algorithm>
#include <limits>
#include <vector>

#include "windows/wide.h"
#include "windows/work_folder.h"

namespace tarvolin::win {

namespace {

class HandleFile : public sys::File {
 public:
  explicit HandleFile(HANDLE handle) : handle_(handle) {}
  ~HandleFile() override { CloseHandle(handle_); }

  bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override {
    bytesRead = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x40000000));
    DWORD done = 0;
    if (!ReadFile(handle_, buffer.data(), wanted, &done, nullptr)) return false;
    bytesRead = done;
    return true;
  }
  bool Write(std::span<const std::uint8_t> data) override {
    while (!data.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 0x40000000));
      DWORD done = 0;
      if (!WriteFile(handle_, data.data(), chunk, &done, nullptr) || done == 0) return false;
      data = data.subspan(done);
    }
    return true;
  }
  bool Seek(std::uint64_t offset) override {
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_, distance, nullptr, FILE_BEGIN) != 0;
  }
  bool SeekToEnd() override {
    LARGE_INTEGER distance;
    distance.QuadPart = 0;
    return SetFilePointerEx(handle_, distance, nullptr, FILE_END) != 0;
  }
  std::optional<std::uint64_t> Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }
  HANDLE handle() const { return handle_; }
  std::optional<std::uint32_t> LinkCount() override {
    // The standard information needs no access right, so a handle opened for writing alone (the
    // log's) can answer too.
    FILE_STANDARD_INFO info{};
    if (!GetFileInformationByHandleEx(handle_, FileStandardInfo, &info, sizeof(info))) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(info.NumberOfLinks);
  }

 private:
  HANDLE handle_;
};

// Owns both the mapping and the view, and releases them together, so spans from Bytes() are valid
// only while this object lives. Both are null for an empty file, which then gives an empty span.
class MappedView : public sys::FileView {
 public:
  MappedView(HANDLE mapping, const void* view, std::size_t size)
      : mapping_(mapping), view_(view), size_(size) {}
  ~MappedView() override {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  std::span<const std::uint8_t> Bytes() const override {
    if (view_ == nullptr) return {};
    return {static_cast<const std::uint8_t*>(view_), size_};
  }

 private:
  HANDLE mapping_;
  const void* view_;
  std::size_t size_;
};

// Symbolic links and junctions; other reparse points (cloud placeholders, deduplicated files)
// are ordinary files.
bool IsLinkTag(DWORD attributes, DWORD tag) {
  // The tag has a meaning only when the reparse attribute is set, so the attribute is tested
  // first.
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

bool HandleIsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) {
    return false;
  }
  return IsLinkTag(info.FileAttributes, info.ReparseTag);
}

// The path without trailing separators, so that its own last name is what gets examined.
std::wstring Bare(std::u16string_view path) {
  while (path.size() > 3 && (path.back() == u'\\' || path.back() == u'/')) path.remove_suffix(1);
  return Wide(path);
}

// The attributes rule out ordinary paths without opening them; only a reparse point is opened to
// read its tag.
bool PathIsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return false;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT opens the link and not its target, and FILE_FLAG_BACKUP_SEMANTICS
  // is needed to open a folder at all. Full sharing avoids conflicts with others who have it open.
  const HANDLE handle = CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;  // a reparse point we cannot look into
  const bool link = HandleIsLink(handle);
  CloseHandle(handle);
  return link;
}

}  // namespace

void* SystemHandleOf(sys::File& file) {
  const auto* handleFile = dynamic_cast<const HandleFile*>(&file);
  return handleFile != nullptr ? handleFile->handle() : nullptr;
}

std::optional<std::u16string> FileSystem::GetEnvironmentVariable(std::u16string_view name) {
  const std::wstring wideName = Wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // A length of 0 means either an empty variable or a failure. Clearing the last error first
    // keeps an older ERROR_ENVVAR_NOT_FOUND from turning an empty value into a missing one.
    SetLastError(0);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::u16string();
    }
    // On success the length leaves out the terminator, while for a short buffer it is the size
    // needed with it. A value of 300 characters first gives 301, the buffer grows to 301, and the
    // next call gives 300, which fits. The loop repeats in case the value grows in between.
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length);
  }
}

std::optional<std::u16string> FileSystem::GetProgramFilesFolder() {
  // For a 32-bit program on 64-bit Windows this is "Program Files (x86)".
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramFiles, 0, nullptr, &path);
  std::optional<std::u16string> folder;
  if (SUCCEEDED(result) && path != nullptr) folder = FromWide(path, wcslen(path));
  CoTaskMemFree(path);
  return folder;
}

std::u16string FileSystem::GetCurrentDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {};
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length);
  }
}

bool FileSystem::SetCurrentDirectory(std::u16string_view path) {
  return SetCurrentDirectoryW(Wide(path).c_str()) != 0;
}

bool FileSystem::CreateDirectory(std::u16string_view path, std::uint32_t& error) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) {
    error = 0;
    return true;
  }
  error = GetLastError();
  return false;
}

bool FileSystem::FindFiles(std::u16string_view pattern, std::vector<sys::DirectoryEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileW(Wide(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    sys::DirectoryEntry entry;
    // The scan for the terminator is bounded by the size of the name array.
    entry.name = FromWide(data.cFileName, wcsnlen(data.cFileName, MAX_PATH));
    entry.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // For a reparse point, dwReserved0 holds the tag, so links are recognized without opening each
    // entry.
    entry.isLink = IsLinkTag(data.dwFileAttributes, data.dwReserved0);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return !entries.empty();
}

bool FileSystem::DeleteFile(std::u16string_view path) {
  return DeleteFileW(Wide(path).c_str()) != 0;
}

bool FileSystem::RemoveDirectory(std::u16string_view path) {
  return RemoveDirectoryW(Wide(path).c_str()) != 0;
}

// MoveFileW does not replace an existing target; the call then fails and both files stay as they
// are.
bool FileSystem::MoveFile(std::u16string_view from, std::u16string_view to) {
  return MoveFileW(Wide(from).c_str(), Wide(to).c_str()) != 0;
}

std::unique_ptr<sys::File> FileSystem::OpenFile(std::u16string_view path,
                                                const sys::OpenRequest& request,
                                                std::uint32_t& error) {
  DWORD access = 0;
  // Each right is withheld only from the opposite mode: kRead gets reading alone, kWrite writing
  // alone, and other values both.
  if (request.access != sys::Access::kWrite) access |= GENERIC_READ;
  if (request.access != sys::Access::kRead) access |= GENERIC_WRITE;
  // What the handle is (a link, how many names it has) is asked through it, also for writing alone.
  if (request.refuseLinks) access |= FILE_READ_ATTRIBUTES;
  // Deletion is never shared, so others cannot delete or rename the file while this handle is
  // open.
  DWORD share = 0;
  if (request.share != sys::Share::kNone) share |= FILE_SHARE_READ;
  if (request.share == sys::Share::kReadWrite) share |= FILE_SHARE_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  switch (request.disposition) {
    case sys::Disposition::kOpenExisting:
      disposition = OPEN_EXISTING;
      break;
    case sys::Disposition::kCreateAlways:
      // Empties a file that already exists, unlike OPEN_ALWAYS, which keeps its content.
      disposition = CREATE_ALWAYS;
      break;
    case sys::Disposition::kOpenAlways:
      disposition = OPEN_ALWAYS;
      break;
    case sys::Disposition::kCreateNew:
      disposition = CREATE_NEW;  // never over a surviving file or through a link
      break;
  }
  // Opening the reparse point itself shows whether the path is a link, and never reaches its
  // target.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (request.refuseLinks ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  // The question goes to the open handle and not to the path, so the answer holds for the very
  // file that is returned even if the name changes meanwhile.
  if (request.refuseLinks && HandleIsLink(handle)) {
    CloseHandle(handle);
    error = ERROR_CANT_ACCESS_FILE;
    return nullptr;
  }
  error = 0;
  return std::make_unique<HandleFile>(handle);
}

// Null means failure, while an empty file gives a view without bytes, so callers can tell the two
// apart.
std::unique_ptr<sys::FileView> FileSystem::MapReadOnly(std::u16string_view path) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  // In a 32-bit process a file of 4 GiB or more cannot be described by a size_t and is refused
  // before the cast below.
  if (!GetFileSizeEx(file, &size) ||
      static_cast<std::uint64_t>(size.QuadPart) > std::numeric_limits<std::size_t>::max()) {
    CloseHandle(file);
    return nullptr;
  }
  if (size.QuadPart == 0) {  // an empty file cannot be mapped
    CloseHandle(file);
    return std::make_unique<MappedView>(nullptr, nullptr, 0);
  }
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);  // the mapping keeps the file open
  if (mapping == nullptr) return nullptr;
  // A length of 0 maps the whole file.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    CloseHandle(mapping);
    return nullptr;
  }
  return std::make_unique<MappedView>(mapping, view, static_cast<std::size_t>(size.QuadPart));
}

std::u16string FileSystem::GetModuleFileName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    // For a short buffer GetModuleFileNameW returns the buffer's size and not the size needed, so
    // the buffer doubles: 260, 520, 1040 and so on.
    buffer.resize(buffer.size() * 2);
  }
}

sys::PathKind FileSystem::GetPathKind(std::u16string_view path) {
  const std::wstring bare = Bare(path);
  const DWORD attributes = GetFileAttributesW(bare.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return sys::PathKind::kMissing;
  // Must come before the folder test, because a link to a folder carries the directory attribute
  // too.
  if (PathIsLink(bare)) return sys::PathKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? sys::PathKind::kDirectory
                                                      : sys::PathKind::kFile;
}

bool FileSystem::RemoveLink(std::u16string_view path) {
  const std::wstring bare = Bare(path);
  const DWORD attributes = GetFileAttributesW(bare.c_str());
  // Refusing whatever is not a link keeps ordinary files and folders from being deleted here.
  if (attributes == INVALID_FILE_ATTRIBUTES || !PathIsLink(bare)) return false;
  // Removing a folder link or a junction as a folder removes the link, never its target.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return RemoveDirectoryW(bare.c_str()) != 0;
  return DeleteFileW(bare.c_str()) != 0;
}

bool FileSystem::CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error) {
  // The win:: is needed: inside the class the plain name finds this member, which would call
  // itself without end.
  return win::CreateAdministratorsFolder(path, error);
}

std::unique_ptr<sys::FolderHandle> FileSystem::CreateHeldAdministratorsFolder(
    std::u16string_view path, std::uint32_t& error) {
  return win::CreateHeldAdministratorsFolder(path, error);
}

std::unique_ptr<sys::FolderHandle> FileSystem::OpenFolder(std::u16string_view path,
                                                          std::uint32_t& error) {
  return win::OpenFolder(path, error);
}

// Counts the hard links, that is the names, of one file. Asking for attributes alone and sharing
// everything lets this work while others have the file open; a symbolic link is opened itself, not
// its target.
std::optional<std::uint32_t> FileSystem::CountLinks(std::u16string_view path) {
  const HANDLE handle =
      CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!known) return std::nullopt;
  return static_cast<std::uint32_t>(info.nNumberOfLinks);
}

std::u16string FileSystem::GetFullPath(std::u16string_view path) {
  const std::wstring wide = Wide(path);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // On failure the caller gets its own path back unchanged, so the result need not be absolute.
    if (length == 0) return std::u16string(path);
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length);
  }
}

// A null target together with the delay flag asks Windows to delete the file at the next start.
// True means only that this was registered; the file is still there until then.
bool FileSystem::DeleteAtRestart(std::u16string_view path) {
  return MoveFileExW(Wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

}  // namespace tarvolin::win
