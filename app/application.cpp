#include "app/application.h"

#include <utility>

#include "app/run_state.h"
#include "support/log.h"
#include "system/machine.h"

namespace tarvolin {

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

void InstanceGuard::Release() {
  session_.reset();
  global_.reset();
}

}  // namespace tarvolin
