#pragma once
// What the status window shows and how it answers the user, independent of the toolkit that draws
// it: the items' texts and images, hidden items, the gates on showing and closing, the timers.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace tarvolin {

class RunState;

inline constexpr int kTimerStartWorker = 16;
inline constexpr int kTimerAnimation = 32;
inline constexpr std::uint32_t kTimerPeriodMilliseconds = 200;
inline constexpr int kAnimationFrames = 8;

class StatusWindowModel {
 public:
  explicit StatusWindowModel(RunState& runState);

  // The window's part of the dialog initialisation: labels, bullets, frames, timers.
  void SetUp();

  // WM_SET_STATUS_ITEM and the direct logo call; unknown items change nothing.
  void OnSetStatusItem(int item, std::uint32_t resourceId);
  // WM_SHOW_STATUS_ITEM; an id that names no item is ignored.
  void OnShowStatusItem(int item, int showCommand);
  // Show or hide the window; a show is refused while statusWindowVisible is 0.
  void ShowWindow(int showCommand);
  void SetItemText(int item, std::u16string_view text);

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
  std::u16string Text(int item) const;
  // The image of a bitmap item (bullet id, logo id); 0 when none.
  std::uint32_t Image(int item) const;
  bool IsHidden(int item) const { return hidden_.contains(item); }
  const std::set<int>& hiddenItems() const { return hidden_; }
  const std::map<int, std::u16string>& texts() const { return shown_; }
  const std::map<int, std::uint32_t>& images() const { return images_; }
  bool timerRunning(int timer) const { return timers_.contains(timer); }
  bool framesLoaded() const { return framesLoaded_; }
  int frameIndex() const { return frameIndex_; }

  static bool IsItem(int item);

 private:
  void PushLabels();

  RunState& runState_;
  std::map<int, std::u16string> labelTexts_;  // the six bound label texts
  std::map<int, std::u16string> shown_;       // what each text item shows
  std::map<int, std::uint32_t> images_;
  std::set<int> hidden_;
  std::set<int> timers_;
  bool visible_ = false;
  bool everShown_ = false;
  bool framesLoaded_ = false;
  int frameIndex_ = 0;
};

}  // namespace tarvolin
