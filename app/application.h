#pragma once
// Start-up of the program: the command-line tail, the single-instance guard and the worker that the
// status dialog's initialisation and first timer tick use (app/status_window_model.h).

#include <memory>
#include <string_view>

namespace tarvolin {

class AppLog;
class RunState;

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
  // Lets both go, as the end of the guard does.
  void Release();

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

}  // namespace tarvolin
