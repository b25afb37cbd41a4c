#include "system/status_window.h"

#include <gtest/gtest.h>

#include "app/run_state.h"
#include "app/status_window_model.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

class StatusWindowModelTest : public ::testing::Test {
 protected:
  StatusWindowModelTest() : runState(machine.System()), model(runState) {
    runState.stringLanguage = 0x0409;
    model.SetUp();
  }

  sim::SimMachine machine;
  RunState runState;
  StatusWindowModel model;
};

TEST_F(StatusWindowModelTest, SetUpFillsLabelsBulletsAndTimers) {
  EXPECT_EQ(model.Text(sys::kItemExtractionLabel), u"File Extraction");
  EXPECT_EQ(model.Text(sys::kItemBiosLabel), u"BIOS Update");
  EXPECT_EQ(model.Text(sys::kItemMicomLabel), u"MICOM Update");
  EXPECT_EQ(model.Text(sys::kItemCurrentVersionLabel), u"Current BIOS Version");
  EXPECT_EQ(model.Text(sys::kItemNewVersionLabel), u"New BIOS Version");
  EXPECT_EQ(model.Text(sys::kItemCurrentVersion), u"..");
  EXPECT_EQ(model.Text(sys::kItemNewVersion), u"..");
  for (const sys::StatusItem bullet :
       {sys::kItemExtractionBullet, sys::kItemBiosBullet, sys::kItemMicomBullet}) {
    EXPECT_EQ(model.Image(bullet), sys::kBitmapArrow) << static_cast<int>(bullet);
  }
  EXPECT_EQ(model.Image(sys::kItemBiosLogo), sys::kBitmapPhoenixLogo);
  EXPECT_TRUE(model.timerRunning(kTimerStartWorker));
  EXPECT_TRUE(model.timerRunning(kTimerAnimation));
  EXPECT_FALSE(model.visible());
}

TEST_F(StatusWindowModelTest, SetStatusItemByKindOfItem) {
  model.OnSetStatusItem(sys::kItemExtractionBullet, static_cast<std::uint32_t>(sys::kBitmapCheck));
  model.OnSetStatusItem(sys::kItemBiosLogo, static_cast<std::uint32_t>(sys::kBitmapAmiLogo));
  model.OnSetStatusItem(sys::kItemMicomLabel, 0x10000 + 3);  // only the low 16 bits count
  EXPECT_EQ(model.Image(sys::kItemExtractionBullet), sys::kBitmapCheck);
  EXPECT_EQ(model.Image(sys::kItemBiosLogo), sys::kBitmapAmiLogo);
  EXPECT_EQ(model.Text(sys::kItemMicomLabel), u"BIOS Update");

  // The brand logo, the version texts and unknown items are not set this way.
  model.OnSetStatusItem(sys::kItemBrandLogo, 141);
  model.OnSetStatusItem(sys::kItemCurrentVersion, 3);
  model.OnSetStatusItem(sys::StatusItem{4242}, 3);
  EXPECT_EQ(model.Image(sys::kItemBrandLogo), sys::Bitmap{139});
  EXPECT_EQ(model.Text(sys::kItemCurrentVersion), u"..");
  EXPECT_EQ(model.Image(sys::StatusItem{4242}), sys::Bitmap{0});
}

TEST_F(StatusWindowModelTest, VersionTextsOnlyOnTheirItems) {
  model.SetItemText(sys::kItemCurrentVersion, u": P04XYZ");
  // Labels are bound to string ids, so free text sent to one is dropped.
  model.SetItemText(sys::kItemBiosLabel, u"overwritten?");
  EXPECT_EQ(model.Text(sys::kItemCurrentVersion), u": P04XYZ");
  EXPECT_EQ(model.Text(sys::kItemBiosLabel), u"BIOS Update");
  // A later label push leaves the unbound version texts alone.
  model.OnSetStatusItem(sys::kItemNotice, 1);
  EXPECT_EQ(model.Text(sys::kItemCurrentVersion), u": P04XYZ");
}

TEST_F(StatusWindowModelTest, ShowItemHidesAndIgnoresUnknownIds) {
  model.OnShowStatusItem(sys::kItemMicomBullet, sys::kShowCommandHide);
  model.OnShowStatusItem(sys::StatusItem{4242}, sys::kShowCommandHide);
  EXPECT_TRUE(model.IsHidden(sys::kItemMicomBullet));
  EXPECT_EQ(model.hiddenItems().size(), 1u);
  model.OnShowStatusItem(sys::kItemMicomBullet, sys::kShowCommandShow);
  EXPECT_FALSE(model.IsHidden(sys::kItemMicomBullet));
}

TEST_F(StatusWindowModelTest, ShowingWaitsForTheVisibleFlag) {
  model.ShowWindow(sys::kShowCommandShow);
  EXPECT_FALSE(model.visible());
  EXPECT_FALSE(model.everShown());
  runState.statusWindowVisible = 1;
  model.ShowWindow(sys::kShowCommandShow);
  EXPECT_TRUE(model.visible());
  runState.statusWindowVisible = 0;
  model.ShowWindow(sys::kShowCommandHide);
  EXPECT_FALSE(model.visible());
  EXPECT_TRUE(model.everShown());
}

TEST_F(StatusWindowModelTest, CancelOnlyEndsTheDialogOnceTheRunIsOver) {
  EXPECT_FALSE(model.OnCancel());
  model.OnOK();
  EXPECT_FALSE(model.OnCancel());
  runState.updateRunning = 0;
  EXPECT_TRUE(model.OnCancel());
}

TEST_F(StatusWindowModelTest, AnimationCyclesUntilStopped) {
  for (int tick = 1; tick <= 9; ++tick) ASSERT_TRUE(model.AnimationTick());
  // Nine ticks ending on index 1 show that the index wraps instead of counting up to 9.
  EXPECT_EQ(model.frameIndex(), 1);
  model.StopAnimation();
  EXPECT_FALSE(model.AnimationTick());
  EXPECT_FALSE(model.framesLoaded());
  EXPECT_FALSE(model.timerRunning(kTimerAnimation));
  EXPECT_TRUE(model.timerRunning(kTimerStartWorker));
}

}  // namespace
}  // namespace tarvolin
