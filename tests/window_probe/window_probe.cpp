// Reads the program's windows from outside, the way a user sees them: which windows are up, the
// status window's item texts and visibility, which picture each step bullet shows (compared on
// screen with the system's own bitmaps, scaled by the display's scaling), which logo each logo
// item shows and whether it fills the item on the panel's colour, and where the busy ring is and
// which frame it shows. Prints facts,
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

#include <algorithm>
#include <cmath>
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

int Distance(std::uint32_t a, std::uint32_t b) {
  int sum = 0;
  for (int shift : {0, 8, 16}) sum += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
  return sum;
}

// Whether a screen pixel agrees with a reference picture scaled up or down smoothly: each of its
// channels lies within the range the picture has around the pixel it maps to (a blend of the
// neighbours where edges were smoothed), give or take a little.
bool Agrees(std::uint32_t have, const Pixels& reference, int px, int py) {
  for (int shift : {0, 8, 16}) {
    int low = 255, high = 0;
    for (int y = std::max(0, py - 1); y <= std::min(reference.height - 1, py + 1); ++y) {
      for (int x = std::max(0, px - 1); x <= std::min(reference.width - 1, px + 1); ++x) {
        const int channel = int((reference.At(x, y) >> shift) & 0xFF);
        low = std::min(low, channel), high = std::max(high, channel);
      }
    }
    const int channel = int((have >> shift) & 0xFF);
    if (channel < low - 24 || channel > high + 24) return false;
  }
  return true;
}

// The picture with the panel's colour for its key colour (a monochrome one: for its white).
Pixels OnPanel(const Picture& picture, std::uint32_t panel) {
  Pixels pixels = picture.pixels;
  const std::uint32_t background = picture.monochrome ? 0xFFFFFF : kKeyColour;
  for (auto& pixel : pixels.data) {
    if (pixel == background) pixel = panel;
  }
  return pixels;
}

// The share of the screen's pixels that disagree with the picture scaled by dpi / 96 and centred,
// at the best of a few placements.
double ScaledMismatch(const Pixels& screen, const Picture& picture, int dpi, std::uint32_t panel) {
  const Pixels reference = OnPanel(picture, panel);
  const int width = MulDiv(reference.width, dpi, 96), height = MulDiv(reference.height, dpi, 96);
  double best = 1;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int left = (screen.width - width) / 2 + dx, top = (screen.height - height) / 2 + dy;
      int wrong = 0, compared = 0;
      for (int y = std::max(0, top); y < std::min(screen.height, top + height); ++y) {
        for (int x = std::max(0, left); x < std::min(screen.width, left + width); ++x) {
          ++compared;
          wrong += !Agrees(screen.At(x, y), reference, (x - left) * reference.width / width,
                           (y - top) * reference.height / height);
        }
      }
      if (compared > 0) best = std::min(best, double(wrong) / compared);
    }
  }
  return best;
}

// The size of the box around what is not the panel's colour.
SIZE InkSize(const Pixels& pixels, std::uint32_t panel) {
  LONG left = pixels.width, top = pixels.height, right = 0, bottom = 0;
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      if (Distance(pixels.At(x, y), panel) <= 24) continue;
      left = std::min<LONG>(left, x), top = std::min<LONG>(top, y);
      right = std::max<LONG>(right, x + 1), bottom = std::max<LONG>(bottom, y + 1);
    }
  }
  return {std::max<LONG>(0, right - left), std::max<LONG>(0, bottom - top)};
}

const char* BulletKind(HWND item, const Picture& check, const Picture& arrow, int dpi,
                       std::uint32_t panel) {
  const Pixels screen = ItemOnScreen(item);
  if (dpi == 96) {
    // Shown as the system has it: every pixel as it is.
    const int checkWrong = Mismatches(screen, check, true);
    const int arrowWrong = Mismatches(screen, arrow, true);
    std::printf("bullet-mismatch %d check=%d arrow=%d\n", GetDlgCtrlID(item), checkWrong,
                arrowWrong);
    if (checkWrong == 0 && arrowWrong != 0) return "check";
    if (arrowWrong == 0 && checkWrong != 0) return "arrow";
    return "other";
  }
  const double checkWrong = ScaledMismatch(screen, check, dpi, panel);
  const double arrowWrong = ScaledMismatch(screen, arrow, dpi, panel);
  std::printf("bullet-mismatch %d check=%.3f arrow=%.3f\n", GetDlgCtrlID(item), checkWrong,
              arrowWrong);
  const char* kind = "other";
  if (checkWrong <= 0.1 && arrowWrong > 0.25) kind = "check";
  if (arrowWrong <= 0.1 && checkWrong > 0.25) kind = "arrow";
  if (kind[0] == 'o') return kind;
  // A thin mark agrees with a larger one at its centre: its size tells whether it has grown.
  const SIZE have = InkSize(screen, panel);
  const Pixels reference = OnPanel(kind[0] == 'c' ? check : arrow, panel);
  const SIZE ink = InkSize(reference, panel);
  const SIZE want = {std::min<LONG>(screen.width, MulDiv(ink.cx, dpi, 96)),
                     std::min<LONG>(screen.height, MulDiv(ink.cy, dpi, 96))};
  std::printf("bullet-size %d %ldx%ld want %ldx%ld\n", GetDlgCtrlID(item), have.cx, have.cy,
              want.cx, want.cy);
  return std::abs(have.cx - want.cx) <= 2 && std::abs(have.cy - want.cy) <= 2 ? kind : "unscaled";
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

// The dialog's units as the window shows them, in pixels per dialog unit: read from the edges of
// text items, which keep their template rectangles (the version lines span 13 to 224 across, the
// notice's top to the new version's bottom 7 to 88 down).
struct Units {
  double x = 0;
  double y = 0;
};

Units UnitsOf(HWND window) {
  RECT notice, currentLabel, newVersion;
  GetWindowRect(GetDlgItem(window, 1012), &notice);
  GetWindowRect(GetDlgItem(window, 17), &currentLabel);
  GetWindowRect(GetDlgItem(window, 19), &newVersion);
  return {(newVersion.right - currentLabel.left) / 211.0, (newVersion.bottom - notice.top) / 81.0};
}

constexpr std::uint32_t kRingGrey = 0x969696;
constexpr std::uint32_t kRingHighlight = 0xE87010;

// The busy ring as drawn over the window's top-right corner (right of the notice, above the step
// lines): its box in window pixels, whether anything but the panel and the two dot colours shows
// there (the key colour or a blend with it), and the frame whose highlighted dot it shows (from
// the dot's direction seen from the ring's centre; -1 without one).
struct Ring {
  RECT box{};
  int stray = 0;
  int frame = -1;
};

Ring ReadRing(HWND window, const Units& units, std::uint32_t panel) {
  RECT outer;
  GetWindowRect(window, &outer);
  const RECT area = {outer.left + static_cast<LONG>(205 * units.x), outer.top, outer.right,
                     outer.top + static_cast<LONG>(24 * units.y)};
  const Pixels screen = FromScreen(area);
  Ring ring;
  ring.box = {screen.width, screen.height, -1, -1};
  double sumX = 0, sumY = 0;
  int highlighted = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const std::uint32_t pixel = screen.At(x, y);
      if (pixel == panel) continue;
      ring.box.left = std::min<LONG>(ring.box.left, x),
      ring.box.top = std::min<LONG>(ring.box.top, y);
      ring.box.right = std::max<LONG>(ring.box.right, x + 1);
      ring.box.bottom = std::max<LONG>(ring.box.bottom, y + 1);
      if (pixel == kRingHighlight) {
        sumX += x + 0.5, sumY += y + 0.5, ++highlighted;
      } else if (pixel != kRingGrey) {
        ++ring.stray;
      }
    }
  }
  if (ring.box.right < 0) return ring;
  if (highlighted > 0) {
    const double cx = (ring.box.left + ring.box.right) / 2.0;
    const double cy = (ring.box.top + ring.box.bottom) / 2.0;
    // Dot 0 is at the top and the frames run clockwise, y pointing down.
    const double degrees =
        std::atan2(sumX / highlighted - cx, cy - sumY / highlighted) * 180 / 3.14159265358979;
    ring.frame = static_cast<int>(std::lround((degrees < 0 ? degrees + 360 : degrees) / 45)) % 8;
  }
  const LONG dx = area.left - outer.left;
  ring.box = {ring.box.left + dx, ring.box.top, ring.box.right + dx, ring.box.bottom};
  return ring;
}

// The box of a frame's dots in the frame.
RECT DotsBox(const Pixels& frame) {
  RECT box = {frame.width, frame.height, -1, -1};
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.At(x, y) == kKeyColour) continue;
      box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1), box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  }
  return box;
}

// How well a logo item shows picture: the share of the item's pixels that agree with the picture
// (its key colour taken as the panel) scaled to the largest size of its shape that fits the item,
// centred, with the panel around it; and how many pixels of its background (key colour two
// pixels all round in the picture, or outside it) show as anything but the panel.
struct LogoMatch {
  double share = 0;
  int boxed = 0;
};

LogoMatch MatchLogo(const Pixels& screen, const Picture& logo, std::uint32_t panel) {
  const Pixels& picture = logo.pixels;
  const Pixels reference = OnPanel(logo, panel);
  const double scale =
      std::min(double(screen.width) / picture.width, double(screen.height) / picture.height);
  const int width = static_cast<int>(std::lround(picture.width * scale));
  const int height = static_cast<int>(std::lround(picture.height * scale));
  const int left = (screen.width - width) / 2, top = (screen.height - height) / 2;
  auto keyAround = [&](int px, int py) {
    for (int y = std::max(0, py - 2); y <= std::min(picture.height - 1, py + 2); ++y) {
      for (int x = std::max(0, px - 2); x <= std::min(picture.width - 1, px + 2); ++x) {
        if (picture.At(x, y) != kKeyColour) return false;
      }
    }
    return true;
  };
  LogoMatch match;
  int same = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const std::uint32_t have = screen.At(x, y);
      if (x < left || y < top || x >= left + width || y >= top + height) {
        same += Distance(have, panel) <= 12;
        match.boxed += Distance(have, panel) > 12;
        continue;
      }
      const int px = (x - left) * picture.width / width, py = (y - top) * picture.height / height;
      same += Agrees(have, reference, px, py);
      if (keyAround(px, py) && Distance(have, panel) > 12) ++match.boxed;
    }
  }
  match.share = double(same) / (screen.width * screen.height);
  return match;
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

  HDC screenContext = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screenContext, LOGPIXELSY);
  ReleaseDC(nullptr, screenContext);
  RECT outer;
  GetWindowRect(window, &outer);
  const Units units = UnitsOf(window);
  // The panel's colour: the window's top-left corner, where no item is.
  const std::uint32_t panel =
      FromScreen({outer.left + 1, outer.top + 1, outer.left + 2, outer.top + 2}).At(0, 0);
  std::printf("dpi %d\nwindow %ld %ld\nunits %.3f %.3f\npanel %06X\n", dpi,
              outer.right - outer.left, outer.bottom - outer.top, units.x, units.y, panel);

  HBITMAP checkBitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kCheckBitmap));
  HBITMAP arrowBitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(kArrowBitmap));
  const Picture check = FromBitmap(checkBitmap);
  const Picture arrow = FromBitmap(arrowBitmap);
  DeleteObject(checkBitmap);
  DeleteObject(arrowBitmap);
  for (int id : kBullets) {
    HWND item = GetDlgItem(window, id);
    const bool shown = item != nullptr && (GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) != 0;
    std::printf("bullet %d %s\n", id,
                shown ? BulletKind(item, check, arrow, dpi, panel) : "hidden");
  }

  // Each logo item keeps its template rectangle and shows one of the program's logos as large as
  // fits it, on the panel's colour.
  const std::vector<int> logoIds = {138, 139, 141};
  const std::vector<Picture> logos = LoadPictures(program, logoIds);
  const RECT logoItems[] = {{8, 93, 137, 125}, {140, 93, 228, 125}};
  for (int i = 0; i < 2; ++i) {
    const int id = 1000 + i;
    RECT area;
    GetWindowRect(GetDlgItem(window, id), &area);
    const RECT& du = logoItems[i];
    const bool placed = std::abs(area.left - outer.left - du.left * units.x) <= 1.5 &&
                        std::abs(area.top - outer.top - du.top * units.y) <= 1.5 &&
                        std::abs(area.right - area.left - (du.right - du.left) * units.x) <= 1.5 &&
                        std::abs(area.bottom - area.top - (du.bottom - du.top) * units.y) <= 1.5;
    std::printf("logo-item %d %s\nlogo-size %d %ldx%ld\n", id, placed ? "in-place" : "moved", id,
                area.right - area.left, area.bottom - area.top);
    const Pixels screen = FromScreen(area);
    std::string matches;
    for (std::size_t l = 0; l < logos.size(); ++l) {
      const LogoMatch match = MatchLogo(screen, logos[l], panel);
      std::printf("logo-match %d %d share=%.3f boxed=%d\n", id, logoIds[l], match.share,
                  match.boxed);
      if (match.share >= 0.98 && match.boxed == 0) matches += " " + std::to_string(logoIds[l]);
    }
    std::printf("picture %d%s\n", id, matches.empty() ? " none" : matches.c_str());
  }

  const std::vector<Picture> frames =
      LoadPictures(program, std::vector<int>(std::begin(kFrameIds), std::end(kFrameIds)));
  if (frames.size() != 8) {
    std::printf("indicator no-frames\n");
    return 1;
  }
  // At 96 DPI the frames are drawn 37 pixels left of the right edge and 4 below the top.
  const RECT dots = DotsBox(frames[0].pixels);
  const LONG width = outer.right - outer.left;
  std::printf("indicator-at-96 %ld %ld %ld %ld\n", width - 37 + dots.left, 4 + dots.top,
              width - 37 + dots.right, 4 + dots.bottom);
  std::string shown;
  Ring ring;
  for (int sample = 0; sample < 10; ++sample) {
    if (sample > 0) Sleep(90);
    const Ring read = ReadRing(window, units, panel);
    // The report keeps the worst sample among those that show the ring.
    const bool found = read.box.right > read.box.left, kept = ring.box.right > ring.box.left;
    if (sample == 0 || (found && (!kept || read.stray > ring.stray))) ring = read;
    shown += " " + std::to_string(read.stray == 0 ? read.frame : -1);
  }
  std::printf("indicator-box %ld %ld %ld %ld stray=%d\n", ring.box.left, ring.box.top,
              ring.box.right, ring.box.bottom, ring.stray);
  // Its place in dialog units: the left of its dots from the right edge, their top from the top.
  std::printf("indicator-place %.2f %.2f\n", (width - ring.box.left) / units.x,
              ring.box.top / units.y);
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
  // Pixels as they are on screen, whatever the display's scaling.
  SetProcessDPIAware();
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
