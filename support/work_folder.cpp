#include "support/work_folder.h"

#include <string>
#include <vector>

#include "app/process.h"
#include "support/text.h"
#include "system/files.h"

namespace tarvolin {

namespace {

std::u16string_view WithoutTrailingBackslash(std::u16string_view folder) {
  while (folder.size() > 1 && folder.back() == u'\\') folder.remove_suffix(1);
  return folder;
}

}  // namespace

std::u16string WorkFolderUnder(std::u16string_view temp) {
  std::u16string folder(temp);
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  folder += kWorkFolderName;
  folder += u'\\';
  return folder;
}

int CreateWorkFolder(Process& process) {
  sys::FileSystem& files = *process.system.files;
  const auto temp = files.GetEnvironmentVariable(u"TEMP");
  if (!temp) return 2;
  const std::u16string folder = WorkFolderUnder(*temp);
  // A path cut to the buffer would name some other folder.
  if (!process.workFolder.Fits(folder)) return 2;
  process.workFolder.Assign(folder);
  process.startupDirectory.Assign(files.GetCurrentDirectory());

  // A link in its place could point the clean-up and the extraction anywhere: it goes, and a real
  // folder takes its place.
  const std::u16string_view bare = WithoutTrailingBackslash(folder);
  if (files.GetPathKind(bare) == sys::PathKind::kLink) files.RemoveLink(bare);

  if (files.GetPathKind(bare) == sys::PathKind::kDirectory && files.SetCurrentDirectory(folder)) {
    // Restricted before the clean-up, so nothing can be added back behind it.
    if (!files.IsAdministratorsOnly(folder)) files.RestrictToAdministrators(folder);
    CleanWorkFolder(process, folder);
    return 0;
  }
  std::uint32_t error = 0;
  if (!files.CreateDirectory(folder, error)) return 2;
  files.RestrictToAdministrators(folder);
  return files.SetCurrentDirectory(folder) ? 0 : 2;
}

void CleanWorkFolder(Process& process, std::u16string_view folder) {
  sys::FileSystem& files = *process.system.files;
  // Without a work folder there is nothing of ours to clean; "" would name the current directory.
  if (folder.empty()) return;
  if (files.GetPathKind(WithoutTrailingBackslash(folder)) == sys::PathKind::kLink) return;
  if (!files.SetCurrentDirectory(folder)) return;

  std::vector<sys::DirectoryEntry> entries;
  if (!files.FindFiles(u"*.*", entries)) return;
  for (const auto& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    // A link is removed even under the log's name: the log is never written through one.
    if (entry.isLink) {
      files.RemoveLink(entry.name);
      continue;
    }
    if (entry.isDirectory || EqualsIgnoreCase(entry.name, kLogFileName)) continue;
    files.DeleteFile(entry.name);
  }
}

}  // namespace tarvolin
