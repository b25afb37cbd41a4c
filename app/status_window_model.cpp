#include "app/status_window_model.h"

#include <algorithm>
#include <array>

#include "app/run_outcome.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "app/verification.h"
#include "package/command_line.h"
#include "package/signature.h"
#include "resources/string_ids.h"
#include "support/log.h"
#include "support/strings.h"
#include "support/work_folder.h"
#include "system/machine.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;

struct LabelBinding {
  sys::StatusItem item;
  std::uint32_t stringId;
};
constexpr std::array<LabelBinding, 6> kLabels = {
    {{sys::kItemNotice, IDS_STATUS_HEADING},
     {sys::kItemExtractionLabel, IDS_STEP_EXTRACTION},
     {sys::kItemBiosLabel, IDS_STEP_BIOS},
     {sys::kItemMicomLabel, IDS_STEP_MICOM},
     {sys::kItemCurrentVersionLabel, IDS_CURRENT_VERSION},
     {sys::kItemNewVersionLabel, IDS_NEW_VERSION}}};
constexpr std::array<sys::StatusItem, 3> kBullets = {sys::kItemExtractionBullet,
                                                     sys::kItemBiosBullet, sys::kItemMicomBullet};
constexpr std::array<sys::StatusItem, 13> kItems = {
    sys::kItemNotice,          sys::kItemExtractionBullet,    sys::kItemExtractionLabel,
    sys::kItemBiosBullet,      sys::kItemBiosLabel,           sys::kItemMicomBullet,
    sys::kItemMicomLabel,      sys::kItemCurrentVersionLabel, sys::kItemCurrentVersion,
    sys::kItemNewVersionLabel, sys::kItemNewVersion,          sys::kItemBrandLogo,
    sys::kItemBiosLogo};
bool IsBullet(sys::StatusItem item) {
  return std::find(kBullets.begin(), kBullets.end(), item) != kBullets.end();
}

}  // namespace

StatusWindowModel::StatusWindowModel(RunState& runState) : runState_(runState) {
  // The dialog template's contents before the set-up replaces them.
  shown_[sys::kItemCurrentVersion] = u"..";
  shown_[sys::kItemNewVersion] = u"..";
  images_[sys::kItemBrandLogo] = sys::kBitmapBrandLogo;
  images_[sys::kItemBiosLogo] = sys::kBitmapPhoenixLogo;
}

bool StatusWindowModel::OnInitDialog() {
  if (!StartUp()) return false;
  SetUp();
  return true;
}

bool StatusWindowModel::StartUp() {
  startedUp_ = true;
  runState_.log.InitPath();
  const sys::LocalTime now = runState_.system.facts->GetLocalTime();
  runState_.log.Write(u"\n\nStart to Init Application. %04d-%02d-%02d %02d:%02d:%02d", now.year,
                      now.month, now.day, now.hour, now.minute, now.second);
  runState_.stringLanguage = SelectStringLanguage(*runState_.system.facts);
  runState_.log.Write(u"Success to Get Language ID : %X", runState_.stringLanguage);

  // Before the guard: a second instance ends there, and one started unattended (as SYSTEM in
  // session 0, where nobody could answer a box) must not wait for ever on its box.
  runState_.startOptions =
      ReadStartOptions(runState_.commandLine.View(), runState_.commandLineTooLong);
  // A deployment tool reads the exit code it asked for and collects the log of this start too.
  runState_.deployment = runState_.startOptions.deployment;
  if (!instanceGuard_.Acquire(*runState_.system.sync, runState_.log)) {
    if (!runState_.startOptions.unattended) {
      MessageBoxFormat(runState_.Boxes(), kStyleError,
                       LoadLocalizedString(*runState_.system.resources, IDS_CAPTION_ALREADY_RUNNING,
                                           runState_.stringLanguage),
                       LoadLocalizedString(*runState_.system.resources, IDS_ALREADY_RUNNING,
                                           runState_.stringLanguage));
    }
    runState_.log.Write(u"Fail to Check Already Execute");
    // The folder belongs to the running instance: only looked at, and written to only when safe.
    if (WorkFolderIsSafe(*runState_.system.files)) runState_.log.Open();
    runState_.system.statusWindow->PostQuit(
        CloseRun(runState_, RETURN_FAIL_ALREADY_RUNNING, EndAction::kNone));
    return false;
  }
  runState_.log.Write(u"Success to Check Already Execute");

  // Without a safe work folder workFolder stays empty: the extraction then writes nothing and
  // ends the run with "Error in supplied Path".
  static_cast<void>(
      CreateWorkFolder(*runState_.system.files, runState_.log, runState_.WorkFolderParts()));
  return true;
}

std::uint32_t StatusWindowModel::OnCreateFailed(std::u16string_view call, std::uint32_t error) {
  // A window that failed after its initialisation has been through the start-up already.
  if (!startedUp_ && !StartUp()) {
    return ProcessExitCode(RETURN_FAIL_ALREADY_RUNNING, runState_.deployment.msiExitCodes,
                           EndAction::kNone);
  }
  runState_.log.Write(u"Fail to %s : %u, result %08X", call, error, ToNumber(RETURN_FAIL_DEFAULT));
  UpdateContext context(runState_);
  // The record names the package it was, as every run's does.
  OpenCheckedProgram(*runState_.system.files, context.program);
  RecordRun(context, RETURN_FAIL_DEFAULT);
  return CloseRun(runState_, RETURN_FAIL_DEFAULT, EndAction::kNone);
}

void StatusWindowModel::OnStartWorkerTimer(Worker& worker) {
  KillTimer(kTimerStartWorker);
  if (workerStarted_ || endedWithoutRun_) return;
  if (!worker.Create()) {
    runState_.log.Write(u"Fail to Create Thread");
    CloseRun(runState_, RETURN_FAIL_DEFAULT, EndAction::kNone);
    endedWithoutRun_ = true;
    return;
  }
  workerStarted_ = true;
  worker.PostStart();
  runState_.log.Write(u"Success to Create Thread");
}

bool StatusWindowModel::IsItem(sys::StatusItem item) {
  return std::find(kItems.begin(), kItems.end(), item) != kItems.end();
}

void StatusWindowModel::SetUp() {
  for (const LabelBinding& label : kLabels) {
    labelTexts_[label.item] =
        LoadLocalizedString(*runState_.system.resources, label.stringId, runState_.stringLanguage);
  }
  for (const sys::StatusItem bullet : kBullets) images_[bullet] = sys::kBitmapArrow;
  framesLoaded_ = true;
  frameIndex_ = 0;
  PushLabels();
  timers_.insert(kTimerStartWorker);
  timers_.insert(kTimerAnimation);
}

void StatusWindowModel::PushLabels() {
  // Only the six label items are rewritten, so the version texts set through SetItemText survive
  // each push.
  for (const auto& [item, text] : labelTexts_) shown_[item] = text;
}

void StatusWindowModel::OnSetStatusItem(sys::StatusItem item, std::uint32_t resourceId) {
  const std::uint32_t id = resourceId & 0xFFFF;
  if (item == sys::kItemNotice || item == sys::kItemExtractionLabel ||
      item == sys::kItemBiosLabel || item == sys::kItemMicomLabel) {
    labelTexts_[item] =
        LoadLocalizedString(*runState_.system.resources, id, runState_.stringLanguage);
  } else if (item == sys::kItemBiosLogo || IsBullet(item)) {
    images_[item] = sys::Bitmap{id};
  }
  PushLabels();
}

void StatusWindowModel::OnShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand) {
  if (!IsItem(item)) return;
  if (showCommand == sys::kShowCommandHide) {
    hidden_.insert(item);
  } else {
    hidden_.erase(item);
  }
}

void StatusWindowModel::ShowWindow(sys::ShowCommand showCommand) {
  if (showCommand == sys::kShowCommandHide) {
    visible_ = false;
    return;
  }
  if (runState_.statusWindowVisible.load() == 0) return;
  visible_ = true;
  everShown_ = true;
}

void StatusWindowModel::SetItemText(sys::StatusItem item, std::u16string_view text) {
  if (item != sys::kItemCurrentVersion && item != sys::kItemNewVersion) return;
  shown_[item] = std::u16string(text);
}

bool StatusWindowModel::OnCancel() {
  return runState_.updateRunning.load() == 0;
}

void StatusWindowModel::KillTimer(int timer) {
  timers_.erase(timer);
}

bool StatusWindowModel::AnimationTick() {
  // StopAnimation clears both conditions, so a tick that arrives late changes nothing.
  if (!timers_.contains(kTimerAnimation) || !framesLoaded_) return false;
  // Wraps after the last frame: with 8 frames, index 7 goes back to 0.
  frameIndex_ = (frameIndex_ + 1) % kAnimationFrames;
  return true;
}

void StatusWindowModel::StopAnimation() {
  timers_.erase(kTimerAnimation);
  framesLoaded_ = false;
}

std::u16string StatusWindowModel::Text(sys::StatusItem item) const {
  const auto found = shown_.find(item);
  return found == shown_.end() ? std::u16string() : found->second;
}

sys::Bitmap StatusWindowModel::Image(sys::StatusItem item) const {
  const auto found = images_.find(item);
  return found == images_.end() ? sys::Bitmap{0} : found->second;
}

}  // namespace tarvolin
