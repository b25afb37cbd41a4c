#include "app/status_window_model.h"

#include <algorithm>
#include <array>

#include "app/run_state.h"
#include "resources/string_ids.h"
#include "support/strings.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

struct LabelBinding {
  int item;
  std::uint32_t stringId;
};
constexpr std::array<LabelBinding, 6> kLabels = {
    {{sys::kItemNotice, IDS_STATUS_HEADING},
     {sys::kItemExtractionLabel, IDS_STEP_EXTRACTION},
     {sys::kItemBiosLabel, IDS_STEP_BIOS},
     {sys::kItemMicomLabel, IDS_STEP_MICOM},
     {sys::kItemCurrentVersionLabel, IDS_CURRENT_VERSION},
     {sys::kItemNewVersionLabel, IDS_NEW_VERSION}}};
constexpr std::array<int, 3> kBullets = {sys::kItemExtractionBullet, sys::kItemBiosBullet,
                                         sys::kItemMicomBullet};
constexpr std::array<int, 13> kItems = {
    sys::kItemNotice,          sys::kItemExtractionBullet,    sys::kItemExtractionLabel,
    sys::kItemBiosBullet,      sys::kItemBiosLabel,           sys::kItemMicomBullet,
    sys::kItemMicomLabel,      sys::kItemCurrentVersionLabel, sys::kItemCurrentVersion,
    sys::kItemNewVersionLabel, sys::kItemNewVersion,          sys::kItemBrandLogo,
    sys::kItemBiosLogo};
constexpr std::uint32_t kBitmapBrandLogo = STATUS_BITMAP_BRAND_LOGO;

bool IsBullet(int item) {
  return std::find(kBullets.begin(), kBullets.end(), item) != kBullets.end();
}

}  // namespace

StatusWindowModel::StatusWindowModel(RunState& runState) : runState_(runState) {
  // The dialog template's contents before the set-up replaces them.
  shown_[sys::kItemCurrentVersion] = u"..";
  shown_[sys::kItemNewVersion] = u"..";
  images_[sys::kItemBrandLogo] = kBitmapBrandLogo;
  images_[sys::kItemBiosLogo] = sys::kBitmapPhoenixLogo;
}

bool StatusWindowModel::IsItem(int item) {
  return std::find(kItems.begin(), kItems.end(), item) != kItems.end();
}

void StatusWindowModel::SetUp() {
  for (const LabelBinding& label : kLabels) {
    labelTexts_[label.item] =
        LoadLocalizedString(*runState_.system.resources, label.stringId, runState_.stringLanguage);
  }
  for (int bullet : kBullets) images_[bullet] = sys::kBitmapArrow;
  framesLoaded_ = true;
  frameIndex_ = 0;
  PushLabels();
  timers_.insert(kTimerStartWorker);
  timers_.insert(kTimerAnimation);
}

void StatusWindowModel::PushLabels() {
  for (const auto& [item, text] : labelTexts_) shown_[item] = text;
}

void StatusWindowModel::OnSetStatusItem(int item, std::uint32_t resourceId) {
  const std::uint32_t id = resourceId & 0xFFFF;
  if (item == sys::kItemNotice || item == sys::kItemExtractionLabel ||
      item == sys::kItemBiosLabel || item == sys::kItemMicomLabel) {
    labelTexts_[item] =
        LoadLocalizedString(*runState_.system.resources, id, runState_.stringLanguage);
  } else if (item == sys::kItemBiosLogo || IsBullet(item)) {
    images_[item] = id;
  }
  PushLabels();
}

void StatusWindowModel::OnShowStatusItem(int item, int showCommand) {
  if (!IsItem(item)) return;
  if (showCommand == sys::kShowCommandHide) {
    hidden_.insert(item);
  } else {
    hidden_.erase(item);
  }
}

void StatusWindowModel::ShowWindow(int showCommand) {
  if (showCommand == sys::kShowCommandHide) {
    visible_ = false;
    return;
  }
  if (runState_.statusWindowVisible.load() == 0) return;
  visible_ = true;
  everShown_ = true;
}

void StatusWindowModel::SetItemText(int item, std::u16string_view text) {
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
  if (!timers_.contains(kTimerAnimation) || !framesLoaded_) return false;
  frameIndex_ = (frameIndex_ + 1) % kAnimationFrames;
  return true;
}

void StatusWindowModel::StopAnimation() {
  timers_.erase(kTimerAnimation);
  framesLoaded_ = false;
}

std::u16string StatusWindowModel::Text(int item) const {
  const auto found = shown_.find(item);
  return found == shown_.end() ? std::u16string() : found->second;
}

std::uint32_t StatusWindowModel::Image(int item) const {
  const auto found = images_.find(item);
  return found == images_.end() ? 0 : found->second;
}

}  // namespace tarvolin
