#include "windows/status_dialog.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "app/run_state.h"
#include "windows/machine.h"
#include "windows/wide.h"

namespace tarvolin::win {
namespace {

// The worker's direct window calls, carried to the UI thread by a sent message.
constexpr UINT kMessageRunOnUiThread = WM_APP + 1;

constexpr WORD kIcon = 128;
constexpr std::array<WORD, kAnimationFrames> kFrameBitmaps = {116, 117, 118, 103,
                                                              119, 120, 121, 122};
constexpr COLORREF kKeyColour = RGB(0, 0, 255);  // transparent in the frames and the logos
// The ring's top-left corner, this far left of the window's right edge and below its top at 96 DPI
// and scaled as the dialog's units are, by the window's DPI, so that it keeps its place in them.
constexpr int kFrameLeftOfRightEdge = 37;
constexpr int kFrameBelowTop = 4;
// The frames and logos are drawn for 96 DPI and for 96 + 24 k DPI (k = 1 to 4), the latter with
// the 96-DPI picture's id plus 1000 k.
constexpr UINT kDefaultDpi = 96;
constexpr UINT kDpiStep = 24;
constexpr UINT kScaledSets = 4;
constexpr WORD kScaledIdStep = 1000;
// Redoes the pictures once the dialog has taken its new scaling.
constexpr UINT kMessageRescale = WM_APP + 2;
constexpr std::array<sys::StatusItem, 6> kLabelItems = {
    sys::kItemNotice,     sys::kItemExtractionLabel,     sys::kItemBiosLabel,
    sys::kItemMicomLabel, sys::kItemCurrentVersionLabel, sys::kItemNewVersionLabel};
constexpr std::array<sys::StatusItem, 3> kBulletItems = {
    sys::kItemExtractionBullet, sys::kItemBiosBullet, sys::kItemMicomBullet};

bool IsBullet(sys::StatusItem item) {
  for (const sys::StatusItem bullet : kBulletItems) {
    if (bullet == item) return true;
  }
  return false;
}

HWND Handle(void* window) {
  return static_cast<HWND>(window);
}

// The item's control id in the template.
int ControlId(sys::StatusItem item) {
  return static_cast<int>(item);
}

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

UINT WindowDpi(HWND window) {
  // Windows 10 1607 and later; before, the whole desktop has one scaling.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  HDC context = GetDC(window);
  const int dpi = GetDeviceCaps(context, LOGPIXELSY);
  ReleaseDC(window, context);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

// The program's picture id drawn for the scaling nearest to dpi, if the program has it, else id.
HBITMAP LoadPicture(WORD id, UINT dpi) {
  const UINT set = dpi <= kDefaultDpi ? 0 : (dpi - kDefaultDpi + kDpiStep / 2) / kDpiStep;
  if (const UINT scaled = set < kScaledSets ? set : kScaledSets; scaled > 0) {
    const WORD scaledId = static_cast<WORD>(id + kScaledIdStep * scaled);
    if (HBITMAP picture = LoadBitmapW(Instance(), MAKEINTRESOURCEW(scaledId))) return picture;
  }
  return LoadBitmapW(Instance(), MAKEINTRESOURCEW(id));
}

SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  return {info.bmWidth, info.bmHeight};
}

// picture (a bitmap or a picture context's contents) smoothly scaled to size, as a new bitmap.
HBITMAP Scaled(HDC picture, SIZE from, SIZE size) {
  HDC screen = GetDC(nullptr);
  HBITMAP result = CreateCompatibleBitmap(screen, size.cx, size.cy);
  HDC target = CreateCompatibleDC(screen);
  const HGDIOBJ old = SelectObject(target, result);
  SetStretchBltMode(target, HALFTONE);
  SetBrushOrgEx(target, 0, 0, nullptr);  // HALFTONE wants it set after the mode
  StretchBlt(target, 0, 0, size.cx, size.cy, picture, 0, 0, from.cx, from.cy, SRCCOPY);
  SelectObject(target, old);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
  return result;
}

// Draws bitmap at (x, y), leaving the target's pixels where the bitmap has the key colour: the
// opaque part is cut out of the background with a mask, the key colour out of the bitmap with the
// inverse mask, and the two are combined off screen before one copy to the target.
void DrawTransparentBitmap(HDC target, HBITMAP bitmap, int x, int y, COLORREF keyColour) {
  HDC source = CreateCompatibleDC(target);
  const HGDIOBJ sourceOld = SelectObject(source, bitmap);
  BITMAP info{};
  GetObjectW(bitmap, sizeof(info), &info);
  POINT size{info.bmWidth, info.bmHeight};
  DPtoLP(source, &size, 1);
  const int width = size.x;
  const int height = size.y;

  HDC inverse = CreateCompatibleDC(target);
  HDC mask = CreateCompatibleDC(target);
  HDC work = CreateCompatibleDC(target);
  HDC saved = CreateCompatibleDC(target);
  // One bit per pixel: copying a colour bitmap into such a mask sets the pixels that equal the
  // source's background colour and clears the others.
  HBITMAP inverseBitmap = CreateBitmap(width, height, 1, 1, nullptr);
  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, nullptr);
  HBITMAP workBitmap = CreateCompatibleBitmap(target, width, height);
  HBITMAP savedBitmap = CreateCompatibleBitmap(target, width, height);
  const HGDIOBJ inverseOld = SelectObject(inverse, inverseBitmap);
  const HGDIOBJ maskOld = SelectObject(mask, maskBitmap);
  const HGDIOBJ workOld = SelectObject(work, workBitmap);
  const HGDIOBJ savedOld = SelectObject(saved, savedBitmap);
  SetMapMode(source, GetMapMode(target));

  // The source is blackened in part further down, and it is the caller's own bitmap, so its pixels
  // are kept here and put back at the end for the next draw.
  BitBlt(saved, 0, 0, width, height, source, 0, 0, SRCCOPY);
  const COLORREF background = SetBkColor(source, keyColour);
  BitBlt(mask, 0, 0, width, height, source, 0, 0, SRCCOPY);  // key colour 1, the rest 0
  SetBkColor(source, background);
  BitBlt(inverse, 0, 0, width, height, mask, 0, 0, NOTSRCCOPY);

  // Per pixel: where the bitmap has the key colour, the mask keeps the background and the inverse
  // blackens the bitmap, so OR yields the background. Elsewhere the background turns black and OR
  // yields the bitmap.
  BitBlt(work, 0, 0, width, height, target, x, y, SRCCOPY);
  BitBlt(work, 0, 0, width, height, mask, 0, 0, SRCAND);
  BitBlt(source, 0, 0, width, height, inverse, 0, 0, SRCAND);
  BitBlt(work, 0, 0, width, height, source, 0, 0, SRCPAINT);
  BitBlt(target, x, y, width, height, work, 0, 0, SRCCOPY);
  BitBlt(source, 0, 0, width, height, saved, 0, 0, SRCCOPY);

  // GDI does not delete a bitmap that is still selected into a device context, so the old objects
  // go back first. This also frees the caller's bitmap to be selected again on the next tick.
  SelectObject(inverse, inverseOld);
  SelectObject(mask, maskOld);
  SelectObject(work, workOld);
  SelectObject(saved, savedOld);
  SelectObject(source, sourceOld);
  DeleteObject(inverseBitmap);
  DeleteObject(maskBitmap);
  DeleteObject(workBitmap);
  DeleteObject(savedBitmap);
  DeleteDC(inverse);
  DeleteDC(mask);
  DeleteDC(work);
  DeleteDC(saved);
  DeleteDC(source);
}

// A logo as large as fits its item of size, keeping its shape, centred on the panel's colour: the
// picture drawn for the nearest scaling, smoothly scaled, its key colour the panel's, so that its
// edges blend into the panel. Null when the picture is missing.
HBITMAP MakeLogo(WORD id, SIZE size) {
  HBITMAP base = LoadBitmapW(Instance(), MAKEINTRESOURCEW(id));
  if (base == nullptr) return nullptr;
  const SIZE baseSize = BitmapSize(base);
  DeleteObject(base);
  if (baseSize.cx <= 0 || baseSize.cy <= 0) return nullptr;
  // The fit's scale, as the DPI whose picture has that size.
  const UINT fitDpi = static_cast<UINT>(std::min(MulDiv(size.cx, kDefaultDpi, baseSize.cx),
                                                 MulDiv(size.cy, kDefaultDpi, baseSize.cy)));
  const SIZE fit{MulDiv(baseSize.cx, static_cast<int>(fitDpi), kDefaultDpi),
                 MulDiv(baseSize.cy, static_cast<int>(fitDpi), kDefaultDpi)};
  HBITMAP picture = LoadPicture(id, fitDpi);
  if (picture == nullptr) return nullptr;
  const SIZE from = BitmapSize(picture);

  HDC screen = GetDC(nullptr);
  HDC context = CreateCompatibleDC(screen);
  HBITMAP onPanel = CreateCompatibleBitmap(screen, from.cx, from.cy);
  HGDIOBJ old = SelectObject(context, onPanel);
  const RECT pictureArea{0, 0, from.cx, from.cy};
  FillRect(context, &pictureArea, GetSysColorBrush(COLOR_BTNFACE));
  DrawTransparentBitmap(context, picture, 0, 0, kKeyColour);
  DeleteObject(picture);

  HDC target = CreateCompatibleDC(screen);
  HBITMAP result = CreateCompatibleBitmap(screen, size.cx, size.cy);
  const HGDIOBJ targetOld = SelectObject(target, result);
  const RECT itemArea{0, 0, size.cx, size.cy};
  FillRect(target, &itemArea, GetSysColorBrush(COLOR_BTNFACE));
  const int x = (size.cx - fit.cx) / 2, y = (size.cy - fit.cy) / 2;
  if (fit.cx == from.cx && fit.cy == from.cy) {
    BitBlt(target, x, y, fit.cx, fit.cy, context, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(target, HALFTONE);
    SetBrushOrgEx(target, 0, 0, nullptr);  // HALFTONE wants it set after the mode
    StretchBlt(target, x, y, fit.cx, fit.cy, context, 0, 0, from.cx, from.cy, SRCCOPY);
  }
  SelectObject(target, targetOld);
  SelectObject(context, old);
  DeleteObject(onPanel);
  DeleteDC(target);
  DeleteDC(context);
  ReleaseDC(nullptr, screen);
  return result;
}

// A system bullet bitmap at dpi: as it is at 96 DPI, else scaled by dpi / 96, a monochrome one
// first given the colours a static control shows it in.
HBITMAP MakeBullet(WORD id, UINT dpi) {
  HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));  // a system bitmap
  if (bitmap == nullptr || dpi == kDefaultDpi) return bitmap;
  const SIZE from = BitmapSize(bitmap);
  const SIZE size{MulDiv(from.cx, static_cast<int>(dpi), kDefaultDpi),
                  MulDiv(from.cy, static_cast<int>(dpi), kDefaultDpi)};
  HDC screen = GetDC(nullptr);
  HDC source = CreateCompatibleDC(screen);
  HDC coloured = CreateCompatibleDC(screen);
  HBITMAP colour = CreateCompatibleBitmap(screen, from.cx, from.cy);
  const HGDIOBJ sourceOld = SelectObject(source, bitmap);
  const HGDIOBJ colouredOld = SelectObject(coloured, colour);
  SetTextColor(coloured, GetSysColor(COLOR_WINDOWTEXT));  // a monochrome bitmap's 0 bits
  SetBkColor(coloured, GetSysColor(COLOR_BTNFACE));       // and its 1 bits
  BitBlt(coloured, 0, 0, from.cx, from.cy, source, 0, 0, SRCCOPY);
  HBITMAP result = Scaled(coloured, from, size);
  SelectObject(source, sourceOld);
  SelectObject(coloured, colouredOld);
  DeleteObject(colour);
  DeleteObject(bitmap);
  DeleteDC(source);
  DeleteDC(coloured);
  ReleaseDC(nullptr, screen);
  return result;
}

// Messages that arrive before WM_INITDIALOG find no dialog pointer and get the default handling.
// WM_INITDIALOG stores pointer and window before it is handled itself, because OnInitDialog
// already uses window_.
INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    reinterpret_cast<CTarvolinDlg*>(lParam)->SetWindow(window);
  }
  auto* dialog = reinterpret_cast<CTarvolinDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  if (dialog == nullptr) return FALSE;
  std::intptr_t result = 0;
  if (!dialog->HandleMessage(message, wParam, lParam, result)) return FALSE;
  // These answer through the return value; every other message through DWLP_MSGRESULT.
  if (message == WM_INITDIALOG || message == WM_QUERYDRAGICON) return result;
  SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace

void StatusWindow::OnUiThread(const std::function<void(CTarvolinDlg&)>& call) {
  CTarvolinDlg* dialog = dialog_.load();
  if (dialog == nullptr) return;
  // Capturing by reference is enough, as RunOnUiThread returns only after the closure has run.
  dialog->RunOnUiThread([&] { call(*dialog); });
}

// The two private messages go to the window as they are, sent: handled before the call returns.
void StatusWindow::SetStatusItem(sys::StatusItem item, sys::Bitmap bitmap) {
  if (CTarvolinDlg* dialog = dialog_.load()) {
    SendMessageW(Handle(dialog->window()), kMessageSetStatusItem,
                 static_cast<WPARAM>(ControlId(item)),
                 static_cast<LPARAM>(static_cast<std::uint32_t>(bitmap)));
  }
}

void StatusWindow::ShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand) {
  if (CTarvolinDlg* dialog = dialog_.load()) {
    SendMessageW(Handle(dialog->window()), kMessageShowStatusItem,
                 static_cast<WPARAM>(ControlId(item)),
                 static_cast<LPARAM>(static_cast<int>(showCommand)));
  }
}

void StatusWindow::ShowWindow(sys::ShowCommand showCommand) {
  OnUiThread([&](CTarvolinDlg& dialog) { dialog.ShowStatusWindow(showCommand); });
}

void StatusWindow::BringToTop() {
  OnUiThread([](CTarvolinDlg& dialog) { dialog.BringToTop(); });
}

void StatusWindow::Repaint() {
  OnUiThread([](CTarvolinDlg& dialog) { dialog.Repaint(); });
}

void StatusWindow::SetItemText(sys::StatusItem item, std::u16string_view text) {
  OnUiThread([&](CTarvolinDlg& dialog) { dialog.SetItemText(item, text); });
}

void StatusWindow::SetLogo(sys::Bitmap bitmap) {
  OnUiThread([&](CTarvolinDlg& dialog) {
    dialog.OnSetStatusItem(sys::kItemBiosLogo, static_cast<std::uint32_t>(bitmap));
  });
}

void StatusWindow::StopAnimation() {
  OnUiThread([](CTarvolinDlg& dialog) { dialog.StopAnimation(); });
}

void StatusWindow::PostQuit(std::uint32_t code) {
  // Stored before the dialog is looked up, so the code is kept even when no dialog is attached and
  // nothing can be posted.
  quitCode_ = code;
  // Posting is safe from any thread; the dialog's loop ends when it takes the message.
  if (CTarvolinDlg* dialog = dialog_.load()) dialog->PostQuit(code);
}

CTarvolinDlg::CTarvolinDlg(RunState& runState, StatusWindow& statusWindow,
                           MessageBoxes& messageBoxes, Worker& worker)
    : runState_(runState),
      statusWindow_(statusWindow),
      messageBoxes_(messageBoxes),
      worker_(worker),
      model_(runState),
      icon_(LoadIconW(Instance(), MAKEINTRESOURCEW(kIcon))) {}

CTarvolinDlg::~CTarvolinDlg() {
  ReleaseFrames();
  // By now DoModal has destroyed the window, so no control still shows these bitmaps. An entry may
  // be null after a failed load; DeleteObject merely fails on it.
  for (auto& [item, bitmap] : images_) DeleteObject(static_cast<HBITMAP>(bitmap));
}

std::optional<std::uint32_t> CTarvolinDlg::DoModal() {
  uiThread_ = GetCurrentThreadId();
  statusWindow_.Attach(this);
  const HWND window = CreateDialogParamW(Instance(), MAKEINTRESOURCEW(STATUS_DIALOG), nullptr,
                                         DialogProcedure, reinterpret_cast<LPARAM>(this));
  if (window == nullptr) {
    const DWORD error = GetLastError();
    statusWindow_.Attach(nullptr);
    messageBoxes_.SetOwner(nullptr);
    window_ = nullptr;
    // The start-up is done all the same, so that the log and the history tell why the run ended.
    return model_.OnCreateFailed(u"CreateDialogParamW", error);
  }
  std::optional<std::uint32_t> quitCode;
  // The window stays hidden: only the worker shows it, once the user has confirmed.
  MSG message;
  while (!ended_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      quitCode = static_cast<std::uint32_t>(message.wParam);
      break;
    }
    if (got == -1) break;
    if (!IsDialogMessageW(window, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  statusWindow_.Attach(nullptr);
  messageBoxes_.SetOwner(nullptr);
  DestroyWindow(window);
  window_ = nullptr;
  return quitCode;
}

void CTarvolinDlg::RunOnUiThread(const std::function<void()>& call) {
  if (GetCurrentThreadId() == uiThread_) {
    call();
    return;
  }
  // SendMessageW blocks until the window has handled the message, which keeps the pointer to the
  // caller's function valid for that long.
  SendMessageW(Handle(window_), kMessageRunOnUiThread, 0, reinterpret_cast<LPARAM>(&call));
}

bool CTarvolinDlg::HandleMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam,
                                 std::intptr_t& result) {
  const HWND window = Handle(window_);
  switch (message) {
    case WM_INITDIALOG:
      result = OnInitDialog() ? TRUE : FALSE;
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) return true;  // Enter never closes the window
      if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return true;
      }
      return false;
    case WM_PAINT:
      if (!IsIconic(window)) return false;
      OnPaint();
      return true;
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<std::intptr_t>(icon_);
      return true;
    case kMessageSetStatusItem:
      OnSetStatusItem(sys::StatusItem{static_cast<int>(wParam)},
                      static_cast<std::uint32_t>(lParam));
      return true;
    case kMessageShowStatusItem:
      OnShowStatusItem(sys::StatusItem{static_cast<int>(wParam)},
                       sys::ShowCommand{static_cast<int>(lParam)});
      return true;
    case kMessageRunOnUiThread:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      return true;
    case WM_TIMER:
      OnTimer(wParam);
      return false;
    case WM_DESTROY:
      KillTimer(window, kTimerAnimation);
      model_.StopAnimation();
      ReleaseFrames();
      return false;
    case WM_DPICHANGED: {
      // The dialog manager scales the items and fonts; the pictures follow once it has.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      PostMessageW(window, kMessageRescale, 0, 0);
      return false;
    }
    case kMessageRescale:
      Rescale();
      return true;
    case WM_WINDOWPOSCHANGING:
      if (runState_.statusWindowVisible.load() == 0) {
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      }
      return false;
    default:
      return false;
  }
}

bool CTarvolinDlg::OnInitDialog() {
  const HWND window = Handle(window_);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  messageBoxes_.SetOwner(window);
  if (!model_.OnInitDialog()) return false;
  ApplySetUp();
  return true;
}

void CTarvolinDlg::ApplySetUp() {
  const HWND window = Handle(window_);
  dpi_ = WindowDpi(window);
  for (const sys::StatusItem bullet : kBulletItems) ShowPicture(bullet);
  // The template's logos are drawn at 96 DPI on the key colour; these replace them.
  ShowPicture(sys::kItemBrandLogo);
  ShowPicture(sys::kItemBiosLogo);
  LoadFrames();
  PushLabels();
  SetTimer(window, kTimerStartWorker, kTimerPeriodMilliseconds, nullptr);
  SetTimer(window, kTimerAnimation, kTimerPeriodMilliseconds, nullptr);
}

void CTarvolinDlg::LoadFrames() {
  ReleaseFrames();
  for (std::size_t frame = 0; frame < kFrameBitmaps.size(); ++frame) {
    frames_[frame] = LoadPicture(kFrameBitmaps[frame], dpi_);
  }
}

void CTarvolinDlg::ShowPicture(sys::StatusItem item) {
  const WORD id = static_cast<WORD>(static_cast<std::uint32_t>(model_.Image(item)) & 0xFFFF);
  if (IsBullet(item)) {
    SetItemImage(item, MakeBullet(id, dpi_));
    return;
  }
  // The item's place in the template, in the window's units: the static has taken the size of
  // the picture it showed last.
  constexpr int kBrandLogoArea[] = {STATUS_BRAND_LOGO_AREA};
  constexpr int kBiosLogoArea[] = {STATUS_BIOS_LOGO_AREA};
  const int* place = item == sys::kItemBrandLogo ? kBrandLogoArea : kBiosLogoArea;
  RECT area{0, 0, place[2], place[3]};
  MapDialogRect(Handle(window_), &area);
  SetItemImage(item, area.right > 0 && area.bottom > 0 ? MakeLogo(id, SIZE{area.right, area.bottom})
                                                       : nullptr);
}

void CTarvolinDlg::Rescale() {
  const UINT dpi = WindowDpi(Handle(window_));
  if (dpi == dpi_) return;
  dpi_ = dpi;
  for (const sys::StatusItem bullet : kBulletItems) ShowPicture(bullet);
  ShowPicture(sys::kItemBrandLogo);
  ShowPicture(sys::kItemBiosLogo);
  if (model_.timerRunning(kTimerAnimation)) LoadFrames();
  InvalidateRect(Handle(window_), nullptr, TRUE);
}

void CTarvolinDlg::PushLabels() {
  for (const sys::StatusItem item : kLabelItems) {
    SetDlgItemTextW(Handle(window_), ControlId(item), Wide(model_.Text(item)).c_str());
  }
}

void CTarvolinDlg::SetItemImage(sys::StatusItem item, void* bitmap) {
  const HWND control = GetDlgItem(Handle(window_), ControlId(item));
  if (control == nullptr) {
    if (bitmap != nullptr) DeleteObject(static_cast<HBITMAP>(bitmap));
    return;
  }
  SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  auto& owned = images_[item];
  if (owned != nullptr) DeleteObject(static_cast<HBITMAP>(owned));
  owned = bitmap;
}

void CTarvolinDlg::OnSetStatusItem(sys::StatusItem item, std::uint32_t resourceId) {
  model_.OnSetStatusItem(item, resourceId);
  if (IsBullet(item) || item == sys::kItemBiosLogo) ShowPicture(item);
  PushLabels();
}

void CTarvolinDlg::OnShowStatusItem(sys::StatusItem item, sys::ShowCommand showCommand) {
  model_.OnShowStatusItem(item, showCommand);
  if (!StatusWindowModel::IsItem(item)) return;
  if (const HWND control = GetDlgItem(Handle(window_), ControlId(item))) {
    ::ShowWindow(control, static_cast<int>(showCommand));
  }
}

void CTarvolinDlg::ShowStatusWindow(sys::ShowCommand showCommand) {
  model_.ShowWindow(showCommand);
  if (showCommand != sys::kShowCommandHide && !model_.visible()) return;
  ::ShowWindow(Handle(window_), static_cast<int>(showCommand));
}

void CTarvolinDlg::BringToTop() {
  BringWindowToTop(Handle(window_));
}

void CTarvolinDlg::Repaint() {
  UpdateWindow(Handle(window_));
}

void CTarvolinDlg::SetItemText(sys::StatusItem item, std::u16string_view text) {
  model_.SetItemText(item, text);
  if (item == sys::kItemCurrentVersion || item == sys::kItemNewVersion) {
    SetDlgItemTextW(Handle(window_), ControlId(item), Wide(text).c_str());
  }
}

void CTarvolinDlg::StopAnimation() {
  // Runs on the UI thread, between two ticks: no tick can be drawing the frames released here.
  KillTimer(Handle(window_), kTimerAnimation);
  model_.StopAnimation();
  ReleaseFrames();
}

void CTarvolinDlg::PostQuit(std::uint32_t code) {
  // Goes to the thread rather than the window, and returns without waiting for the loop to end.
  PostThreadMessageW(uiThread_, WM_QUIT, code, 0);
}

void CTarvolinDlg::ReleaseFrames() {
  for (void*& frame : frames_) {
    if (frame != nullptr) DeleteObject(static_cast<HBITMAP>(frame));
    // Nulling makes a repeated release harmless: StopAnimation, WM_DESTROY and the destructor all
    // come through here.
    frame = nullptr;
  }
}

void CTarvolinDlg::OnTimer(std::uintptr_t timer) {
  if (timer == kTimerStartWorker) {
    KillTimer(Handle(window_), kTimerStartWorker);
    model_.OnStartWorkerTimer(worker_);
    if (model_.endedWithoutRun()) {
      ended_ = true;
      PostMessageW(Handle(window_), WM_NULL, 0, 0);  // wakes the loop to end
    }
  } else if (timer == kTimerAnimation) {
    OnAnimationTick();
  }
}

void CTarvolinDlg::OnAnimationTick() {
  // A tick already queued when the timer was killed finds the animation stopped.
  const int index = model_.frameIndex();
  if (!model_.AnimationTick()) return;
  const HBITMAP frame = static_cast<HBITMAP>(frames_[index]);
  if (frame == nullptr) return;
  const HWND window = Handle(window_);
  HDC context = GetDC(window);
  RECT bounds{};
  GetWindowRect(window, &bounds);
  POINT corner{bounds.right, bounds.top};
  ScreenToClient(window, &corner);
  const int dpi = static_cast<int>(dpi_);
  DrawTransparentBitmap(context, frame, corner.x - MulDiv(kFrameLeftOfRightEdge, dpi, kDefaultDpi),
                        corner.y + MulDiv(kFrameBelowTop, dpi, kDefaultDpi), kKeyColour);
  ReleaseDC(window, context);
}

void CTarvolinDlg::OnCancel() {
  // The model decides whether the user may cancel now; if it refuses, the window stays open.
  if (!model_.OnCancel()) return;
  ended_ = true;
  // The loop tests ended_ only between messages, so a posted one makes a waiting GetMessageW
  // return.
  PostMessageW(Handle(window_), WM_NULL, 0, 0);
}

void CTarvolinDlg::OnPaint() {
  const HWND window = Handle(window_);
  PAINTSTRUCT paint;
  HDC context = BeginPaint(window, &paint);
  SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  RECT client{};
  GetClientRect(window, &client);
  // Centres the icon, the added 1 rounding up: a client width of 37 and an icon of 32 give (5 + 1)
  // / 2 = 3.
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(context, x, y, static_cast<HICON>(icon_));
  EndPaint(window, &paint);
}

}  // namespace tarvolin::win
