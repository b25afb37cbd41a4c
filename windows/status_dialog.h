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

// The Win32 status window as the worker reaches it, one per program (in WindowsSystem): it carries
// each call to the dialog on the UI thread, returns once handled, and keeps the last quit code.
class StatusWindow : public sys::StatusWindow {
 public:
  // The dialog while its window exists; null before and after.
  void Attach(CTarvolinDlg* dialog) { dialog_ = dialog; }
  // The code of the last quit request; the worker ends with it.
  std::uint32_t quitCode() const { return quitCode_; }

  void SetStatusItem(sys::StatusItem item, sys::Bitmap bitmap) override;
  void ShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand) override;
  void ShowWindow(sys::ShowCommand showCommand) override;
  void BringToTop() override;
  void Repaint() override;
  void SetItemText(sys::StatusItem item, std::u16string_view text) override;
  void SetLogo(sys::Bitmap bitmap) override;
  void StopAnimation() override;
  void PostQuit(std::uint32_t code) override;

 private:
  void OnUiThread(const std::function<void(CTarvolinDlg&)>& call);

  std::atomic<CTarvolinDlg*> dialog_{nullptr};
  std::atomic<std::uint32_t> quitCode_{0};
};

// The Win32 dialog of template 102, made by the application on the UI thread for one program run:
// its modal loop, timers and messages; it draws the bullets, logos, texts and busy ring of its
// model.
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
  void OnSetStatusItem(sys::StatusItem item, std::uint32_t resourceId);
  void OnShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand);
  void ShowStatusWindow(sys::ShowCommand showCommand);
  void BringToTop();
  void Repaint();
  void SetItemText(sys::StatusItem item, std::u16string_view text);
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
  void SetItemImage(sys::StatusItem item, void* bitmap);
  // The picture an item shows (model_.Image) made for the window's scaling.
  void ShowPicture(sys::StatusItem item);
  void LoadFrames();
  void Rescale();
  void ReleaseFrames();

  RunState& runState_;
  StatusWindow& statusWindow_;
  MessageBoxes& messageBoxes_;
  Worker& worker_;
  StatusWindowModel model_;
  void* window_ = nullptr;  // HWND
  void* icon_ = nullptr;    // HICON
  void* frames_[kAnimationFrames] = {};
  std::map<sys::StatusItem, void*> images_;  // bitmaps the items show, owned here
  unsigned long uiThread_ = 0;
  unsigned dpi_ = 96;  // the scaling the pictures are made for
  bool ended_ = false;
};

}  // namespace tarvolin::win
