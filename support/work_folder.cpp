#include "support/work_folder.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "support/file_tail.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"
#include "system/files.h"

namespace tarvolin {

namespace {

std::u16string_view WithoutTrailingBackslash(std::u16string_view folder) {
  while (folder.size() > 1 && folder.back() == u'\\') folder.remove_suffix(1);
  return folder;
}

std::optional<std::u16string> WorkFolderPath(sys::FileSystem& files) {
  const auto temp = files.GetEnvironmentVariable(u"TEMP");
  if (!temp || temp->empty()) return std::nullopt;
  std::u16string folder = WorkFolderUnder(*temp);
  if (!FitsPath(folder)) return std::nullopt;
  return folder;
}

}  // namespace

std::unique_ptr<sys::FolderHandle> SecureFolder(sys::FileSystem& files, std::u16string_view bare,
                                                bool& ours) {
  if (files.GetPathKind(bare) == sys::PathKind::kLink && !files.RemoveLink(bare)) return nullptr;
  std::uint32_t error = 0;
  if (!files.CreateAdministratorsFolder(bare, error) && error != sys::error::kAlreadyExists &&
      error != sys::error::kFileExists) {
    return nullptr;
  }
  // Opened as itself: a link put back in the meantime is refused, not followed.
  auto handle = files.OpenFolder(bare, error);
  if (!handle) return nullptr;
  // Checked even when just created: the user's temporary folder lets the user swap it meanwhile.
  ours = handle->IsAdministratorsOnly();
  // Nothing is read back after setting: some systems keep neither owner nor list, and the set
  // calls succeeding is what counts.
  if (!ours && !handle->TakeOwnershipAndRestrict()) return nullptr;
  return handle;
}

std::u16string WorkFolderUnder(std::u16string_view temp) {
  // With no temporary folder the name is taken at the root, never relative to the current folder.
  std::u16string folder = PathInFolder(temp.empty() ? u"\\" : temp, kWorkFolderName);
  folder += u'\\';  // a folder's form, as the names inside it are appended directly
  return folder;
}

namespace {

constexpr std::size_t kCarriedLogBytes = 1u << 20;
constexpr int kRemovalDepth = 8;
constexpr int kAsideNames = 16;

// Deletes what the current folder holds: links as links, files, and real folders emptied and
// removed. Each folder is entered only while held open, so that it can be neither renamed nor
// replaced, and emptied only when entering it reached the folder held, not a link that its owner
// made of it meanwhile. True when all of it went.
bool EmptyCurrentFolder(sys::FileSystem& files, int depth) {
  std::vector<sys::DirectoryEntry> entries;
  if (!files.FindFiles(u"*.*", entries)) return false;
  const std::u16string here = files.GetCurrentDirectory();
  bool emptied = true;
  for (const auto& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    if (entry.isLink) {
      emptied = files.RemoveLink(entry.name) && emptied;
      continue;
    }
    if (!entry.isDirectory) {
      emptied = files.DeleteFile(entry.name) && emptied;
      continue;
    }
    std::uint32_t error = 0;
    auto held = depth > 0 ? files.OpenFolder(entry.name, error) : nullptr;
    if (!held || !files.SetCurrentDirectory(entry.name)) {
      emptied = false;
      continue;
    }
    emptied = held->IsCurrentDirectory() && EmptyCurrentFolder(files, depth - 1) && emptied;
    if (!files.SetCurrentDirectory(here)) return false;
    held.reset();
    emptied = files.RemoveDirectory(entry.name) && emptied;
  }
  return emptied;
}

// The last kCarriedLogBytes of the log in the current folder, from the first line that begins in
// them; nothing when it is a link or has a second name.
std::string LogEnd(sys::FileSystem& files) {
  std::uint32_t error = 0;
  const sys::OpenRequest request{sys::Access::kRead, sys::Share::kRead,
                                 sys::Disposition::kOpenExisting, true};
  auto log = files.OpenFile(kLogFileName, request, error);
  if (!log || log->LinkCount().value_or(0) != 1u) return {};
  return ReadWholeLinesAtEnd(*log, kCarriedLogBytes).value_or(std::string());
}

// Moves whatever holds the work folder's name out of the way and removes it, as an administrator
// may: a folder that anyone else ever held could still be reached through a handle opened
// before it was taken over, so none is used again. The earlier log's end is kept in carried
// when the folder was Administrators' alone. False when the name could not be freed. Leaves the
// current directory in the folder's parent.
bool ClearWorkFolderName(sys::FileSystem& files, std::u16string_view bare, std::string& carried) {
  switch (files.GetPathKind(bare)) {
    case sys::PathKind::kMissing:
      return true;
    case sys::PathKind::kLink:
      return files.RemoveLink(bare);
    case sys::PathKind::kFile:
      return files.DeleteFile(bare);
    case sys::PathKind::kDirectory:
      break;
  }
  // Nothing can be renamed while it is the current directory (a run started from there).
  std::u16string parent(bare.substr(0, bare.find_last_of(u'\\')));
  if (parent.size() == 2 && parent[1] == u':') parent += u'\\';  // a drive's root
  if (!files.SetCurrentDirectory(parent)) return false;
  std::u16string aside;
  for (int index = 1; index <= kAsideNames && aside.empty(); ++index) {
    std::u16string candidate = std::u16string(bare) + u"." + FromUtf8(std::to_string(index));
    if (files.GetPathKind(candidate) == sys::PathKind::kMissing &&
        files.MoveFile(bare, candidate)) {
      aside = std::move(candidate);
    }
  }
  if (aside.empty()) return false;
  std::uint32_t error = 0;
  // Held while it is emptied: renamed or replaced by a link meanwhile, it is left alone.
  if (const auto held = files.OpenFolder(aside, error); held && files.SetCurrentDirectory(aside)) {
    if (held->IsCurrentDirectory()) {
      if (held->IsAdministratorsOnly()) carried = LogEnd(files);
      EmptyCurrentFolder(files, kRemovalDepth);
    }
    files.SetCurrentDirectory(parent);
  }
  files.RemoveDirectory(aside);
  return files.GetPathKind(bare) == sys::PathKind::kMissing;
}

}  // namespace

bool CreateWorkFolder(sys::FileSystem& files, AppLog& log, const WorkFolderState& state) {
  state.folder.Clear();
  state.handle.reset();
  const auto folder = WorkFolderPath(files);
  if (!folder) return false;
  state.startupDirectory.Assign(files.GetCurrentDirectory());
  const std::u16string_view bare = WithoutTrailingBackslash(*folder);

  std::string carried;
  std::uint32_t error = 0;
  // Created and held in one call: a name taken again before it is not used.
  auto handle = ClearWorkFolderName(files, bare, carried)
                    ? files.CreateHeldAdministratorsFolder(bare, error)
                    : nullptr;
  // New, it should hold nothing; one whose content cannot be seen is not used all the same.
  if (!handle || !files.SetCurrentDirectory(*folder) || !CleanWorkFolder(files, *folder)) {
    files.SetCurrentDirectory(state.startupDirectory.View());
    return false;
  }
  if (!carried.empty()) {
    const sys::OpenRequest request{sys::Access::kWrite, sys::Share::kNone,
                                   sys::Disposition::kCreateNew, true};
    if (auto file = files.OpenFile(kLogFileName, request, error)) {
      file->Write(std::span(reinterpret_cast<const std::uint8_t*>(carried.data()), carried.size()));
    }
  }
  state.folder.Assign(*folder);
  state.handle = std::move(handle);
  log.Open();
  return true;
}

bool WorkFolderIsSafe(sys::FileSystem& files) {
  const auto folder = WorkFolderPath(files);
  if (!folder) return false;
  std::uint32_t error = 0;
  const auto handle = files.OpenFolder(WithoutTrailingBackslash(*folder), error);
  return handle && handle->IsAdministratorsOnly();
}

bool CleanWorkFolder(sys::FileSystem& files, std::u16string_view folder, bool logIsOurs) {
  // Without a work folder there is nothing of ours to clean; "" would name the current directory.
  if (folder.empty()) return false;
  if (files.GetPathKind(WithoutTrailingBackslash(folder)) == sys::PathKind::kLink) return false;
  if (!files.SetCurrentDirectory(folder)) return false;

  std::vector<sys::DirectoryEntry> entries;
  if (!files.FindFiles(u"*.*", entries)) return false;
  bool cleaned = true;
  for (const auto& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    // A link is removed even under the log's name: the log is never written through one.
    if (entry.isLink) {
      cleaned = files.RemoveLink(entry.name) && cleaned;
      continue;
    }
    if (entry.isDirectory) continue;
    if (EqualsIgnoreCase(entry.name, kLogFileName) && logIsOurs &&
        files.CountLinks(entry.name) == 1u) {
      continue;
    }
    cleaned = files.DeleteFile(entry.name) && cleaned;
  }
  return cleaned;
}

void ReleaseWorkFolder(sys::FileSystem& files, const WorkFolderState& state) {
  CleanWorkFolder(files, state.folder.View());
  state.handle.reset();
}

}  // namespace tarvolin
