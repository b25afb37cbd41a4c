#include "support/work_folder.h"

#include <string>
#include <vector>

#include "support/log.h"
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
  std::u16string folder(temp);
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  folder += kWorkFolderName;
  folder += u'\\';
  return folder;
}

int CreateWorkFolder(sys::FileSystem& files, AppLog& log, const WorkFolderState& state) {
  state.folder.Clear();
  state.handle.reset();
  const auto folder = WorkFolderPath(files);
  if (!folder) return 2;
  state.startupDirectory.Assign(files.GetCurrentDirectory());

  bool ours = false;
  auto handle = SecureFolder(files, WithoutTrailingBackslash(*folder), ours);
  if (!handle || !files.SetCurrentDirectory(*folder)) return 2;
  // Whatever stays behind could be loaded by the tools started from here.
  if (!CleanWorkFolder(files, *folder, ours)) {
    files.SetCurrentDirectory(state.startupDirectory.View());
    return 2;
  }
  state.folder.Assign(*folder);
  state.handle = std::move(handle);
  log.Open();
  return 0;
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
