#pragma once
// The status window of the simulated machine: the worker's calls applied to the dialog's model,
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

// The simulated machine's status window, one per machine: it records every call of the worker and
// owns the dialog model of the last program run, which the run report reads.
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

  void SetStatusItem(sys::StatusItem item, sys::Bitmap bitmap) override;
  void ShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand) override;
  void ShowWindow(sys::ShowCommand showCommand) override;
  void BringToTop() override;
  void Repaint() override;
  void SetItemText(sys::StatusItem item, std::u16string_view text) override;
  void SetLogo(sys::Bitmap bitmap) override;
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
