#pragma once
// The status window of the simulated machine: the worker's calls applied to the window's model,
// headless, each recorded.

#include <cstdint>
#include <memory>
#include <optional>

#include "app/status_window_model.h"
#include "simulated/recorder.h"
#include "system/status_window.h"

namespace tarvolin {
class RunState;
}

namespace tarvolin::sim {

// Events: "status.item ITEM RESOURCE", "status.show-item ITEM COMMAND", "status.window show",
// "status.window show refused", "status.window hide", "status.top", "status.repaint",
// "status.text ITEM TEXT", "status.logo BITMAP", "status.animation stop", "status.quit CODE".
class SimStatusWindow : public sys::StatusWindow {
 public:
  explicit SimStatusWindow(Recorder& recorder) : recorder_(recorder) {}

  // The window belongs to one program run; calls before it exists are recorded only.
  StatusWindowModel& Create(RunState& runState);
  // The modal loop has ended: the model stays readable, later calls are recorded only.
  void Close() { open_ = false; }

  void SetStatusItem(int item, std::uint32_t resourceId) override;
  void ShowStatusItem(int item, int showCommand) override;
  void ShowWindow(int showCommand) override;
  void BringToTop() override;
  void Repaint() override;
  void SetItemText(int item, std::u16string_view text) override;
  void SetLogo(std::uint32_t bitmapId) override;
  void StopAnimation() override;
  void PostQuit(std::uint32_t code) override;

  StatusWindowModel* model() { return model_.get(); }
  const StatusWindowModel* model() const { return model_.get(); }
  std::optional<std::uint32_t> quitCode() const { return quitCode_; }

  // Set: the dialog cannot be created, and its creation fails with this error (as without a
  // desktop).
  std::optional<std::uint32_t> creationError;

 private:
  Recorder& recorder_;
  std::unique_ptr<StatusWindowModel> model_;
  std::optional<std::uint32_t> quitCode_;
  bool open_ = false;
};

}  // namespace tarvolin::sim
