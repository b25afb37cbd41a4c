#include "simulated/sim_status_window.h"

#include <cstdio>
#include <string>

#include "support/text.h"

namespace tarvolin::sim {

StatusWindowModel& SimStatusWindow::Create(RunState& runState) {
  model_ = std::make_unique<StatusWindowModel>(runState);
  quitCode_.reset();
  open_ = true;
  return *model_;
}

void SimStatusWindow::SetStatusItem(int item, std::uint32_t resourceId) {
  recorder_.Event("status.item " + std::to_string(item) + " " + std::to_string(resourceId));
  if (open_) model_->OnSetStatusItem(item, resourceId);
}

void SimStatusWindow::ShowStatusItem(int item, int showCommand) {
  recorder_.Event("status.show-item " + std::to_string(item) + " " + std::to_string(showCommand));
  if (open_) model_->OnShowStatusItem(item, showCommand);
}

void SimStatusWindow::ShowWindow(int showCommand) {
  if (showCommand == sys::kShowCommandHide) {
    recorder_.Event("status.window hide");
    if (open_) model_->ShowWindow(showCommand);
    return;
  }
  if (open_) model_->ShowWindow(showCommand);
  recorder_.Event(open_ && model_->visible() ? "status.window show" : "status.window show refused");
}

void SimStatusWindow::BringToTop() {
  recorder_.Event("status.top");
}

void SimStatusWindow::Repaint() {
  recorder_.Event("status.repaint");
}

void SimStatusWindow::SetItemText(int item, std::u16string_view text) {
  recorder_.Event("status.text " + std::to_string(item) + " " + ToUtf8(text));
  if (open_) model_->SetItemText(item, text);
}

void SimStatusWindow::SetLogo(std::uint32_t bitmapId) {
  recorder_.Event("status.logo " + std::to_string(bitmapId));
  if (open_) model_->OnSetStatusItem(sys::kItemBiosLogo, bitmapId);
}

void SimStatusWindow::StopAnimation() {
  recorder_.Event("status.animation stop");
  if (open_) model_->StopAnimation();
}

void SimStatusWindow::PostQuit(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", code);
  recorder_.Event(std::string("status.quit ") + text);
  quitCode_ = code;
}

}  // namespace tarvolin::sim
