#include "app/library_search.h"

#include "app/process.h"
#include "package/command_line.h"
#include "resources/string_ids.h"
#include "support/result_code.h"
#include "support/strings.h"
#include "support/work_folder.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;

}  // namespace

std::uint32_t RefuseUnsafeLibrarySearch(Process& process) {
  process.log.InitPath();
  process.stringLanguage = SelectStringLanguage(*process.system.facts);
  process.log.Write(u"Fail to Restrict DLL search : KB2533623 is not installed");
  // No work folder is made for a run that does not happen; an earlier run's is written to if safe.
  if (WorkFolderIsSafe(*process.system.files)) process.log.Open();
  // Started unattended (as SYSTEM in session 0, say) nobody could answer the box.
  process.startOptions = ReadStartOptions(process.commandLine.View(), process.commandLineTooLong);
  if (process.startOptions.unattended) return RETURN_FAIL_DEFAULT;
  MessageBoxFormat(process.Boxes(), kStyleError,
                   LoadLocalizedString(*process.system.resources, IDS_CAPTION_ALREADY_RUNNING,
                                       process.stringLanguage),
                   LoadLocalizedString(*process.system.resources, IDS_WINDOWS_UPDATE_NEEDED,
                                       process.stringLanguage));
  return RETURN_FAIL_DEFAULT;
}

}  // namespace tarvolin
