#include "app/application.h"

#include "app/process.h"
#include "app/status_window_model.h"
#include "resources/string_ids.h"
#include "support/strings.h"
#include "support/work_folder.h"
#include "system/machine.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;

}  // namespace

void SetCommandLine(Process& process, std::u16string_view tail) {
  process.commandLine.Assign(tail);
  process.commandLineTooLong = !process.commandLine.Fits(tail);
}

StatusDialog::StatusDialog(Process& process, StatusWindowModel& model)
    : process_(process), model_(model) {}

StatusDialog::~StatusDialog() = default;

bool StatusDialog::OnInitDialog() {
  process_.log.InitPath();
  const sys::LocalTime now = process_.system.facts->GetLocalTime();
  process_.log.Write(u"\n\nStart to Init Application. %04d-%02d-%02d %02d:%02d:%02d", now.year,
                     now.month, now.day, now.hour, now.minute, now.second);
  process_.stringLanguage = SelectStringLanguage(*process_.system.facts);
  process_.log.Write(u"Success to Get Language ID : %X", process_.stringLanguage);

  bool anotherInstance = process_.system.sync->OpenMutex(kInstanceMutexName);
  if (!anotherInstance) {
    instanceMutex_ = process_.system.sync->CreateMutex(kInstanceMutexName);
    anotherInstance = instanceMutex_ == nullptr;
  }
  if (anotherInstance) {
    // The command line is not parsed yet, so even an unattended start shows this box.
    MessageBoxFormat(process_.Boxes(), kStyleError,
                     LoadLocalizedString(*process_.system.resources, IDS_CAPTION_ALREADY_RUNNING,
                                         process_.stringLanguage),
                     LoadLocalizedString(*process_.system.resources, IDS_ALREADY_RUNNING,
                                         process_.stringLanguage));
    process_.log.Write(u"Fail to Check Already Execute");
    // The folder belongs to the running instance: only looked at, and written to only when safe.
    if (WorkFolderIsSafe(*process_.system.files)) process_.log.Open();
    process_.system.statusWindow->PostQuit(RETURN_FAIL_ALREADY_RUNNING);
    return false;
  }
  process_.log.Write(u"Success to Check Already Execute");

  // Without a safe work folder workFolder stays empty: the extraction then writes nothing and
  // ends the run with "Error in supplied Path".
  CreateWorkFolder(*process_.system.files, process_.log, process_.WorkFolderParts());
  model_.SetUp();
  return true;
}

void StatusDialog::OnStartWorkerTimer(Worker& worker) {
  model_.KillTimer(kTimerStartWorker);
  if (workerStarted_ || endedWithoutRun_) return;
  if (!worker.Create()) {
    process_.log.Write(u"Fail to Create Thread");
    endedWithoutRun_ = true;
    return;
  }
  workerStarted_ = true;
  worker.PostStart();
  process_.log.Write(u"Success to Create Thread");
}

}  // namespace tarvolin
