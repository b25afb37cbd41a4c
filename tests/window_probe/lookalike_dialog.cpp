// A dialog shaped like the status window, which the window tests read with the probe and close
// with the keys the status window must ignore: it shows that the probe sees check marks, hidden
// items and the busy frames, and that the keys reach a dialog (so their having no effect on the
// status window means something). Exits with the dialog's result: 1 for OK, 2 for Cancel.

#include <windows.h>

#include <algorithm>

namespace {

constexpr int kFrameIds[] = {116, 117, 118, 103, 119, 120, 121, 122};
HBITMAP frames[8];
int frameIndex = 0;

void SetBullet(HWND dialog, int item, int systemBitmap) {
  SendDlgItemMessageW(
      dialog, item, STM_SETIMAGE, IMAGE_BITMAP,
      reinterpret_cast<LPARAM>(LoadBitmapW(nullptr, MAKEINTRESOURCEW(systemBitmap))));
}

// A logo the way the status window shows it: as large as fits the item, keeping its shape, centred
// on the panel's colour, the picture's key colour left out.
void SetLogo(HWND dialog, int item, int picture) {
  RECT area;
  GetClientRect(GetDlgItem(dialog, item), &area);
  HBITMAP logo = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(picture));
  BITMAP size;
  GetObjectW(logo, sizeof(size), &size);
  const double scale =
      std::min(double(area.right) / size.bmWidth, double(area.bottom) / size.bmHeight);
  const int width = static_cast<int>(size.bmWidth * scale + 0.5);
  const int height = static_cast<int>(size.bmHeight * scale + 0.5);
  HDC screen = GetDC(nullptr);
  HDC source = CreateCompatibleDC(screen);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP shown = CreateCompatibleBitmap(screen, area.right, area.bottom);
  HGDIOBJ sourceOld = SelectObject(source, logo);
  HGDIOBJ targetOld = SelectObject(target, shown);
  FillRect(target, &area, GetSysColorBrush(COLOR_BTNFACE));
  TransparentBlt(target, (area.right - width) / 2, (area.bottom - height) / 2, width, height,
                 source, 0, 0, size.bmWidth, size.bmHeight, RGB(0, 0, 255));
  SelectObject(source, sourceOld);
  SelectObject(target, targetOld);
  DeleteDC(source);
  DeleteDC(target);
  ReleaseDC(nullptr, screen);
  DeleteObject(logo);
  SendDlgItemMessageW(dialog, item, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(shown));
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetBullet(dialog, 1011, 32760);  // OBM_CHECK
      SetBullet(dialog, 1008, 32741);  // OBM_RGARROWD
      SetBullet(dialog, 1009, 32741);
      ShowWindow(GetDlgItem(dialog, 1009), SW_HIDE);
      ShowWindow(GetDlgItem(dialog, 1015), SW_HIDE);
      SetLogo(dialog, 1000, 139);
      SetLogo(dialog, 1001, 141);
      for (int i = 0; i < 8; ++i) {
        frames[i] = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kFrameIds[i]));
      }
      SetTimer(dialog, 32, 200, nullptr);
      return TRUE;
    case WM_TIMER: {
      RECT outer;
      GetWindowRect(dialog, &outer);
      HDC target = GetDC(dialog);
      HDC source = CreateCompatibleDC(target);
      HGDIOBJ old = SelectObject(source, frames[frameIndex]);
      TransparentBlt(target, outer.right - outer.left - 37, 4, 32, 32, source, 0, 0, 32, 32,
                     RGB(0, 0, 255));
      SelectObject(source, old);
      DeleteDC(source);
      ReleaseDC(dialog, target);
      frameIndex = (frameIndex + 1) % 8;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        KillTimer(dialog, 32);
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return static_cast<int>(DialogBoxParamW(instance, MAKEINTRESOURCEW(200), nullptr, DialogProc, 0));
}
