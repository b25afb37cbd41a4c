#pragma once
// Start-up of the program: the command-line tail, the status dialog's initialisation with the
// single-instance guard, and the one start of the worker.

#include <memory>
#include <string_view>

#include "support/result_code.h"

namespace tarvolin {

class Process;
class StatusWindowModel;

namespace sys {
class NamedObject;
}

inline constexpr std::u16string_view kInstanceMutexName = u"QVL BIOS UPDATE TOOL";

// Keeps the tail in commandLine; a tail that does not fit is cut and marked, so that the parser
// refuses it instead of acting on a part of it.
void SetCommandLine(Process& process, std::u16string_view tail);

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
  StatusDialog(Process& process, StatusWindowModel& model);
  ~StatusDialog();

  // The initialisation after the icons: log path, run header, language, single-instance guard,
  // work folder, window set-up. False when start-up ended here (the quit code is posted).
  bool OnInitDialog();

  // The first tick of the worker-start timer: the timer ends, the worker is created and started,
  // once per process whatever further ticks arrive.
  void OnStartWorkerTimer(Worker& worker);

  bool workerStarted() const { return workerStarted_; }
  // Set when the dialog ended without a quit code (the worker could not be created).
  bool endedWithoutRun() const { return endedWithoutRun_; }

 private:
  Process& process_;
  StatusWindowModel& model_;
  std::unique_ptr<sys::NamedObject> instanceMutex_;
  bool workerStarted_ = false;
  bool endedWithoutRun_ = false;
};

}  // namespace tarvolin
