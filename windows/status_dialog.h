#pragma once
// The status window on plain Win32: the dialog of template 102 with its own modal loop, its
// timers and handlers, and the worker's synchronous way into it from another thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "app/application.h"
#include "app/status_window_model.h"
#include "system/status_window.h"

namespace tarvolin {
class RunState;
}

namespace tarvolin::win {

class MessageBoxes;
class CTarvolinDlg;

// Private messages of the status window (both return 0).
inline constexpr unsigned kMessageSetStatusItem = 0x0402;   // WM_SET_STATUS_ITEM
inline constexpr unsigned kMessageShowStatusItem = 0x0403;  // WM_SHOW_STATUS_ITEM

// The worker's calls, each handled on the UI thread before it returns.
class StatusWindow : public sys::StatusWindow {
 public:
  // The dialog while its window exists; null before and after.
  void Attach(CTarvolinDlg* dialog) { dialog_ = dialog; }
  // The code of the last quit request; the worker ends with it.
  std::uint32_t quitCode() const { return quitCode_; }

  void SetStatusItem(int item, std::uint32_t resourceId) override;
  void ShowStatusItem(int item, int showCommand) override;
  void ShowWindow(int showCommand) override;
  void BringToTop() override;
  void Repaint() override;
  void SetItemText(int item, std::u16string_view text) override;
  void SetLogo(std::uint32_t bitmapId) override;
  void StopAnimation() override;
  void PostQuit(std::uint32_t code) override;

 private:
  void OnUiThread(const std::function<void(CTarvolinDlg&)>& call);

  std::atomic<CTarvolinDlg*> dialog_{nullptr};
  std::atomic<std::uint32_t> quitCode_{0};
};

class CTarvolinDlg {
 public:
  CTarvolinDlg(RunState& runState, StatusWindow& statusWindow, MessageBoxes& messageBoxes,
               Worker& worker);
  ~CTarvolinDlg();
  CTarvolinDlg(const CTarvolinDlg&) = delete;
  CTarvolinDlg& operator=(const CTarvolinDlg&) = delete;

  // Creates the window hidden and runs its message loop until a quit request (its code) or the
  // end of the dialog without one (nullopt).
  std::optional<std::uint32_t> DoModal();

  // The handlers; UI thread only.
  void OnSetStatusItem(int item, std::uint32_t resourceId);
  void OnShowStatusItem(int item, int showCommand);
  void ShowStatusWindow(int showCommand);
  void BringToTop();
  void Repaint();
  void SetItemText(int item, std::u16string_view text);
  void StopAnimation();
  void PostQuit(std::uint32_t code);

  // Runs call on the UI thread and returns once it has run.
  void RunOnUiThread(const std::function<void()>& call);

  // Answers one message of the dialog procedure; false hands it to the default handling.
  bool HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                     std::intptr_t& result);
  void SetWindow(void* window) { window_ = window; }
  void* window() const { return window_; }

 private:
  bool OnInitDialog();
  void OnTimer(std::uintptr_t timer);
  void OnAnimationTick();
  void OnCancel();
  void OnPaint();
  void ApplySetUp();
  void PushLabels();
  void SetItemImage(int item, void* bitmap);
  // The picture an item shows (model_.Image) made for the window's scaling.
  void ShowPicture(int item);
  void LoadFrames();
  void Rescale();
  void ReleaseFrames();

  RunState& runState_;
  StatusWindow& statusWindow_;
  MessageBoxes& messageBoxes_;
  Worker& worker_;
  StatusWindowModel model_;
  StatusDialog dialog_;
  void* window_ = nullptr;  // HWND
  void* icon_ = nullptr;    // HICON
  void* frames_[kAnimationFrames] = {};
  std::map<int, void*> images_;  // bitmaps the items show, owned here
  unsigned long uiThread_ = 0;
  unsigned dpi_ = 96;  // the scaling the pictures are made for
  bool ended_ = false;
};

}  // namespace tarvolin::win
