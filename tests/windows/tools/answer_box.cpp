// Answers a message box of another program in the Wine scenarios, without a window manager or
// keyboard focus: waits for a dialog window with the given caption, prints its texts ("caption: "
// and one "text: " line per static item) and presses the button by sending its command; "none"
// leaves the box open.
//
//   answer-box.exe CAPTION ok|cancel|none [SECONDS]
//
// Exit status 0 when the box was found and answered, 1 when none appeared in time (default 30 s).

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

BOOL CALLBACK PrintStaticText(HWND child, LPARAM) {
  wchar_t className[64] = L"";
  GetClassNameW(child, className, 64);
  if (_wcsicmp(className, L"Static") != 0) return TRUE;
  wchar_t text[2048] = L"";
  GetWindowTextW(child, text, 2048);
  if (text[0] != L'\0') {
    std::string line = Utf8(text);
    for (char& byte : line) {
      if (byte == '\n') byte = '|';
      if (byte == '\r') byte = ' ';
    }
    std::printf("text: %s\n", line.c_str());
  }
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: answer-box CAPTION ok|cancel|none [SECONDS]\n");
    return 2;
  }
  const bool press = _wcsicmp(argv[2], L"none") != 0;
  const WPARAM button = _wcsicmp(argv[2], L"cancel") == 0 ? IDCANCEL : IDOK;
  const int seconds = argc > 3 ? _wtoi(argv[3]) : 30;
  for (int tenth = 0; tenth < seconds * 10; ++tenth) {
    const HWND box = FindWindowW(L"#32770", argv[1]);
    if (box != nullptr && IsWindowVisible(box)) {
      std::printf("caption: %s\n", Utf8(argv[1]).c_str());
      EnumChildWindows(box, PrintStaticText, 0);
      std::fflush(stdout);
      if (press) PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      return 0;
    }
    Sleep(100);
  }
  std::printf("no box \"%s\"\n", Utf8(argv[1]).c_str());
  return 1;
}
