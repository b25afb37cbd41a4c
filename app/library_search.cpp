#include "app/library_search.h"

#include "app/run_state.h"
#include "package/command_line.h"
#include "resources/string_ids.h"
#include "support/result_code.h"
#include "support/strings.h"
#include "support/work_folder.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;

}  // namespace

ResultCode RefuseUnsafeLibrarySearch(RunState& runState) {
  runState.log.InitPath();
  runState.stringLanguage = SelectStringLanguage(*runState.system.facts);
  runState.log.Write(u"Fail to Restrict DLL search : KB2533623 is not installed");
  // No work folder is made for a run that does not happen; an earlier run's is written to if safe.
  if (WorkFolderIsSafe(*runState.system.files)) runState.log.Open();
  // Started unattended (as SYSTEM in session 0, say) nobody could answer the box.
  runState.startOptions =
      ReadStartOptions(runState.commandLine.View(), runState.commandLineTooLong);
  if (runState.startOptions.unattended) return RETURN_FAIL_DEFAULT;
  MessageBoxFormat(runState.Boxes(), kStyleError,
                   LoadLocalizedString(*runState.system.resources, IDS_CAPTION_ALREADY_RUNNING,
                                       runState.stringLanguage),
                   LoadLocalizedString(*runState.system.resources, IDS_WINDOWS_UPDATE_NEEDED,
                                       runState.stringLanguage));
  return RETURN_FAIL_DEFAULT;
}

}  // namespace tarvolin
