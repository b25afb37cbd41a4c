#pragma once
// The status window as the worker reaches it. Every call is synchronous: it returns once the
// window has handled it, whichever thread the window lives on.

// Item ids as macros, so that the dialog template (resources/dialog.rc) takes them from here.
#define STATUS_ITEM_NOTICE 1012
#define STATUS_ITEM_EXTRACTION_BULLET 1011
#define STATUS_ITEM_EXTRACTION_LABEL 1013
#define STATUS_ITEM_BIOS_BULLET 1008
#define STATUS_ITEM_BIOS_LABEL 1014
#define STATUS_ITEM_MICOM_BULLET 1009
#define STATUS_ITEM_MICOM_LABEL 1015
#define STATUS_ITEM_CURRENT_VERSION_LABEL 17
#define STATUS_ITEM_CURRENT_VERSION 18
#define STATUS_ITEM_NEW_VERSION_LABEL 1017
#define STATUS_ITEM_NEW_VERSION 19
#define STATUS_ITEM_BRAND_LOGO 1000
#define STATUS_ITEM_BIOS_LOGO 1001
#define STATUS_DIALOG 102
// The logo items' places in the template (x, y, width, height in dialog units): a logo static
// takes its picture's size, and the window makes each picture to fit these.
#define STATUS_BRAND_LOGO_AREA 8, 93, 129, 32
#define STATUS_BIOS_LOGO_AREA 140, 93, 88, 32
#define STATUS_BITMAP_BRAND_LOGO 139
#define STATUS_BITMAP_PHOENIX_LOGO 138
#define STATUS_BITMAP_AMI_LOGO 141

#ifndef RC_INVOKED
#include <cstdint>
#include <string_view>

namespace tarvolin::sys {

// Items of the status window: the template's control ids.
enum class StatusItem : int {
  kItemNotice = STATUS_ITEM_NOTICE,
  kItemExtractionBullet = STATUS_ITEM_EXTRACTION_BULLET,
  kItemExtractionLabel = STATUS_ITEM_EXTRACTION_LABEL,
  kItemBiosBullet = STATUS_ITEM_BIOS_BULLET,
  kItemBiosLabel = STATUS_ITEM_BIOS_LABEL,
  kItemMicomBullet = STATUS_ITEM_MICOM_BULLET,
  kItemMicomLabel = STATUS_ITEM_MICOM_LABEL,
  kItemCurrentVersionLabel = STATUS_ITEM_CURRENT_VERSION_LABEL,
  kItemCurrentVersion = STATUS_ITEM_CURRENT_VERSION,
  kItemNewVersionLabel = STATUS_ITEM_NEW_VERSION_LABEL,
  kItemNewVersion = STATUS_ITEM_NEW_VERSION,
  kItemBrandLogo = STATUS_ITEM_BRAND_LOGO,
  kItemBiosLogo = STATUS_ITEM_BIOS_LOGO,
};
using enum StatusItem;

// System bitmaps of the step bullets and the program's logo bitmaps: resource ids.
enum class Bitmap : std::uint32_t {
  kBitmapArrow = 32741,  // OBM_RGARROWD, step pending
  kBitmapCheck = 32760,  // OBM_CHECK, step done
  kBitmapBrandLogo = STATUS_BITMAP_BRAND_LOGO,
  kBitmapPhoenixLogo = STATUS_BITMAP_PHOENIX_LOGO,
  kBitmapAmiLogo = STATUS_BITMAP_AMI_LOGO,
};
using enum Bitmap;

// Show commands of a window or an item: the SW_ values.
enum class ShowCommand : int {
  kShowCommandHide = 0,  // SW_HIDE
  kShowCommandShow = 5,  // SW_SHOW
};
using enum ShowCommand;

// The status window as the worker thread sees it: one per program, in sys::System, made by the
// Win32 side (win::StatusWindow) or the simulated machine (sim::SimStatusWindow).
class StatusWindow {
 public:
  virtual ~StatusWindow() = default;
  // WM_SET_STATUS_ITEM with a bullet's system bitmap.
  virtual void SetStatusItem(StatusItem item, Bitmap bitmap) = 0;
  // WM_SHOW_STATUS_ITEM.
  virtual void ShowStatusItem(StatusItem item, ShowCommand showCommand) = 0;
  // The window itself; showing is refused while statusWindowVisible is 0.
  virtual void ShowWindow(ShowCommand showCommand) = 0;
  virtual void BringToTop() = 0;
  virtual void Repaint() = 0;
  // Items 18 and 19.
  virtual void SetItemText(StatusItem item, std::u16string_view text) = 0;
  // OnSetStatusItem for item 1001 with a bitmap of the program.
  virtual void SetLogo(Bitmap bitmap) = 0;
  virtual void StopAnimation() = 0;
  // Ends the window's modal loop; the process exits with code.
  virtual void PostQuit(std::uint32_t code) = 0;
};

}  // namespace tarvolin::sys

#endif  // RC_INVOKED
