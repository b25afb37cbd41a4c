#pragma once
// The status dialog without the toolkit that draws it: the start-up its initialisation runs, the
// one start of the worker, what each item shows, the gates on showing and closing, the timers.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "app/application.h"
#include "support/result_code.h"
#include "system/status_window.h"

namespace tarvolin {

class RunState;

inline constexpr int kTimerStartWorker = 16;
inline constexpr int kTimerAnimation = 32;
inline constexpr std::uint32_t kTimerPeriodMilliseconds = 200;
inline constexpr int kAnimationFrames = 8;

// The status dialog's state and handlers, one per dialog, owned by the window that draws it
// (win::CTarvolinDlg, or sim::SimStatusWindow for the simulated machine) and used on its UI thread.
class StatusWindowModel {
 public:
  explicit StatusWindowModel(RunState& runState);

  // The initialisation after the icons: log path, run header, language, single-instance guard,
  // work folder, window set-up. False when start-up ended here (the quit code is posted).
  bool OnInitDialog();
  // The window could not be made (call failed with error): the same start-up without the window,
  // the failure logged and the run recorded. The process's exit code.
  std::uint32_t OnCreateFailed(std::u16string_view call, std::uint32_t error);
  // The dialog has ended: the single-instance guard is let go; what it showed stays readable.
  void ReleaseInstanceGuard() { instanceGuard_.Release(); }

  // The window's part of the dialog initialisation: labels, bullets, frames, timers.
  void SetUp();

  // The first tick of the worker-start timer: the timer ends, the worker is created and started,
  // once per process whatever further ticks arrive.
  void OnStartWorkerTimer(Worker& worker);
  bool workerStarted() const { return workerStarted_; }
  // Set when the dialog ended without a quit code (the worker could not be created).
  bool endedWithoutRun() const { return endedWithoutRun_; }

  // WM_SET_STATUS_ITEM and the direct logo call; unknown items change nothing.
  void OnSetStatusItem(sys::StatusItem item, std::uint32_t resourceId);
  // WM_SHOW_STATUS_ITEM; an id that names no item is ignored.
  void OnShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand);
  // Show or hide the window; a show is refused while statusWindowVisible is 0.
  void ShowWindow(sys::ShowCommand showCommand);
  void SetItemText(sys::StatusItem item, std::u16string_view text);

  // Esc and close: true when the dialog ends (only once updateRunning is 0).
  bool OnCancel();
  // Enter never closes the window.
  void OnOK() {}

  void KillTimer(int timer);
  // One tick of the animation timer; false when it is not running.
  bool AnimationTick();
  void StopAnimation();

  bool visible() const { return visible_; }
  bool everShown() const { return everShown_; }
  // The text an item shows; empty for an item without text.
  std::u16string Text(sys::StatusItem item) const;
  // The image of a bitmap item (bullet id, logo id); 0 when none.
  sys::Bitmap Image(sys::StatusItem item) const;
  bool IsHidden(sys::StatusItem item) const { return hidden_.contains(item); }
  const std::set<sys::StatusItem>& hiddenItems() const { return hidden_; }
  const std::map<sys::StatusItem, std::u16string>& texts() const { return shown_; }
  const std::map<sys::StatusItem, sys::Bitmap>& images() const { return images_; }
  bool timerRunning(int timer) const { return timers_.contains(timer); }
  bool framesLoaded() const { return framesLoaded_; }
  int frameIndex() const { return frameIndex_; }

  static bool IsItem(sys::StatusItem item);

 private:
  // Every step of OnInitDialog before the window's own; false when another instance runs.
  bool StartUp();
  void PushLabels();

  RunState& runState_;
  InstanceGuard instanceGuard_;
  bool startedUp_ = false;
  bool workerStarted_ = false;
  bool endedWithoutRun_ = false;
  std::map<sys::StatusItem, std::u16string> labelTexts_;  // the six bound label texts
  std::map<sys::StatusItem, std::u16string> shown_;       // what each text item shows
  std::map<sys::StatusItem, sys::Bitmap> images_;
  std::set<sys::StatusItem> hidden_;
  std::set<int> timers_;
  bool visible_ = false;
  bool everShown_ = false;
  bool framesLoaded_ = false;
  int frameIndex_ = 0;
};

}  // namespace tarvolin
