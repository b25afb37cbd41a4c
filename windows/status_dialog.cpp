#include "windows/status_dialog.h"

#include <windows.h>

#include <array>

#include "app/process.h"
#include "windows/machine.h"
#include "windows/wide.h"

namespace tarvolin::win {
namespace {

// The worker's direct window calls, carried to the UI thread by a sent message.
constexpr UINT kMessageRunOnUiThread = WM_APP + 1;

constexpr WORD kIcon = 128;
constexpr std::array<WORD, kAnimationFrames> kFrameBitmaps = {116, 117, 118, 103,
                                                              119, 120, 121, 122};
constexpr COLORREF kFrameKeyColour = RGB(0, 0, 255);
constexpr int kFrameLeftOfRightEdge = 37;
constexpr int kFrameBelowTop = 4;
constexpr std::array<int, 6> kLabelItems = {
    sys::kItemNotice,     sys::kItemExtractionLabel,     sys::kItemBiosLabel,
    sys::kItemMicomLabel, sys::kItemCurrentVersionLabel, sys::kItemNewVersionLabel};
constexpr std::array<int, 3> kBulletItems = {sys::kItemExtractionBullet, sys::kItemBiosBullet,
                                             sys::kItemMicomBullet};

bool IsBullet(int item) {
  for (const int bullet : kBulletItems) {
    if (bullet == item) return true;
  }
  return false;
}

HWND Handle(void* window) {
  return static_cast<HWND>(window);
}

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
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
  HBITMAP inverseBitmap = CreateBitmap(width, height, 1, 1, nullptr);
  HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, nullptr);
  HBITMAP workBitmap = CreateCompatibleBitmap(target, width, height);
  HBITMAP savedBitmap = CreateCompatibleBitmap(target, width, height);
  const HGDIOBJ inverseOld = SelectObject(inverse, inverseBitmap);
  const HGDIOBJ maskOld = SelectObject(mask, maskBitmap);
  const HGDIOBJ workOld = SelectObject(work, workBitmap);
  const HGDIOBJ savedOld = SelectObject(saved, savedBitmap);
  SetMapMode(source, GetMapMode(target));

  BitBlt(saved, 0, 0, width, height, source, 0, 0, SRCCOPY);
  const COLORREF background = SetBkColor(source, keyColour);
  BitBlt(mask, 0, 0, width, height, source, 0, 0, SRCCOPY);  // key colour 1, the rest 0
  SetBkColor(source, background);
  BitBlt(inverse, 0, 0, width, height, mask, 0, 0, NOTSRCCOPY);

  BitBlt(work, 0, 0, width, height, target, x, y, SRCCOPY);
  BitBlt(work, 0, 0, width, height, mask, 0, 0, SRCAND);
  BitBlt(source, 0, 0, width, height, inverse, 0, 0, SRCAND);
  BitBlt(work, 0, 0, width, height, source, 0, 0, SRCPAINT);
  BitBlt(target, x, y, width, height, work, 0, 0, SRCCOPY);
  BitBlt(source, 0, 0, width, height, saved, 0, 0, SRCCOPY);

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
  dialog->RunOnUiThread([&] { call(*dialog); });
}

// The two private messages go to the window as they are, sent: handled before the call returns.
void StatusWindow::SetStatusItem(int item, std::uint32_t resourceId) {
  if (CTarvolinDlg* dialog = dialog_.load()) {
    SendMessageW(Handle(dialog->window()), kMessageSetStatusItem, static_cast<WPARAM>(item),
                 static_cast<LPARAM>(resourceId));
  }
}

void StatusWindow::ShowStatusItem(int item, int showCommand) {
  if (CTarvolinDlg* dialog = dialog_.load()) {
    SendMessageW(Handle(dialog->window()), kMessageShowStatusItem, static_cast<WPARAM>(item),
                 static_cast<LPARAM>(showCommand));
  }
}

void StatusWindow::ShowWindow(int showCommand) {
  OnUiThread([&](CTarvolinDlg& dialog) { dialog.ShowStatusWindow(showCommand); });
}

void StatusWindow::BringToTop() {
  OnUiThread([](CTarvolinDlg& dialog) { dialog.BringToTop(); });
}

void StatusWindow::Repaint() {
  OnUiThread([](CTarvolinDlg& dialog) { dialog.Repaint(); });
}

void StatusWindow::SetItemText(int item, std::u16string_view text) {
  OnUiThread([&](CTarvolinDlg& dialog) { dialog.SetItemText(item, text); });
}

void StatusWindow::SetLogo(std::uint32_t bitmapId) {
  OnUiThread([&](CTarvolinDlg& dialog) { dialog.OnSetStatusItem(sys::kItemBiosLogo, bitmapId); });
}

void StatusWindow::StopAnimation() {
  OnUiThread([](CTarvolinDlg& dialog) { dialog.StopAnimation(); });
}

void StatusWindow::PostQuit(std::uint32_t code) {
  quitCode_ = code;
  // Posting is safe from any thread; the dialog's loop ends when it takes the message.
  if (CTarvolinDlg* dialog = dialog_.load()) dialog->PostQuit(code);
}

CTarvolinDlg::CTarvolinDlg(Process& process, StatusWindow& statusWindow, MessageBoxes& messageBoxes,
                           Worker& worker)
    : process_(process),
      statusWindow_(statusWindow),
      messageBoxes_(messageBoxes),
      worker_(worker),
      model_(process),
      dialog_(process, model_),
      icon_(LoadIconW(Instance(), MAKEINTRESOURCEW(kIcon))) {}

CTarvolinDlg::~CTarvolinDlg() {
  ReleaseFrames();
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
    return dialog_.OnCreateFailed(u"CreateDialogParamW", error);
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
      OnSetStatusItem(static_cast<int>(wParam), static_cast<std::uint32_t>(lParam));
      return true;
    case kMessageShowStatusItem:
      OnShowStatusItem(static_cast<int>(wParam), static_cast<int>(lParam));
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
    case WM_WINDOWPOSCHANGING:
      if (process_.statusWindowVisible.load() == 0) {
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
  if (!dialog_.OnInitDialog()) return false;
  ApplySetUp();
  return true;
}

void CTarvolinDlg::ApplySetUp() {
  const HWND window = Handle(window_);
  for (const int bullet : kBulletItems) {
    SetItemImage(bullet, LoadBitmapW(nullptr, MAKEINTRESOURCEW(model_.Image(bullet))));
  }
  for (std::size_t frame = 0; frame < kFrameBitmaps.size(); ++frame) {
    frames_[frame] = LoadBitmapW(Instance(), MAKEINTRESOURCEW(kFrameBitmaps[frame]));
  }
  PushLabels();
  SetTimer(window, kTimerStartWorker, kTimerPeriodMilliseconds, nullptr);
  SetTimer(window, kTimerAnimation, kTimerPeriodMilliseconds, nullptr);
}

void CTarvolinDlg::PushLabels() {
  for (const int item : kLabelItems) {
    SetDlgItemTextW(Handle(window_), item, Wide(model_.Text(item)).c_str());
  }
}

void CTarvolinDlg::SetItemImage(int item, void* bitmap) {
  const HWND control = GetDlgItem(Handle(window_), item);
  if (control == nullptr) {
    if (bitmap != nullptr) DeleteObject(static_cast<HBITMAP>(bitmap));
    return;
  }
  SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  auto& owned = images_[item];
  if (owned != nullptr) DeleteObject(static_cast<HBITMAP>(owned));
  owned = bitmap;
}

void CTarvolinDlg::OnSetStatusItem(int item, std::uint32_t resourceId) {
  model_.OnSetStatusItem(item, resourceId);
  const WORD id = static_cast<WORD>(resourceId & 0xFFFF);
  if (IsBullet(item)) {
    SetItemImage(item, LoadBitmapW(nullptr, MAKEINTRESOURCEW(id)));  // a system bitmap
  } else if (item == sys::kItemBiosLogo) {
    SetItemImage(item, LoadBitmapW(Instance(), MAKEINTRESOURCEW(id)));
  }
  PushLabels();
}

void CTarvolinDlg::OnShowStatusItem(int item, int showCommand) {
  model_.OnShowStatusItem(item, showCommand);
  if (!StatusWindowModel::IsItem(item)) return;
  if (const HWND control = GetDlgItem(Handle(window_), item)) ::ShowWindow(control, showCommand);
}

void CTarvolinDlg::ShowStatusWindow(int showCommand) {
  model_.ShowWindow(showCommand);
  if (showCommand != sys::kShowCommandHide && !model_.visible()) return;
  ::ShowWindow(Handle(window_), showCommand);
}

void CTarvolinDlg::BringToTop() {
  BringWindowToTop(Handle(window_));
}

void CTarvolinDlg::Repaint() {
  UpdateWindow(Handle(window_));
}

void CTarvolinDlg::SetItemText(int item, std::u16string_view text) {
  model_.SetItemText(item, text);
  if (item == sys::kItemCurrentVersion || item == sys::kItemNewVersion) {
    SetDlgItemTextW(Handle(window_), item, Wide(text).c_str());
  }
}

void CTarvolinDlg::StopAnimation() {
  // Runs on the UI thread, between two ticks: no tick can be drawing the frames released here.
  KillTimer(Handle(window_), kTimerAnimation);
  model_.StopAnimation();
  ReleaseFrames();
}

void CTarvolinDlg::PostQuit(std::uint32_t code) {
  PostThreadMessageW(uiThread_, WM_QUIT, code, 0);
}

void CTarvolinDlg::ReleaseFrames() {
  for (void*& frame : frames_) {
    if (frame != nullptr) DeleteObject(static_cast<HBITMAP>(frame));
    frame = nullptr;
  }
}

void CTarvolinDlg::OnTimer(std::uintptr_t timer) {
  if (timer == kTimerStartWorker) {
    KillTimer(Handle(window_), kTimerStartWorker);
    dialog_.OnStartWorkerTimer(worker_);
    if (dialog_.endedWithoutRun()) {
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
  DrawTransparentBitmap(context, frame, corner.x - kFrameLeftOfRightEdge, corner.y + kFrameBelowTop,
                        kFrameKeyColour);
  ReleaseDC(window, context);
}

void CTarvolinDlg::OnCancel() {
  if (!model_.OnCancel()) return;
  ended_ = true;
  PostMessageW(Handle(window_), WM_NULL, 0, 0);
}

void CTarvolinDlg::OnPaint() {
  const HWND window = Handle(window_);
  PAINTSTRUCT paint;
  HDC context = BeginPaint(window, &paint);
  SendMessageW(window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(context), 0);
  RECT client{};
  GetClientRect(window, &client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  DrawIcon(context, x, y, static_cast<HICON>(icon_));
  EndPaint(window, &paint);
}

}  // namespace tarvolin::win
