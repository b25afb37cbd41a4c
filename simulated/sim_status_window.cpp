#include "simulated/sim_status_window.h"

#include <cstdio>
#include <string>

#include "support/text.h"

namespace tarvolin::sim {
namespace {

std::string Number(sys::StatusItem item) {
  return std::to_string(static_cast<int>(item));
}

}  // namespace

StatusWindowModel& SimStatusWindow::Create(RunState& runState) {
  model_ = std::make_unique<StatusWindowModel>(runState);
  quitCode_.reset();
  open_ = true;
  return *model_;
}

void SimStatusWindow::SetStatusItem(sys::StatusItem item, sys::Bitmap bitmap) {
  const auto resourceId = static_cast<std::uint32_t>(bitmap);
  recorder_.Event("status.item " + Number(item) + " " + std::to_string(resourceId));
  if (open_) model_->OnSetStatusItem(item, resourceId);
}

void SimStatusWindow::ShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand) {
  recorder_.Event("status.show-item " + Number(item) + " " +
                  std::to_string(static_cast<int>(showCommand)));
  if (open_) model_->OnShowStatusItem(item, showCommand);
}

void SimStatusWindow::ShowWindow(sys::ShowCommand showCommand) {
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

void SimStatusWindow::SetItemText(sys::StatusItem item, std::u16string_view text) {
  recorder_.Event("status.text " + Number(item) + " " + ToUtf8(text));
  if (open_) model_->SetItemText(item, text);
}

void SimStatusWindow::SetLogo(sys::Bitmap bitmap) {
  const auto bitmapId = static_cast<std::uint32_t>(bitmap);
  recorder_.Event("status.logo " + std::to_string(bitmapId));
  if (open_) model_->OnSetStatusItem(sys::kItemBiosLogo, bitmapId);
}

void SimStatusWindow::StopAnimation() {
  recorder_.Event("status.animation stop");
  if (open_) model_->StopAnimation();
}

void SimStatusWindow::PostQuit(std::uint32_t code) {
  // Eight hex digits and the terminator fit: code 5 is recorded as 00000005.
  char text[16];
  std::snprintf(text, sizeof text, "%08X", code);
  recorder_.Event(std::string("status.quit ") + text);
  quitCode_ = code;
}

}  // namespace tarvolin::sim
