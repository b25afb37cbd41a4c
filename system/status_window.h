#pragma once
// The status window as the worker reaches it. Every call is synchronous: it returns once the
// window has handled it, whichever thread the window lives on.

#include <cstdint>
#include <string_view>

namespace tarvolin::sys {

// Items of the status window.
inline constexpr int kItemNotice = 1012;
inline constexpr int kItemExtractionBullet = 1011;
inline constexpr int kItemExtractionLabel = 1013;
inline constexpr int kItemBiosBullet = 1008;
inline constexpr int kItemBiosLabel = 1014;
inline constexpr int kItemMicomBullet = 1009;
inline constexpr int kItemMicomLabel = 1015;
inline constexpr int kItemCurrentVersionLabel = 17;
inline constexpr int kItemCurrentVersion = 18;
inline constexpr int kItemNewVersionLabel = 1017;
inline constexpr int kItemNewVersion = 19;
inline constexpr int kItemBrandLogo = 1000;
inline constexpr int kItemBiosLogo = 1001;

// System bitmaps of the step bullets and the program's logo bitmaps.
inline constexpr std::uint32_t kBitmapArrow = 32741;  // OBM_RGARROWD, step pending
inline constexpr std::uint32_t kBitmapCheck = 32760;  // OBM_CHECK, step done
inline constexpr std::uint32_t kBitmapPhoenixLogo = 138;
inline constexpr std::uint32_t kBitmapAmiLogo = 141;

inline constexpr int kShowCommandHide = 0;
inline constexpr int kShowCommandShow = 5;

class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  // WM_SET_STATUS_ITEM: a label gets string resourceId, a bullet the system bitmap resourceId.
  virtual void SetStatusItem(int item, std::uint32_t resourceId) = 0;
  // WM_SHOW_STATUS_ITEM: 0 hides the item.
  virtual void ShowStatusItem(int item, int showCommand) = 0;
  // The window itself; showing is refused while statusWindowVisible is 0.
  virtual void ShowWindow(int showCommand) = 0;
  virtual void BringToTop() = 0;
  virtual void Repaint() = 0;
  // Items 18 and 19.
  virtual void SetItemText(int item, std::u16string_view text) = 0;
  // OnSetStatusItem for item 1001 with a bitmap of the program.
  virtual void SetLogo(std::uint32_t bitmapId) = 0;
  virtual void StopAnimation() = 0;
  // Ends the window's modal loop; the process exits with code.
  virtual void PostQuit(std::uint32_t code) = 0;
};

}  // namespace tarvolin::sys
