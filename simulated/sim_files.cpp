#include "simulated/sim_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "support/text.h"

namespace tarvolin::sim {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kUserMappedFile = 1224;  // ERROR_USER_MAPPED_FILE

// One entry stands for one live SimFile. The id tells apart two opens of the same file with equal
// access and share, so that closing one leaves the other listed.
struct OpenEntry {
  std::uint64_t id = 0;
  sys::Access access = sys::Access::kRead;
  sys::Share share = sys::Share::kRead;
};

// Any access but kWrite counts as reading and any but kRead as writing, so a read-write access
// passes both this test and the next.
bool Reads(sys::Access access) {
  return access != sys::Access::kWrite;
}
bool Writes(sys::Access access) {
  return access != sys::Access::kRead;
}
bool AllowsRead(sys::Share share) {
  return share != sys::Share::kNone;
}
bool AllowsWrite(sys::Share share) {
  return share == sys::Share::kReadWrite;
}

// Both openers must allow what the other one does, as Windows checks share modes.
bool Conflicts(const OpenEntry& held, sys::Access access, sys::Share share) {
  // For example, a file held for reading with Share::kRead refuses a new writer even if the writer
  // itself allows kReadWrite, because the holder did not allow writing.
  return (Reads(access) && !AllowsRead(held.share)) ||
         (Writes(access) && !AllowsWrite(held.share)) ||
         (Reads(held.access) && !AllowsRead(share)) || (Writes(held.access) && !AllowsWrite(share));
}

// The host would accept most of these characters in a name, so they have to be refused before a
// path reaches it. An empty name fails as well.
bool ValidName(std::u16string_view name) {
  for (char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"<>:\"|?*\\/").find(c) != std::u16string_view::npos) {
      return false;
    }
  }
  return !name.empty();
}

// Links are followed and the part of the path that exists is made canonical, so a file reached
// through a link and by its own path shares one table entry. The path need not exist; if the
// lookup fails, a purely textual cleanup is used.
std::string Key(const fs::path& host) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(host, ec);
  return ec ? host.lexically_normal().string() : canonical.string();
}

bool IsLink(const fs::path& host) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(host, ec));
}

// The link itself is examined, not its target, so a link whose target is gone still exists here.
// IsDirectory below does follow links, which is why callers that care test IsLink first.
bool Exists(const fs::path& host) {
  std::error_code ec;
  return fs::symlink_status(host, ec).type() != fs::file_type::not_found && !ec;
}

bool IsDirectory(const fs::path& host) {
  std::error_code ec;
  return fs::is_directory(host, ec);
}

}  // namespace

struct SimFileSystem::State {
  std::mutex mutex;
  std::map<std::string, std::vector<OpenEntry>> opens;
  std::uint64_t nextId = 1;
  std::map<std::string, int> pinned;  // folders held open, by handle count
  std::map<std::string, int> mapped;  // files with a view alive, by view count
  bool refuseSecurity = false;
  std::function<void(std::u16string_view)> folderCreated;
  std::function<bool(std::int64_t)> diskAccount;
  std::function<bool()> isAdministrator;
  std::vector<std::u16string> deleteAtRestart;

  bool IsOpen(const std::string& key) const {
    const auto it = opens.find(key);
    return it != opens.end() && !it->second.empty();
  }
  // Windows refuses to rename a folder that is open, or one that holds an open folder.
  bool HoldsPinned(const std::string& key) const {
    for (const auto& [pinnedKey, count] : pinned) {
      if (count > 0 && (pinnedKey == key || pinnedKey.starts_with(key + "/"))) return true;
    }
    return false;
  }
  // Nor a folder that holds an open or mapped file.
  bool HoldsOpenFile(const std::string& key) const {
    for (const auto& [fileKey, list] : opens) {
      if (!list.empty() && fileKey.starts_with(key + "/")) return true;
    }
    for (const auto& [fileKey, count] : mapped) {
      if (count > 0 && fileKey.starts_with(key + "/")) return true;
    }
    return false;
  }
  bool Account(std::int64_t bytes) {
    std::function<bool(std::int64_t)> account;
    {
      std::lock_guard lock(mutex);
      account = diskAccount;
    }
    return !account || account(bytes);
  }
  // For callers that hold the mutex.
  bool AccountLocked(std::int64_t bytes) { return !diskAccount || diskAccount(bytes); }
};

namespace {

class SimFile : public sys::File {
 public:
  SimFile(std::shared_ptr<SimFileSystem::State> state, std::string key, std::uint64_t id, int fd)
      : state_(std::move(state)), key_(std::move(key)), id_(id), fd_(fd) {}
  ~SimFile() override {
    ::close(fd_);
    // The entry goes only after the descriptor is closed, so a file no longer listed as open has
    // no descriptor of this object left. Empty lists are removed to keep the table to files in
    // use.
    std::lock_guard lock(state_->mutex);
    auto& list = state_->opens[key_];
    std::erase_if(list, [&](const OpenEntry& entry) { return entry.id == id_; });
    if (list.empty()) state_->opens.erase(key_);
  }

  // The end of the file is a success with bytesRead at 0; only a failed read returns false.
  bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override {
    bytesRead = 0;
    const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
    if (count < 0) return false;
    bytesRead = static_cast<std::size_t>(count);
    return true;
  }
  bool Write(std::span<const std::uint8_t> data) override {
    struct stat info {};
    const off_t position = ::lseek(fd_, 0, SEEK_CUR);
    if (position < 0 || ::fstat(fd_, &info) != 0) return false;
    // Only growth is charged: 10 bytes written at position 95 of a 100-byte file end at 105 and
    // cost 5. After a seek past the end, the gap is charged too. A refusal leaves the file
    // untouched.
    const auto end = static_cast<std::int64_t>(position) + static_cast<std::int64_t>(data.size());
    if (end > info.st_size && !state_->Account(end - info.st_size)) return false;
    // The host may take fewer bytes than asked, so the rest is offered again until nothing is
    // left. Empty data succeeds without a write.
    while (!data.empty()) {
      const ssize_t count = ::write(fd_, data.data(), data.size());
      if (count <= 0) return false;
      data = data.subspan(static_cast<std::size_t>(count));
    }
    return true;
  }
  bool Seek(std::uint64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
  }
  bool SeekToEnd() override { return ::lseek(fd_, 0, SEEK_END) >= 0; }
  std::optional<std::uint64_t> Size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }
  int Descriptor() const { return fd_; }
  const std::string& Key() const { return key_; }
  std::optional<std::uint32_t> LinkCount() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(info.st_nlink);
  }

 private:
  std::shared_ptr<SimFileSystem::State> state_;
  std::string key_;
  std::uint64_t id_;
  int fd_;
};

// A read-only mapping, as the updater gets one on Windows: the image is scanned where the page
// cache holds it, never copied. While the view lives Windows keeps the file from being deleted or
// cut short, though no handle of it is open.
class MappedView : public sys::FileView {
 public:
  // The view enters itself in the mapped table, unlike SimFolderHandle, whose count OpenFolder
  // raises. It takes the mutex, so it must not be built while the mutex is held.
  MappedView(std::shared_ptr<SimFileSystem::State> state, std::string key, const void* address,
             std::size_t size)
      : state_(std::move(state)), key_(std::move(key)), address_(address), size_(size) {
    std::lock_guard lock(state_->mutex);
    ++state_->mapped[key_];
  }
  // The address and size must be those of the mapping, since this object owns it. The count drops
  // after the unmapping, so Delete cannot succeed while the pages are still mapped.
  ~MappedView() override {
    ::munmap(const_cast<void*>(address_), size_);
    std::lock_guard lock(state_->mutex);
    if (--state_->mapped[key_] <= 0) state_->mapped.erase(key_);
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  std::span<const std::uint8_t> Bytes() const override {
    return {static_cast<const std::uint8_t*>(address_), size_};
  }

 private:
  std::shared_ptr<SimFileSystem::State> state_;
  std::string key_;
  const void* address_;
  std::size_t size_;
};

// A folder's owner and list live in its mode bits, so a sandbox kept between runs keeps them:
// the sticky bit for owner Administrators, no group or other rights for the protected list.
SimFileSystem::FolderSecurity SecurityOfHost(const fs::path& host) {
  struct stat info {};
  if (::stat(host.c_str(), &info) != 0) return {};
  // Mode 1700 (octal) reads as both true and 0755 as both false. A folder that cannot be examined
  // reports neither.
  return {(info.st_mode & S_ISVTX) != 0, (info.st_mode & 077) == 0};
}

void SetSecurityOfHost(const fs::path& host, SimFileSystem::FolderSecurity security) {
  // The two flags map to separate bits, so SecurityOfHost reads back what was set: both true gives
  // octal 1700, and only the owner flag gives 1755.
  const mode_t mode = (security.protectedAdministratorsList ? 0700 : 0755) |
                      (security.ownerAdministrators ? S_ISVTX : 0);
  ::chmod(host.c_str(), mode);
}

class SimFolderHandle : public sys::FolderHandle {
 public:
  SimFolderHandle(SimFileSystem& files, std::shared_ptr<SimFileSystem::State> state,
                  std::string key)
      : files_(files), state_(std::move(state)), key_(std::move(key)) {}
  ~SimFolderHandle() override {
    std::lock_guard lock(state_->mutex);
    if (--state_->pinned[key_] <= 0) state_->pinned.erase(key_);
  }
  bool IsAdministratorsOnly() override {
    std::lock_guard lock(state_->mutex);
    const auto security = SecurityOfHost(key_);
    return security.ownerAdministrators && security.protectedAdministratorsList;
  }
  bool IsCurrentDirectory() override {
    const auto current = files_.HostPath(files_.GetCurrentDirectory());
    return current && !IsLink(*current) && Key(*current) == key_;
  }
  bool TakeOwnershipAndRestrict() override {
    std::lock_guard lock(state_->mutex);
    if (state_->refuseSecurity) return false;
    SetSecurityOfHost(key_, {true, true});
    return true;
  }

 private:
  SimFileSystem& files_;
  std::shared_ptr<SimFileSystem::State> state_;
  std::string key_;
};

// Bytes a file gives back to the disk when its last name goes.
std::int64_t FreedBytes(const fs::path& host) {
  struct stat info {};
  // A file with a second hard link frees nothing, because its data stays under the other name.
  // Links and folders give 0 as well, as lstat does not follow a link. Callers must ask before
  // they remove or truncate the file.
  if (::lstat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

class MemoryView : public sys::FileView {
 public:
  explicit MemoryView(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::span<const std::uint8_t> Bytes() const override { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// Compares without regard to case; "?" takes exactly one character. With "a*c" and "abcc", the
// star first takes nothing, then "b", then "bc" after the first "c" leaves a character over, and
// the last "c" matches.
bool MatchesFilePattern(std::u16string_view pattern, std::u16string_view name) {
  // Iterative glob with one backtrack point for the last "*".
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    // The star is recorded as matching nothing at first. Each later mismatch lets it take one more
    // character and restarts just behind it; earlier stars need no second try.
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || ToUpper(pattern[p]) == ToUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      break;
    }
  }
  // The name is used up, so what remains of the pattern may only be stars.
  if (n == name.size()) {
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    if (p == pattern.size()) return true;
  }
  // A closing ".*" also matches a name without a dot, as on Windows: "*.*" fails against "readme"
  // above, then is tried again as "*" and matches.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
      name.find(u'.') == std::u16string_view::npos) {
    return MatchesFilePattern(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

SimFileSystem::SimFileSystem(fs::path root, SimFilesConfig config)
    : root_(std::move(root)), state_(std::make_shared<State>()) {
  for (const auto& [name, value] : config.environment) {
    environment_[ToUpper(name)] = {name, value};
  }
  std::error_code ec;
  fs::create_directories(root_ / "C", ec);
  moduleFileName_ = config.moduleFileName;
  programFiles_ = config.programFiles;
  if (const auto resolved = Resolve(config.currentDirectory)) {
    currentDirectory_ = ToWindows(*resolved);
  } else {
    currentDirectory_ = u"C:\\";
  }
}

SimFileSystem::~SimFileSystem() = default;

// Turns a path into a drive letter and a list of names without touching the disk. It reads the
// current folder without locking, so once the object is shared the caller must hold the mutex.
std::optional<SimFileSystem::Resolved> SimFileSystem::Resolve(std::u16string_view input) const {
  std::u16string path(input);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  if (path.starts_with(u"\\\\")) return std::nullopt;  // UNC and device paths are not simulated

  Resolved resolved;
  resolved.drive = ToUpper(currentDirectory_.empty() ? u'C' : currentDirectory_[0]);
  std::u16string_view rest = path;
  bool absolute = false;
  if (path.size() >= 2 && path[1] == u':') {
    const char16_t drive = ToUpper(path[0]);
    if (drive < u'A' || drive > u'Z') return std::nullopt;
    rest.remove_prefix(2);
    absolute = !rest.empty() && rest[0] == u'\\';
    // With C:\Work as the current folder, "C:x" becomes C:\Work\x, but "D:x" becomes D:\x.
    if (!absolute && drive != resolved.drive) absolute = true;  // no remembered folder elsewhere
    resolved.drive = drive;
  } else if (!rest.empty() && rest[0] == u'\\') {
    absolute = true;
  }
  if (!absolute) {
    // A stored current folder has the form "C:\...", which is absolute, so this inner call does
    // not come here again.
    if (const auto current = Resolve(currentDirectory_)) resolved.parts = current->parts;
  }

  std::size_t start = 0;
  // The bound includes the size so that the last name, which has no separator behind it, is still
  // taken. Empty pieces from doubled or closing separators are skipped.
  while (start <= rest.size()) {
    std::size_t end = rest.find(u'\\', start);
    if (end == std::u16string_view::npos) end = rest.size();
    std::u16string part(rest.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // Going up from the root of a drive stays there, so a path cannot climb out of its drive
      // folder: "C:\..\..\a" gives C:\a.
      if (!resolved.parts.empty()) resolved.parts.pop_back();
      continue;
    }
    // Windows drops trailing dots and blanks of a name.
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
    if (part.empty()) continue;
    resolved.parts.push_back(std::move(part));
  }
  return resolved;
}

// A drive without names gives "C:\", with the separator; any longer path has none at its end.
std::u16string SimFileSystem::ToWindows(const Resolved& resolved) {
  std::u16string out(1, resolved.drive);
  out += u":\\";
  for (std::size_t i = 0; i < resolved.parts.size(); ++i) {
    if (i > 0) out += u'\\';
    out += resolved.parts[i];
  }
  return out;
}

std::optional<fs::path> SimFileSystem::ToHost(const Resolved& resolved) const {
  fs::path host = root_ / std::string(1, static_cast<char>(resolved.drive));
  bool lookUp = true;
  for (const auto& part : resolved.parts) {
    if (!ValidName(part)) return std::nullopt;
    std::string name = ToUtf8(part);
    if (lookUp) {
      // The name in the case it was created with is found without listing the folder; the
      // folder never holds two names that differ only in case.
      std::error_code ec;
      if (fs::exists(fs::symlink_status(host / name, ec))) {
        host /= name;
        continue;
      }
    }
    if (lookUp && IsDirectory(host)) {
      std::error_code ec;
      bool found = false;
      for (const auto& entry : fs::directory_iterator(host, ec)) {
        const std::string existing = entry.path().filename().string();
        if (EqualsIgnoreCase(FromUtf8(existing), part)) {
          name = existing;
          found = true;
          break;
        }
      }
      lookUp = found;
    } else {
      lookUp = false;
    }
    host /= name;
  }
  return host;
}

// For callers that hold the mutex; HostPath is the same for those that do not.
std::optional<fs::path> SimFileSystem::HostPathLocked(std::u16string_view path) const {
  const auto resolved = Resolve(path);
  if (!resolved) return std::nullopt;
  return ToHost(*resolved);
}

std::optional<fs::path> SimFileSystem::HostPath(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  return HostPathLocked(path);
}

std::optional<std::u16string> SimFileSystem::GetEnvironmentVariable(std::u16string_view name) {
  std::lock_guard lock(state_->mutex);
  const auto it = environment_.find(ToUpper(name));
  if (it == environment_.end()) return std::nullopt;
  return it->second.second;
}

std::map<std::u16string, std::u16string> SimFileSystem::Environment() const {
  std::lock_guard lock(state_->mutex);
  std::map<std::u16string, std::u16string> environment;
  for (const auto& [key, variable] : environment_) environment[variable.first] = variable.second;
  return environment;
}

void SimFileSystem::SetEnvironment(std::u16string_view name, std::optional<std::u16string> value) {
  std::lock_guard lock(state_->mutex);
  // An empty value still leaves the variable set; only nullopt removes it.
  if (value) {
    environment_[ToUpper(name)] = {std::u16string(name), *value};
  } else {
    environment_.erase(ToUpper(name));
  }
}

std::optional<std::u16string> SimFileSystem::GetProgramFilesFolder() {
  std::lock_guard lock(state_->mutex);
  return programFiles_;
}

void SimFileSystem::SetProgramFilesFolder(std::optional<std::u16string> path) {
  std::lock_guard lock(state_->mutex);
  programFiles_ = std::move(path);
}

std::u16string SimFileSystem::GetCurrentDirectory() {
  std::lock_guard lock(state_->mutex);
  return currentDirectory_;
}

bool SimFileSystem::SetCurrentDirectory(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto resolved = Resolve(path);
  if (!resolved) return false;
  const auto host = ToHost(*resolved);
  if (!host || !IsDirectory(*host)) return false;
  // The folder is stored with an upper-case drive and without "." or "..", but the names keep the
  // caller's spelling, not the one on disk.
  currentDirectory_ = ToWindows(*resolved);
  return true;
}

bool SimFileSystem::CreateDirectory(std::u16string_view path, std::uint32_t& error) {
  return CreateFolder(path, error, false);
}

bool SimFileSystem::CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error) {
  return CreateFolder(path, error, true);
}

std::unique_ptr<sys::FolderHandle> SimFileSystem::CreateHeldAdministratorsFolder(
    std::u16string_view path, std::uint32_t& error) {
  std::unique_ptr<sys::FolderHandle> held;
  if (!CreateFolder(path, error, true, &held)) return nullptr;
  return held;
}

bool SimFileSystem::CreateFolder(std::u16string_view path, std::uint32_t& error,
                                 bool administrators, std::unique_ptr<sys::FolderHandle>* held) {
  std::function<void(std::u16string_view)> created;
  std::u16string windowsPath;
  {
    std::lock_guard lock(state_->mutex);
    const auto resolved = Resolve(path);
    const auto host = resolved ? ToHost(*resolved) : std::nullopt;
    if (!host) {
      error = sys::error::kPathNotFound;
      return false;
    }
    if (resolved->parts.empty() || Exists(*host)) {
      error = sys::error::kAlreadyExists;
      return false;
    }
    if (!IsDirectory(host->parent_path())) {
      error = sys::error::kPathNotFound;
      return false;
    }
    std::error_code ec;
    if (!fs::create_directory(*host, ec) || ec) {
      error = sys::error::kAccessDenied;
      return false;
    }
    SetSecurityOfHost(
        *host, administrators ? FolderSecurity{true, true} : SecurityOfHost(host->parent_path()));
    if (held != nullptr) {
      const std::string key = Key(*host);
      ++state_->pinned[key];
      *held = std::make_unique<SimFolderHandle>(*this, state_, key);
    }
    error = 0;
    created = state_->folderCreated;
    windowsPath = ToWindows(*resolved);
  }
  if (created) created(windowsPath);
  return true;
}

bool SimFileSystem::FindFiles(std::u16string_view patternIn,
                              std::vector<sys::DirectoryEntry>& entries) {
  entries.clear();
  std::u16string pattern(patternIn);
  std::replace(pattern.begin(), pattern.end(), u'/', u'\\');
  std::u16string folder;
  std::u16string namePattern = pattern;
  // Only the part behind the last separator is a pattern. "D:*.txt" has no separator, so it splits
  // into "D:" and "*.txt"; a bare pattern searches the current folder.
  if (const auto slash = pattern.rfind(u'\\'); slash != std::u16string::npos) {
    folder = pattern.substr(0, slash + 1);
    namePattern = pattern.substr(slash + 1);
  } else if (pattern.size() >= 2 && pattern[1] == u':') {
    folder = pattern.substr(0, 2);
    namePattern = pattern.substr(2);
  }
  if (namePattern.empty()) return false;

  std::lock_guard lock(state_->mutex);
  const auto resolved = Resolve(folder.empty() ? u"." : std::u16string_view(folder));
  const auto host = resolved ? ToHost(*resolved) : std::nullopt;
  if (!host || !IsDirectory(*host)) return false;

  // The root of a drive has no "." and ".." entries, and the host iterator does not deliver them,
  // so they are added here for other folders.
  if (!resolved->parts.empty()) {
    for (const char16_t* dots : {u".", u".."}) {
      if (MatchesFilePattern(namePattern, dots)) entries.push_back({dots, true, false});
    }
  }
  std::vector<sys::DirectoryEntry> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*host, ec)) {
    std::u16string name = FromUtf8(entry.path().filename().string());
    if (!MatchesFilePattern(namePattern, name)) continue;
    found.push_back({std::move(name), IsDirectory(entry.path()), IsLink(entry.path())});
  }
  if (ec) return false;
  // The host's order is arbitrary, so names are sorted without regard to case to give the same
  // result on each run. The dot entries were added earlier and stay in front.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return ToUpper(a.name) < ToUpper(b.name); });
  entries.insert(entries.end(), found.begin(), found.end());
  // Finding nothing is reported as failure, the same as a missing folder.
  return !entries.empty();
}

bool SimFileSystem::IsRunningProgram(const fs::path& host) const {
  const auto program = HostPathLocked(moduleFileName_);
  // Both sides go through Key, so the program is recognised through a link or another letter case
  // too. A module path that cannot be resolved matches nothing.
  return program && Key(*program) == Key(host);
}

bool SimFileSystem::DeleteFile(std::u16string_view path) {
  return Delete(path, false);
}

bool SimFileSystem::Delete(std::u16string_view path, bool atSystemStart) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host || !Exists(*host)) return false;
  std::error_code ec;
  // A link is removed without the checks below, because Key would follow it and they would then
  // judge its target.
  if (IsLink(*host)) {
    // A link to a folder is removed as a folder on Windows, not as a file.
    if (IsDirectory(*host)) return false;
    return fs::remove(*host, ec) && !ec;
  }
  const std::string key = Key(*host);
  if (IsDirectory(*host) || state_->IsOpen(key) || state_->mapped.contains(key)) return false;
  // At a restart the program is no longer running, so it may go; open handles and live views still
  // prevent the removal.
  if (!atSystemStart && IsRunningProgram(*host)) return false;
  // The size has to be taken while the file exists; it is credited only once the removal has
  // succeeded.
  const std::int64_t freed = FreedBytes(*host);
  if (!fs::remove(*host, ec) || ec) return false;
  state_->AccountLocked(-freed);
  return true;
}

bool SimFileSystem::RemoveDirectory(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host || !IsDirectory(*host)) return false;
  std::error_code ec;
  if (IsLink(*host)) return fs::remove(*host, ec) && !ec;
  const std::string key = Key(*host);
  const auto current = HostPathLocked(currentDirectory_);
  if (state_->HoldsPinned(key) || (current && Key(*current) == key)) return false;
  if (!fs::is_empty(*host, ec) || ec) return false;
  return fs::remove(*host, ec) && !ec;
}

bool SimFileSystem::MoveFile(std::u16string_view from, std::u16string_view to) {
  std::lock_guard lock(state_->mutex);
  const auto source = HostPathLocked(from);
  const auto target = HostPathLocked(to);
  if (!source || !target || !Exists(*source) || Exists(*target)) return false;
  if (!IsDirectory(target->parent_path())) return false;
  if (!IsLink(*source)) {
    const std::string key = Key(*source);
    // The process holds its current folder open, as if through a folder handle.
    const auto current = HostPathLocked(currentDirectory_);
    const std::string currentKey = current ? Key(*current) : std::string();
    if (state_->IsOpen(key) || state_->HoldsPinned(key) || state_->HoldsOpenFile(key) ||
        currentKey == key || currentKey.starts_with(key + "/")) {
      return false;
    }
  }
  std::error_code ec;
  fs::rename(*source, *target, ec);
  return !ec;
}

std::unique_ptr<sys::File> SimFileSystem::OpenFile(std::u16string_view path,
                                                   const sys::OpenRequest& request,
                                                   std::uint32_t& error) {
  std::lock_guard lock(state_->mutex);
  const auto resolved = Resolve(path);
  const auto host = resolved ? ToHost(*resolved) : std::nullopt;
  if (!host || resolved->parts.empty() || !IsDirectory(host->parent_path())) {
    error = sys::error::kPathNotFound;
    return nullptr;
  }
  if (IsLink(*host) && request.refuseLinks) {
    error = sys::error::kCantAccessFile;
    return nullptr;
  }
  if (IsDirectory(*host)) {
    error = sys::error::kAccessDenied;
    return nullptr;
  }
  std::error_code ec;
  // A FIFO or device of the host has no counterpart among Windows files; opening one could block.
  if (const fs::file_status status = fs::status(*host, ec);
      fs::exists(status) && !fs::is_regular_file(status)) {
    error = sys::error::kAccessDenied;
    return nullptr;
  }
  if (request.disposition == sys::Disposition::kCreateNew && Exists(*host)) {
    error = sys::error::kFileExists;
    return nullptr;
  }
  const bool exists = fs::exists(*host, ec);
  if (!exists && (request.disposition == sys::Disposition::kOpenExisting || IsLink(*host))) {
    error = sys::error::kFileNotFound;
    return nullptr;
  }
  // Resolving links for the key walks the whole host path: done once for a file that exists.
  const std::string existingKey = exists ? Key(*host) : std::string();
  if (exists) {
    const auto it = state_->opens.find(existingKey);
    if (it != state_->opens.end()) {
      for (const auto& held : it->second) {
        if (Conflicts(held, request.access, request.share)) {
          error = sys::error::kSharingViolation;
          return nullptr;
        }
      }
    }
  }
  if (exists && Writes(request.access) && IsRunningProgram(*host)) {
    error = sys::error::kSharingViolation;
    return nullptr;
  }
  if (exists && request.disposition == sys::Disposition::kCreateAlways &&
      state_->mapped.contains(existingKey)) {
    error = kUserMappedFile;
    return nullptr;
  }

  int flags = request.access == sys::Access::kRead    ? O_RDONLY
              : request.access == sys::Access::kWrite ? O_WRONLY
                                                      : O_RDWR;
  if (request.disposition != sys::Disposition::kOpenExisting) flags |= O_CREAT;
  if (request.disposition == sys::Disposition::kCreateAlways) flags |= O_TRUNC;
  if (request.disposition == sys::Disposition::kCreateNew) flags |= O_EXCL;
  const std::int64_t truncated =
      exists && request.disposition == sys::Disposition::kCreateAlways ? FreedBytes(*host) : 0;
  const int fd = ::open(host->c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? sys::error::kFileExists : sys::error::kAccessDenied;
    return nullptr;
  }
  if (truncated != 0) state_->AccountLocked(-truncated);
  const std::string key = exists ? existingKey : Key(*host);
  const std::uint64_t id = state_->nextId++;
  state_->opens[key].push_back({id, request.access, request.share});
  error = 0;
  return std::make_unique<SimFile>(state_, key, id, fd);
}

std::unique_ptr<sys::FileView> SimFileSystem::MapReadOnly(std::u16string_view path) {
  std::uint32_t error = 0;
  // The open goes through the usual sharing check, so a file that somebody holds for writing
  // cannot be mapped.
  auto file = OpenFile(path, {sys::Access::kRead, sys::Share::kRead}, error);
  if (!file) return nullptr;
  const auto size = file->Size();
  if (!size) return nullptr;
  // Nothing can be mapped of an empty file.
  if (*size == 0) return std::make_unique<MemoryView>(std::vector<std::uint8_t>());
  const auto length = static_cast<std::size_t>(*size);
  // The mapping stays valid after the descriptor is closed, so the view does not need to keep the
  // file open.
  void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE,
                         static_cast<SimFile&>(*file).Descriptor(), 0);
  if (address == MAP_FAILED) return nullptr;
  // The view is counted before the local file handle is destroyed on return, so there is no moment
  // at which the file is neither open nor mapped and could be deleted. The cast holds because
  // OpenFile returns a SimFile.
  return std::make_unique<MappedView>(state_, static_cast<SimFile&>(*file).Key(), address, length);
}

std::u16string SimFileSystem::GetModuleFileName() {
  std::lock_guard lock(state_->mutex);
  return moduleFileName_;
}

void SimFileSystem::SetModuleFileName(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  moduleFileName_ = path;
}

sys::PathKind SimFileSystem::GetPathKind(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  // A path that cannot be resolved is reported as missing too.
  if (!host || !Exists(*host)) return sys::PathKind::kMissing;
  // The link test must come first, as IsDirectory would describe the target.
  if (IsLink(*host)) return sys::PathKind::kLink;
  return IsDirectory(*host) ? sys::PathKind::kDirectory : sys::PathKind::kFile;
}

// Removes links to folders as well, which DeleteFile refuses, and leaves the target in place.
// Anything that is not a link is refused.
bool SimFileSystem::RemoveLink(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host || !IsLink(*host)) return false;
  std::error_code ec;
  return fs::remove(*host, ec) && !ec;
}

std::unique_ptr<sys::FolderHandle> SimFileSystem::OpenFolder(std::u16string_view path,
                                                             std::uint32_t& error) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host || !Exists(*host)) {
    error = sys::error::kFileNotFound;
    return nullptr;
  }
  if (IsLink(*host)) {
    error = sys::error::kCantAccessFile;
    return nullptr;
  }
  if (!IsDirectory(*host)) {
    error = sys::error::kPathNotFound;
    return nullptr;
  }
  const std::string key = Key(*host);
  ++state_->pinned[key];
  error = 0;
  return std::make_unique<SimFolderHandle>(*this, state_, key);
}

std::optional<std::uint32_t> SimFileSystem::CountLinks(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  struct stat info {};
  // A link is counted itself, not followed.
  if (!host || ::lstat(host->c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_nlink);
}

SimFileSystem::FolderSecurity SimFileSystem::SecurityOf(std::u16string_view folder) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(folder);
  // A link, a file or a missing folder reports no security, because the mode read below would
  // otherwise be that of a link's target.
  if (!host || IsLink(*host) || !IsDirectory(*host)) return {};
  return SecurityOfHost(*host);
}

void SimFileSystem::SetSecurity(std::u16string_view folder, FolderSecurity security) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(folder);
  if (!host || IsLink(*host) || !IsDirectory(*host)) return;
  SetSecurityOfHost(*host, security);
}

void SimFileSystem::RefuseSecurityChanges(bool refuse) {
  std::lock_guard lock(state_->mutex);
  state_->refuseSecurity = refuse;
}

// The action runs after the mutex is released, in the thread that created the folder; folders made
// by the Plant methods do not trigger it.
void SimFileSystem::OnFolderCreated(std::function<void(std::u16string_view)> action) {
  std::lock_guard lock(state_->mutex);
  state_->folderCreated = std::move(action);
}

void SimFileSystem::SetAdministratorCheck(std::function<bool()> isAdministrator) {
  std::lock_guard lock(state_->mutex);
  state_->isAdministrator = std::move(isAdministrator);
}

// The account gets positive counts before a file grows and negative ones after space is freed;
// only the answer to growth is heeded. It can be called with the mutex held, so it must not call
// back into the file system.
void SimFileSystem::SetDiskAccount(std::function<bool(std::int64_t)> account) {
  std::lock_guard lock(state_->mutex);
  state_->diskAccount = std::move(account);
}

bool SimFileSystem::UserPlantsFile(std::u16string_view path, std::string_view content) {
  {
    std::lock_guard lock(state_->mutex);
    const auto host = HostPathLocked(path);
    if (!host || !IsDirectory(host->parent_path())) return false;
    // An owner can always rewrite the list, so only a folder Administrators own and list keeps
    // the user out.
    const auto security = SecurityOfHost(host->parent_path());
    if (security.ownerAdministrators && security.protectedAdministratorsList) return false;
  }
  return PlantFile(path, content);
}

SimFileSystem::UserFolderHandle::~UserFolderHandle() {
  ::close(descriptor_);
}

bool SimFileSystem::UserFolderHandle::GrantUserAccess() {
  return ::fchmod(descriptor_, 0755) == 0;
}

std::unique_ptr<SimFileSystem::UserFolderHandle> SimFileSystem::UserOpensFolderForAccessChange(
    std::u16string_view folder) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(folder);
  if (!host || IsLink(*host) || !IsDirectory(*host)) return nullptr;
  const auto security = SecurityOfHost(*host);
  if (security.ownerAdministrators && security.protectedAdministratorsList) return nullptr;
  const int descriptor = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  return std::make_unique<UserFolderHandle>(descriptor);
}

bool SimFileSystem::PlantHardLink(std::u16string_view path, std::u16string_view target) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  const auto targetHost = HostPathLocked(target);
  if (!host || !targetHost || Exists(*host)) return false;
  std::error_code ec;
  // Missing parent folders are created on the way; the call reports only whether the link itself
  // was made.
  fs::create_directories(host->parent_path(), ec);
  fs::create_hard_link(*targetHost, *host, ec);
  return !ec;
}

std::u16string SimFileSystem::GetFullPath(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto resolved = Resolve(path);
  // An unsupported path, such as a UNC one, comes back unchanged.
  if (!resolved) return std::u16string(path);
  std::u16string full = ToWindows(*resolved);
  // A closing separator is kept, so "C:\a\" stays as it is; the root already ends in one and must
  // not get a second.
  if (!resolved->parts.empty() && !path.empty() && (path.back() == u'\\' || path.back() == u'/')) {
    full += u'\\';
  }
  return full;
}

bool SimFileSystem::DeleteAtRestart(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto resolved = Resolve(path);
  // The system keeps the list in its own registry key (ERROR_ACCESS_DENIED without the rights).
  if (!resolved || (state_->isAdministrator && !state_->isAdministrator())) return false;
  // The absolute form is stored, since the current folder may change before Restart. Whether the
  // file exists is not checked here.
  state_->deleteAtRestart.push_back(ToWindows(*resolved));
  return true;
}

std::vector<std::u16string> SimFileSystem::Restart() {
  std::vector<std::u16string> marked;
  {
    std::lock_guard lock(state_->mutex);
    // Swapping empties the list under the mutex, which must then be free because Delete locks it
    // for each path. The returned list holds every marked path, including those whose deletion
    // failed.
    marked.swap(state_->deleteAtRestart);
  }
  for (const std::u16string& path : marked) Delete(path, true);
  return marked;
}

bool SimFileSystem::PlantDirectory(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host) return false;
  std::error_code ec;
  fs::create_directories(*host, ec);
  return IsDirectory(*host);
}

// Writes straight to the host, past share modes and the disk account, and replaces existing
// content. Missing parent folders are created.
bool SimFileSystem::PlantFile(std::u16string_view path, std::string_view content) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host) return false;
  std::error_code ec;
  fs::create_directories(host->parent_path(), ec);
  std::ofstream out(*host, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

bool SimFileSystem::PlantLink(std::u16string_view path, std::u16string_view target) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  const auto targetHost = HostPathLocked(target);
  if (!host || !targetHost || Exists(*host)) return false;
  std::error_code ec;
  fs::create_directories(host->parent_path(), ec);
  // The kind of link follows what the target is now; a target that does not exist yet gets a file
  // link. The link stores the host path, not the Windows one.
  if (IsDirectory(*targetHost)) {
    fs::create_directory_symlink(*targetHost, *host, ec);
  } else {
    fs::create_symlink(*targetHost, *host, ec);
  }
  return !ec;
}

// Reads past the share modes, so content can be inspected while a file is held open. A link to a
// file is followed.
std::optional<std::string> SimFileSystem::ReadFile(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host || IsDirectory(*host)) return std::nullopt;
  std::ifstream in(*host, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::size_t SimFileSystem::OpenHandles(std::u16string_view path) {
  std::lock_guard lock(state_->mutex);
  const auto host = HostPathLocked(path);
  if (!host) return 0;
  // Only file handles are counted, not folder handles or mapped views. Opens made through a link
  // count for its target, as both share a key.
  const auto it = state_->opens.find(Key(*host));
  return it == state_->opens.end() ? 0 : it->second.size();
}

}  // namespace tarvolin::sim
