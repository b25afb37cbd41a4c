#include "flash/resident_utilities.h"

#include <array>
#include <cstdint>

namespace tarvolin {
namespace {

// Where to set the names: the four arrays below, in the order they are to be stopped; a list may
// grow or shrink. Task names go to schtasks in double quotation marks and must hold none; image
// names go to taskkill as one word and must hold no blank. taskkill ends each image's whole
// process tree, so list only the suite's own programs, never a shared host such as a service host
// or a shell.

constexpr std::array<std::u16string_view, 4> kWindows7Tasks = {
    u"Quorvel Tuneboard Launcher",
    u"Quorvel Tuneboard Battery Manager",
    u"Quorvel Tuneboard Display Manager",
    u"Quorvel Tuneboard Update Agent",
};
constexpr std::array<std::u16string_view, 5> kWindows7Images = {
    u"QvlTuneboardLauncher.exe", u"QvlTuneboardBattery.exe", u"QvlTuneboardDisplay.exe",
    u"QvlTuneboardUpdate.exe",   u"QvlTuneboardTray.exe",
};

constexpr std::array<std::u16string_view, 3> kWindows8Tasks = {
    u"Quorvel Tuneboard Settings",
    u"Quorvel Tuneboard Battery Manager",
    u"Quorvel Tuneboard Update Agent",
};
constexpr std::array<std::u16string_view, 3> kWindows8Images = {
    u"QvlTuneboardSettings.exe",
    u"QvlTuneboardBattery.exe",
    u"QvlTuneboardUpdate.exe",
};

template <std::size_t N>
constexpr bool NoneHolds(const std::array<std::u16string_view, N>& names, char16_t c) {
  for (const std::u16string_view name : names) {
    if (name.empty() || name.find(c) != std::u16string_view::npos) return false;
  }
  return true;
}

static_assert(NoneHolds(kWindows7Tasks, u'"') && NoneHolds(kWindows8Tasks, u'"'),
              "a task name would break out of its quotation marks");
static_assert(NoneHolds(kWindows7Images, u' ') && NoneHolds(kWindows8Images, u' ') &&
                  NoneHolds(kWindows7Images, u'"') && NoneHolds(kWindows8Images, u'"'),
              "an image name would split into several taskkill arguments");

}  // namespace

ResidentUtilityList ResidentUtilitiesFor(std::uint32_t major, std::uint32_t minor) {
  if (major == 6 && minor == 1) {
    return {kWindows7Tasks, kWindows7Images, u"Success to kill Tuneboard in Win7"};
  }
  if (major == 6 && minor == 2) {
    return {kWindows8Tasks, kWindows8Images, u"Success to kill Tuneboard in Win8"};
  }
  return {};
}

}  // namespace tarvolin
