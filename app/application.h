#pragma once
// Start-up of the program: the command-line tail, the status dialog's initialisation with the
// single-instance guard, and the one start of the worker.

#include <memory>
#include <string_view>

#include "support/result_code.h"

namespace tarvolin {

class AppLog;
class RunState;
class StatusWindowModel;

namespace sys {
class NamedObject;
class Sync;
}  // namespace sys

// The session's name, which older updaters of the maker create, and the global one, which every
// session sees.
inline constexpr std::u16string_view kInstanceMutexName = u"QVL BIOS UPDATE TOOL";
inline constexpr std::u16string_view kGlobalInstanceMutexName = u"Global\\QVL BIOS UPDATE TOOL";

// The single-instance guard: both mutexes, held while the guard lives.
class InstanceGuard {
 public:
  InstanceGuard();
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // False when another instance runs: a mutex of either name that an elevated program made, or a
  // mutex that could not be had at all. Each name is created once and the answer taken from that
  // call, so two instances started together cannot both go on. A mutex a standard user made, or a
  // name held against us, is logged and ignored: no user may block every update.
  bool Acquire(sys::Sync& sync, AppLog& log);

 private:
  std::unique_ptr<sys::NamedObject> global_;
  std::unique_ptr<sys::NamedObject> session_;
};

// Keeps the tail in commandLine; a tail that does not fit is cut and marked, so that the parser
// refuses it instead of acting on a part of it.
void SetCommandLine(RunState& runState, std::u16string_view tail);

// The thread that carries the run, as the dialog starts it.
class Worker {
 public:
  virtual ~Worker() = default;
  // Creates the thread with its update context; false when it could not be created.
  virtual bool Create() = 0;
  // Hands it the start of the run; the thread runs it once.
  virtual void PostStart() = 0;
};

class StatusDialog {
 public:
  StatusDialog(RunState& runState, StatusWindowModel& model);
  ~StatusDialog();

  // The initialisation after the icons: log path, run header, language, single-instance guard,
  // work folder, window set-up. False when start-up ended here (the quit code is posted).
  bool OnInitDialog();
  // The window could not be made (call failed with error): the same start-up without the window,
  // the failure logged and the run recorded. The process's exit code.
  ResultCode OnCreateFailed(std::u16string_view call, std::uint32_t error);

  // The first tick of the worker-start timer: the timer ends, the worker is created and started,
  // once per process whatever further ticks arrive.
  void OnStartWorkerTimer(Worker& worker);

  bool workerStarted() const { return workerStarted_; }
  // Set when the dialog ended without a quit code (the worker could not be created).
  bool endedWithoutRun() const { return endedWithoutRun_; }

 private:
  // Every step of OnInitDialog before the window's own; false when another instance runs.
  bool StartUp();

  RunState& runState_;
  StatusWindowModel& model_;
  InstanceGuard instanceGuard_;
  bool startedUp_ = false;
  bool workerStarted_ = false;
  bool endedWithoutRun_ = false;
};

}  // namespace tarvolin
