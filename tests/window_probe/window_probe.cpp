// Reads the program's windows from outside, the way a user sees them: which windows are up, the
// status window's item texts and visibility, which picture each step bullet shows (compared on
// screen with the system's own bitmaps) and which busy frame the indicator shows. Prints facts,
// one per line, for scripts/window-tests to judge; exits 0, or 1 when what was asked for is not
// there in time.
//
//   window-probe wait-status TIMEOUT_MS          a visible status window
//   window-probe wait-box CAPTION TIMEOUT_MS     a visible window with that caption
//   window-probe gone-box CAPTION TIMEOUT_MS     no visible window with that caption
//   window-probe focus-status | focus-box CAPTION
//   window-probe status PROGRAM                  items, bullets and the indicator's frames
//   window-probe foreground                      the foreground window's caption
//   window-probe resources PROGRAM               its version strings and icon

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kStatusItems[] = {1012, 1011, 1013, 1008, 1014, 1009, 1015,
                                17,   18,   1017, 19,   1000, 1001};
constexpr int kBullets[] = {1011, 1008, 1009};
constexpr int kFrameIds[] = {116, 117, 118, 103, 119, 120, 121, 122};
constexpr std::uint32_t kKeyColour = 0x0000FF;  // 0xRRGGBB
constexpr UINT kCheckBitmap = 32760;            // OBM_CHECK
constexpr UINT kArrowBitmap = 32741;            // OBM_RGARROWD

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Line breaks written as \n, so that each fact stays on one line.
std::string OneLine(const std::wstring& text) {
  std::string out;
  for (char c : Utf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

// Asks the window itself, so that a hung UI thread shows as a failure instead of a stale text.
std::optional<std::wstring> TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, 3000, &copied)) {
    return std::nullopt;
  }
  return std::wstring(buffer, copied);
}

bool IsStatusWindow(HWND window) {
  return GetDlgItem(window, 1012) != nullptr && GetDlgItem(window, 19) != nullptr &&
         GetDlgItem(window, 1001) != nullptr && GetParent(window) == nullptr;
}

struct Search {
  const wchar_t* caption;  // null: the status window
  HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  if (search->caption == nullptr) {
    if (!IsStatusWindow(window)) return TRUE;
  } else {
    wchar_t caption[512] = {};
    GetWindowTextW(window, caption, 512);
    if (std::wstring(caption) != search->caption) return TRUE;
  }
  search->found = window;
  return FALSE;
}

HWND FindVisible(const wchar_t* caption) {
  Search search{caption, nullptr};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Whether the window is there (present) or gone (!present) within the timeout.
bool WaitFor(const wchar_t* caption, DWORD timeout, bool present) {
  const DWORD start = GetTickCount();
  for (;;) {
    if ((FindVisible(caption) != nullptr) == present) return true;
    if (GetTickCount() - start > timeout) return false;
    Sleep(100);
  }
}

// Pixels as 0xRRGGBB, top row first.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> data;
  std::uint32_t At(int x, int y) const { return data[static_cast<std::size_t>(y * width + x)]; }
};

Pixels FromDc(HDC source, int x, int y, int width, int height) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(source);
  HBITMAP section = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
  GdiFlush();
  const auto* words = static_cast<const std::uint32_t*>(bits);
  pixels.data.assign(words, words + static_cast<std::size_t>(width) * height);
  for (auto& pixel : pixels.data) pixel &= 0xFFFFFF;
  SelectObject(memory, old);
  DeleteObject(section);
  DeleteDC(memory);
  return pixels;
}

Pixels FromScreen(const RECT& area) {
  HDC screen = GetDC(nullptr);
  Pixels pixels =
      FromDc(screen, area.left, area.top, area.right - area.left, area.bottom - area.top);
  ReleaseDC(nullptr, screen);
  return pixels;
}

// A bitmap's own pixels; a monochrome one comes out black on white, whatever colours the control
// that shows it picks.
struct Picture {
  Pixels pixels;
  bool monochrome = false;
};

Picture FromBitmap(HBITMAP bitmap) {
  BITMAP size = {};
  GetObjectW(bitmap, sizeof(size), &size);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SetTextColor(memory, RGB(0, 0, 0));
  SetBkColor(memory, RGB(255, 255, 255));
  Picture picture{FromDc(memory, 0, 0, size.bmWidth, size.bmHeight), size.bmBitsPixel == 1};
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

// How many on-screen pixels disagree with the picture, placed at the item's top-left corner or
// centred in it (at the best of a few placements: controls round the centring differently); -1
// when the picture does not overlap the item. A monochrome picture agrees when its black and its
// white pixels each show as one colour, two different ones.
int Mismatches(const Pixels& screen, const Picture& picture, bool centred) {
  const Pixels& drawn = picture.pixels;
  const int spread = centred ? 1 : 0;
  int best = -1;
  for (int dy = -spread; dy <= spread; ++dy) {
    for (int dx = -spread; dx <= spread; ++dx) {
      const int left = centred ? (screen.width - drawn.width) / 2 + dx : 0;
      const int top = centred ? (screen.height - drawn.height) / 2 + dy : 0;
      std::optional<std::uint32_t> ink, paper;
      int wrong = 0, compared = 0;
      for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
          const int px = x - left, py = y - top;
          if (px < 0 || py < 0 || px >= drawn.width || py >= drawn.height) continue;
          ++compared;
          const std::uint32_t want = drawn.At(px, py), have = screen.At(x, y);
          if (!picture.monochrome) {
            wrong += want != have;
            continue;
          }
          auto& shown = want == 0 ? ink : paper;
          if (!shown) shown = have;
          wrong += *shown != have;
        }
      }
      if (picture.monochrome && (!ink || !paper || *ink == *paper)) wrong = compared;
      if (compared > 0 && (best < 0 || wrong < best)) best = wrong;
    }
  }
  return best;
}

Pixels ItemOnScreen(HWND item) {
  RECT area;
  GetWindowRect(item, &area);
  return FromScreen(area);
}

const char* BulletKind(HWND item, const Picture& check, const Picture& arrow) {
  const Pixels screen = ItemOnScreen(item);
  const int checkWrong = Mismatches(screen, check, true);
  const int arrowWrong = Mismatches(screen, arrow, true);
  std::printf("bullet-mismatch %d check=%d arrow=%d\n", GetDlgCtrlID(item), checkWrong, arrowWrong);
  if (checkWrong == 0 && arrowWrong != 0) return "check";
  if (arrowWrong == 0 && checkWrong != 0) return "arrow";
  return "other";
}

// Bitmaps as the program holds them, read from its file; empty when one is missing.
std::vector<Picture> LoadPictures(const wchar_t* program, const std::vector<int>& ids) {
  std::vector<Picture> pictures;
  HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return pictures;
  for (int id : ids) {
    HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(id));
    if (bitmap == nullptr) {
      pictures.clear();
      break;
    }
    pictures.push_back(FromBitmap(bitmap));
    DeleteObject(bitmap);
  }
  FreeLibrary(module);
  return pictures;
}

// The frame the indicator area shows, or -1: every pixel of a frame that is not the key colour must
// be on screen, and none of the key-colour ones may show as the key colour.
int ShownFrame(HWND window, const std::vector<Picture>& frames) {
  RECT outer;
  GetWindowRect(window, &outer);
  const RECT area = {outer.right - 37, outer.top + 4, outer.right - 5, outer.top + 36};
  const Pixels screen = FromScreen(area);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Pixels& frame = frames[f].pixels;
    if (frame.width != 32 || frame.height != 32) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < frame.data.size(); ++i) {
      same = frame.data[i] == kKeyColour ? screen.data[i] != kKeyColour
                                         : screen.data[i] == frame.data[i];
    }
    if (same) return static_cast<int>(f);
  }
  return -1;
}

int Status(const wchar_t* program) {
  HWND window = FindVisible(nullptr);
  if (window == nullptr) {
    std::printf("status-window none\n");
    return 1;
  }
  std::printf("status-window visible\n");
  for (int id : kStatusItems) {
    HWND item = GetDlgItem(window, id);
    const LONG style = item != nullptr ? GetWindowLongW(item, GWL_STYLE) : 0;
    const bool shown = (style & WS_VISIBLE) != 0;
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
      std::printf("item %d %s\n", id, shown ? "shown" : "hidden");
      continue;
    }
    const auto text = item != nullptr ? TextOf(item) : std::nullopt;
    std::printf("item %d %s text=%s\n", id, shown ? "shown" : "hidden",
                text ? OneLine(*text).c_str() : "(no answer)");
  }

  HBITMAP checkBitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kCheckBitmap));
  HBITMAP arrowBitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kArrowBitmap));
  const Picture check = FromBitmap(checkBitmap);
  const Picture arrow = FromBitmap(arrowBitmap);
  DeleteObject(checkBitmap);
  DeleteObject(arrowBitmap);
  for (int id : kBullets) {
    HWND item = GetDlgItem(window, id);
    const bool shown = item != nullptr && (GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) != 0;
    std::printf("bullet %d %s\n", id, shown ? BulletKind(item, check, arrow) : "hidden");
  }

  const std::vector<int> logoIds = {138, 139, 141};
  const std::vector<Picture> logos = LoadPictures(program, logoIds);
  for (int id : {1000, 1001}) {
    std::string matches;
    for (std::size_t i = 0; i < logos.size(); ++i) {
      if (Mismatches(ItemOnScreen(GetDlgItem(window, id)), logos[i], false) == 0) {
        matches += " " + std::to_string(logoIds[i]);
      }
    }
    std::printf("picture %d%s\n", id, matches.empty() ? " none" : matches.c_str());
  }

  const std::vector<Picture> frames =
      LoadPictures(program, std::vector<int>(std::begin(kFrameIds), std::end(kFrameIds)));
  if (frames.size() != 8) {
    std::printf("indicator no-frames\n");
    return 1;
  }
  std::string shown;
  for (int sample = 0; sample < 10; ++sample) {
    if (sample > 0) Sleep(90);
    shown += " " + std::to_string(ShownFrame(window, frames));
  }
  std::printf("indicator%s\n", shown.c_str());
  return 0;
}

// Makes the window the one that gets the keyboard, as a click on it would. Without a window
// manager the X server sends keys to the window under the pointer, so the pointer goes there too.
int Focus(HWND window) {
  if (window == nullptr) return 1;
  RECT area;
  GetWindowRect(window, &area);
  SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  SetForegroundWindow(window);
  for (int tries = 0; tries < 30 && GetForegroundWindow() != window; ++tries) Sleep(100);
  std::printf("foreground %s\n", GetForegroundWindow() == window ? "yes" : "no");
  return GetForegroundWindow() == window ? 0 : 1;
}

std::wstring VersionString(const std::vector<BYTE>& record, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(record.data(), path.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

int Resources(const wchar_t* program) {
  DWORD ignored = 0;
  std::vector<BYTE> record(GetFileVersionInfoSizeW(program, &ignored));
  if (record.empty() ||
      !GetFileVersionInfoW(program, 0, static_cast<DWORD>(record.size()), record.data())) {
    std::printf("version none\n");
  } else {
    for (const wchar_t* name : {L"ProductName", L"CompanyName", L"OriginalFilename"}) {
      std::printf("version %s=%s\n", Utf8(name).c_str(), Utf8(VersionString(record, name)).c_str());
    }
  }
  HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  for (int size : {32, 16}) {
    HANDLE icon = module != nullptr
                      ? LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0)
                      : nullptr;
    ICONINFO info = {};
    BITMAP colour = {};
    if (icon != nullptr && GetIconInfo(static_cast<HICON>(icon), &info)) {
      GetObjectW(info.hbmColor, sizeof(colour), &colour);
      DeleteObject(info.hbmColor);
      DeleteObject(info.hbmMask);
    }
    std::printf("icon 128 %ldx%ld\n", colour.bmWidth, colour.bmHeight);
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
  if (module != nullptr) FreeLibrary(module);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"wait-status" && argc == 3) {
    return WaitFor(nullptr, static_cast<DWORD>(_wtoi(argv[2])), true) ? 0 : 1;
  }
  if ((command == L"wait-box" || command == L"gone-box") && argc == 4) {
    return WaitFor(argv[2], static_cast<DWORD>(_wtoi(argv[3])), command == L"wait-box") ? 0 : 1;
  }
  if (command == L"focus-status" && argc == 2) return Focus(FindVisible(nullptr));
  if (command == L"focus-box" && argc == 3) return Focus(FindVisible(argv[2]));
  if (command == L"status" && argc == 3) return Status(argv[2]);
  if (command == L"resources" && argc == 3) return Resources(argv[2]);
  if (command == L"foreground" && argc == 2) {
    wchar_t caption[512] = {};
    GetWindowTextW(GetForegroundWindow(), caption, 512);
    std::printf("foreground %s\n", OneLine(caption).c_str());
    return 0;
  }
  std::fprintf(stderr, "window-probe: unknown command\n");
  return 2;
}
