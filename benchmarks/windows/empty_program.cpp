// The anchor of the start-up figure under Wine: the smallest program of Tarvolin.exe's kind. It has
// the same manifest (common controls 6, per-monitor DPI awareness), loads the common controls the
// same way, shows a dialog with one line of text, lets every part of it paint once, and exits. So
// what Wine spends on the start of any windowed program (the X11 driver, the theme, the fonts, the
// first window) is in both. With TARVOLIN_BENCH_RECORD set, it then creates that file, so that its
// start is timed to the same kind of mark as the flash tool's.

#include "benchmarks/windows/empty_program.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

namespace {

using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

INT_PTR CALLBACK DialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const auto initialise =
      controls == nullptr ? nullptr
                          : reinterpret_cast<InitCommonControlsExFunction>(reinterpret_cast<void*>(
                                GetProcAddress(controls, "InitCommonControlsEx")));
  if (initialise == nullptr) return 1;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  initialise(&classes);

  const HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(EMPTY_PROGRAM_DIALOG), nullptr,
                                         DialogProcedure, 0);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  // Until the queue is empty: the controls' paint messages come last, once nothing else waits.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  wchar_t record[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TARVOLIN_BENCH_RECORD", record, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Left to the process's end: hiding a shown window makes Wine wait for a window manager, which
  // a virtual display has not.
  return 0;
}
