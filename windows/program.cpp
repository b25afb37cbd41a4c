#include "windows/program.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <memory>
#include <optional>

#include "app/application.h"
#include "app/library_search.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "app/update_run.h"
#include "app/verification.h"
#include "system/system.h"
#include "windows/machine.h"
#include "windows/status_dialog.h"
#include "windows/system.h"
#include "windows/system_library.h"

namespace tarvolin::win {
namespace {

constexpr UINT kMessageStartUpdate = WM_USER + 1;  // WM_START_UPDATE, a thread message
constexpr DWORD kAllFirstGenerationClasses = 0xFF;

// The worker thread: its own message queue, the update context for the whole run, and exactly one
// run, started by the first WM_START_UPDATE. The object ends with its thread.
class CDlgThread {
 public:
  CDlgThread(RunState& runState, StatusWindow& statusWindow, HANDLE ready)
      : context_(runState), statusWindow_(statusWindow), ready_(ready) {}

  static DWORD WINAPI ThreadMain(void* parameter) {
    std::unique_ptr<CDlgThread> thread(static_cast<CDlgThread*>(parameter));
    return thread->Run();
  }

 private:
  DWORD Run() {
    MSG message;
    // The queue exists once the thread has looked at it; the creator posts the start only then.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(ready_);
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kMessageStartUpdate) {
        RunUpdate(context_);
        // The run ended in its report, which asked the window to quit with the run's code.
        return statusWindow_.quitCode();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return 0;
  }

  UpdateContext context_;
  StatusWindow& statusWindow_;
  HANDLE ready_;
};

// The status window's hold on the worker thread.
class WorkerThread : public Worker {
 public:
  WorkerThread(RunState& runState, StatusWindow& statusWindow)
      : runState_(runState), statusWindow_(statusWindow) {}
  ~WorkerThread() override {
    if (thread_ != nullptr) CloseHandle(thread_);
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  bool Create() override {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ready == nullptr) return false;
    auto thread = std::make_unique<CDlgThread>(runState_, statusWindow_, ready);
    thread_ = CreateThread(nullptr, 0, &CDlgThread::ThreadMain, thread.get(), 0, &threadId_);
    if (thread_ == nullptr) {
      CloseHandle(ready);
      return false;
    }
    thread.release();  // the thread owns it now
    // The handshake in place of fixed waits: either the queue exists or the thread is gone.
    const HANDLE waits[] = {ready, thread_};
    const DWORD signalled = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(ready);
    return signalled == WAIT_OBJECT_0;
  }

  void PostStart() override { PostThreadMessageW(threadId_, kMessageStartUpdate, 0, 0); }

  // After the window's loop has ended: waits for the thread to finish with the run's objects,
  // still answering any message sent to this thread meanwhile.
  void WaitForEnd() {
    if (thread_ == nullptr) return;
    while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
  }

 private:
  RunState& runState_;
  StatusWindow& statusWindow_;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
};

using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

void InitCommonControls() {
  // By name, so that the manifest's common controls 6 are the ones loaded; the search is already
  // limited to the system folder.
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  if (controls == nullptr) return;
  const auto initialise = reinterpret_cast<InitCommonControlsExFunction>(
      reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
  if (initialise == nullptr) return;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), kAllFirstGenerationClasses};
  initialise(&classes);
}

// The application object: the common controls, the command line and the modal status window.
class CTarvolinApp {
 public:
  CTarvolinApp(const sys::System& system, StatusWindow& statusWindow, MessageBoxes& messageBoxes)
      : system_(system), statusWindow_(statusWindow), messageBoxes_(messageBoxes) {}

  std::uint32_t InitInstance(std::u16string_view commandTail, bool librarySearchRestricted) {
    // The check after the restart runs as a task, without a window or a work folder, from a copy
    // in a folder of Administrators' alone, where nothing can be planted beside it.
    if (IsVerifyCommand(commandTail)) {
      RunState runState(system_);
      return ToNumber(RunVerification(runState));
    }
    if (!librarySearchRestricted) {
      RunState runState(system_);
      SetCommandLine(runState, commandTail);
      return ToNumber(RefuseUnsafeLibrarySearch(runState));
    }
    InitCommonControls();
    RunState runState(system_);
    WorkerThread worker(runState, statusWindow_);
    std::optional<std::uint32_t> quitCode;
    {
      CTarvolinDlg dialog(runState, statusWindow_, messageBoxes_, worker);
      SetCommandLine(runState, commandTail);
      quitCode = dialog.DoModal();
    }
    worker.WaitForEnd();
    // Without a quit request the dialog ended because no worker could be made: no run happened,
    // which a deployment tool must not take for success.
    return quitCode.value_or(ToNumber(RETURN_FAIL_DEFAULT));
  }

 private:
  const sys::System& system_;
  StatusWindow& statusWindow_;
  MessageBoxes& messageBoxes_;
};

}  // namespace

std::u16string_view CommandLineTail(std::u16string_view commandLine) {
  std::size_t position = 0;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    position = commandLine.find(u'"', 1);
    position = position == std::u16string_view::npos ? commandLine.size() : position + 1;
  } else {
    while (position < commandLine.size() && commandLine[position] != u' ' &&
           commandLine[position] != u'\t') {
      ++position;
    }
  }
  while (position < commandLine.size() &&
         (commandLine[position] == u' ' || commandLine[position] == u'\t')) {
    ++position;
  }
  return commandLine.substr(position);
}

int RunProgram(sys::SmbiosSource& smbios) {
  const bool librarySearchRestricted = RestrictLibrarySearch();
  WindowsSystem parts(smbios);
  const sys::System system = parts.System();
  CTarvolinApp application(system, parts.statusWindow, parts.messageBoxes);
  const wchar_t* commandLine = GetCommandLineW();
  const std::u16string_view whole(reinterpret_cast<const char16_t*>(commandLine),
                                  commandLine == nullptr ? 0 : wcslen(commandLine));
  return static_cast<int>(
      application.InitInstance(CommandLineTail(whole), librarySearchRestricted));
}

}  // namespace tarvolin::win
