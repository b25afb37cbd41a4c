#include "app/application.h"

#include <utility>

#include "app/run_outcome.h"
#include "app/run_state.h"
#include "app/status_window_model.h"
#include "app/update_context.h"
#include "app/verification.h"
#include "package/command_line.h"
#include "package/signature.h"
#include "resources/string_ids.h"
#include "support/log.h"
#include "support/strings.h"
#include "support/work_folder.h"
#include "system/machine.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;

}  // namespace

void SetCommandLine(RunState& runState, std::u16string_view tail) {
  runState.commandLine.Assign(tail);
  runState.commandLineTooLong = !runState.commandLine.Fits(tail);
}

InstanceGuard::InstanceGuard() = default;
InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::Acquire(sys::Sync& sync, AppLog& log) {
  // In session 0 the session's name is the global one.
  const bool sessionIsGlobal = sync.SessionNamespaceIsGlobal();
  for (const auto& [name, held] :
       {std::pair{kGlobalInstanceMutexName, &global_}, std::pair{kInstanceMutexName, &session_}}) {
    if (held == &session_ && sessionIsGlobal) break;
    sys::NamedHandle<sys::NamedObject> mutex = sync.CreateMutex(name);
    if (mutex.object == nullptr) {
      // A name another kind holds, or whose access list refuses us, is no instance's: every
      // instance makes a mutex the next one can open.
      if (mutex.error != sys::kErrorAccessDenied && mutex.error != sys::kErrorInvalidHandle) {
        return false;
      }
      log.Write(u"%s is not the system's : %d", name, mutex.error);
    } else if (!mutex.existed) {
      *held = std::move(mutex.object);
    } else if (mutex.systemOwned) {
      return false;  // instances run elevated
    } else {
      log.Write(u"%s is not the system's", name);
    }
  }
  return true;
}

StatusDialog::StatusDialog(RunState& runState, StatusWindowModel& model)
    : runState_(runState), model_(model) {}

StatusDialog::~StatusDialog() = default;

bool StatusDialog::OnInitDialog() {
  if (!StartUp()) return false;
  model_.SetUp();
  return true;
}

bool StatusDialog::StartUp() {
  startedUp_ = true;
  runState_.log.InitPath();
  const sys::LocalTime now = runState_.system.facts->GetLocalTime();
  runState_.log.Write(u"\n\nStart to Init Application. %04d-%02d-%02d %02d:%02d:%02d", now.year,
                      now.month, now.day, now.hour, now.minute, now.second);
  runState_.stringLanguage = SelectStringLanguage(*runState_.system.facts);
  runState_.log.Write(u"Success to Get Language ID : %X", runState_.stringLanguage);

  // Before the guard: a second instance ends there, and one started unattended (as SYSTEM in
  // session 0, where nobody could answer a box) must not wait for ever on its box.
  runState_.startOptions =
      ReadStartOptions(runState_.commandLine.View(), runState_.commandLineTooLong);
  // A deployment tool reads the exit code it asked for and collects the log of this start too.
  runState_.deployment = runState_.startOptions.deployment;
  if (!instanceGuard_.Acquire(*runState_.system.sync, runState_.log)) {
    if (!runState_.startOptions.unattended) {
      MessageBoxFormat(runState_.Boxes(), kStyleError,
                       LoadLocalizedString(*runState_.system.resources, IDS_CAPTION_ALREADY_RUNNING,
                                           runState_.stringLanguage),
                       LoadLocalizedString(*runState_.system.resources, IDS_ALREADY_RUNNING,
                                           runState_.stringLanguage));
    }
    runState_.log.Write(u"Fail to Check Already Execute");
    // The folder belongs to the running instance: only looked at, and written to only when safe.
    if (WorkFolderIsSafe(*runState_.system.files)) runState_.log.Open();
    runState_.system.statusWindow->PostQuit(
        CloseRun(runState_, RETURN_FAIL_ALREADY_RUNNING, EndAction::kNone));
    return false;
  }
  runState_.log.Write(u"Success to Check Already Execute");

  // Without a safe work folder workFolder stays empty: the extraction then writes nothing and
  // ends the run with "Error in supplied Path".
  CreateWorkFolder(*runState_.system.files, runState_.log, runState_.WorkFolderParts());
  return true;
}

ResultCode StatusDialog::OnCreateFailed(std::u16string_view call, std::uint32_t error) {
  // A window that failed after its initialisation has been through the start-up already.
  if (!startedUp_ && !StartUp()) {
    return ProcessExitCode(RETURN_FAIL_ALREADY_RUNNING, runState_.deployment.msiExitCodes,
                           EndAction::kNone);
  }
  runState_.log.Write(u"Fail to %s : %u, result %08X", call, error, RETURN_FAIL_DEFAULT);
  UpdateContext context(runState_);
  // The record names the package it was, as every run's does.
  OpenCheckedProgram(*runState_.system.files, context.program);
  RecordRun(context, RETURN_FAIL_DEFAULT);
  return CloseRun(runState_, RETURN_FAIL_DEFAULT, EndAction::kNone);
}

void StatusDialog::OnStartWorkerTimer(Worker& worker) {
  model_.KillTimer(kTimerStartWorker);
  if (workerStarted_ || endedWithoutRun_) return;
  if (!worker.Create()) {
    runState_.log.Write(u"Fail to Create Thread");
    CloseRun(runState_, RETURN_FAIL_DEFAULT, EndAction::kNone);
    endedWithoutRun_ = true;
    return;
  }
  workerStarted_ = true;
  worker.PostStart();
  runState_.log.Write(u"Success to Create Thread");
}

}  // namespace tarvolin
