#include "simulated/sim_program.h"

#include <memory>

#include "app/application.h"
#include "app/run_state.h"
#include "app/status_window_model.h"
#include "app/update_context.h"
#include "app/update_run.h"
#include "app/verification.h"
#include "simulated/sim_machine.h"

namespace tarvolin::sim {
namespace {

// The worker thread without a thread: created at the timer tick, run once its start was posted.
class HeadlessWorker : public Worker {
 public:
  explicit HeadlessWorker(RunState& runState) : runState_(runState) {}

  bool Create() override {
    context_ = std::make_unique<UpdateContext>(runState_);
    return true;
  }
  void PostStart() override { ++startsPosted_; }

  // The thread's message loop: handles the start messages it received.
  void RunPending() {
    for (; startsPosted_ > 0; --startsPosted_) RunUpdate(*context_);
    context_.reset();  // the thread ends with its run, and its context with it
  }

 private:
  RunState& runState_;
  std::unique_ptr<UpdateContext> context_;
  int startsPosted_ = 0;
};

}  // namespace

ProgramOutcome RunProgram(SimMachine& machine, std::u16string_view commandTail) {
  return RunProgram(machine, machine.System(), commandTail);
}

ProgramOutcome RunProgram(SimMachine& machine, const sys::System& system,
                          std::u16string_view commandTail) {
  ProgramOutcome outcome;
  RunState runState(system);
  if (IsVerifyCommand(commandTail)) {
    outcome.resultCode = RunVerification(runState);
    outcome.exitCode = ToNumber(outcome.resultCode);
    outcome.quitPosted = true;
    return outcome;
  }
  SetCommandLine(runState, commandTail);
  StatusWindowModel& dialog = machine.statusWindow.Create(runState);
  if (const auto error = machine.statusWindow.creationError) {
    machine.statusWindow.Close();
    outcome.exitCode = dialog.OnCreateFailed(u"CreateDialogParamW", *error);
    outcome.quitPosted = true;
  } else if (dialog.OnInitDialog()) {
    HeadlessWorker worker(runState);
    // The timer keeps ticking while the run goes on; only the first tick starts the worker.
    dialog.OnStartWorkerTimer(worker);
    dialog.OnStartWorkerTimer(worker);
    dialog.AnimationTick();
    worker.RunPending();
    outcome.workerStarted = dialog.workerStarted();
  }
  if (!machine.statusWindow.creationError) {
    machine.statusWindow.Close();
    const auto quit = machine.statusWindow.quitCode();
    outcome.quitPosted = quit.has_value();
    outcome.exitCode = quit.value_or(0);
  }
  // Where the program's dialog object ends, and its guard with it.
  dialog.ReleaseInstanceGuard();
  // Without a code of its own the program's code is its exit code, named or not.
  outcome.resultCode = runState.result.value_or(static_cast<ResultCode>(outcome.exitCode));
  outcome.bitlocker = BitLockerStateName(runState.bitLocker.state);
  outcome.bitlockerError = runState.bitLocker.error;
  return outcome;
}

}  // namespace tarvolin::sim
