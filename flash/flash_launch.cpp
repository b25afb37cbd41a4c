#include "flash/bios_updater.h"
#include "flash/tool_launch.h"
#include "support/log.h"
#include "support/paths.h"
#include "system/files.h"

namespace tarvolin {

namespace {

// The failure text also serves FlashBios for a vendor without a tool, which then logs the code as
// "32" in hexadecimal.
constexpr ToolLogTexts kFlashLogTexts{u"Bios command : %s", u"Vendor update process fail %x"};
constexpr std::uint32_t kErrorNotSupported = 0x32;

struct Rename {
  const char16_t* from64;
  const char16_t* from32;
  const char16_t* to;
};

constexpr Rename kQWinFlashFiles[] = {
    {u"QWinFlash_64.exe", u"QWinFlash_32.exe", u"QWinFlash.exe"},
    {u"PhlashNT_64.sys", u"PhlashNT_32.sys", u"PhlashNT.sys"},
    {u"PhlashLc_64.dll", u"PhlashLc_32.dll", u"PhlashLc.dll"},
    {u"PHLASH_64.INI", u"PHLASH_32.INI", u"PHLASH.INI"},
};

std::optional<ResultCode> LaunchFlashTool(const BiosUpdaterPorts& ports,
                                          std::u16string_view workFolder,
                                          std::u16string_view commandLine) {
  if (RunTool(ports.tools, ports.packageOptions.flags, workFolder, commandLine, kFlashLogTexts)) {
    return std::nullopt;
  }
  return RETURN_FAIL_DEFAULT;
}

}  // namespace

std::optional<ResultCode> BiosUpdater::FlashBios(std::u16string_view workFolder,
                                                 std::uint32_t isWow64) {
  return FlashWith(FlashToolFor(currentSystem.biosVendor), workFolder, isWow64);
}

std::optional<ResultCode> BiosUpdater::FlashWith(FlashTool tool, std::u16string_view workFolder,
                                                 std::uint32_t isWow64) {
  switch (tool) {
    case FlashTool::kQWinFlash:
      return RunQWinFlash(workFolder, isWow64);
    case FlashTool::kPhoenixEfi:
      return RunPhoenixEfiFlash(workFolder, isWow64);
    case FlashTool::kAmiAfu:
      return RunAmiFlash(workFolder, isWow64);
    case FlashTool::kNone:
      break;
  }
  // No tool flashes this kind of BIOS: a launch that could not be made, never a success.
  ports_.tools.log.Write(kFlashLogTexts.failure, kErrorNotSupported);
  return RETURN_FAIL_DEFAULT;
}

std::optional<ResultCode> BiosUpdater::RunAmiFlash(std::u16string_view workFolder,
                                                   std::uint32_t isWow64) {
  return LaunchFlashTool(
      ports_, workFolder,
      AmiFlashCommandLine(currentSystem, newBios, ports_.packageOptions, isWow64));
}

std::optional<ResultCode> BiosUpdater::RunQWinFlash(std::u16string_view workFolder,
                                                    std::uint32_t isWow64) {
  // A rename that fails (source missing, target already there) leaves the files as they are.
  sys::FileSystem& files = ports_.tools.files;
  for (const Rename& rename : kQWinFlashFiles) {
    const std::u16string from =
        PathInFolder(workFolder, isWow64 != 0 ? rename.from64 : rename.from32);
    files.MoveFile(from, PathInFolder(workFolder, rename.to));
  }
  return LaunchFlashTool(ports_, workFolder, QWinFlashCommandLine(newBios, ports_.packageOptions));
}

std::optional<ResultCode> BiosUpdater::RunPhoenixEfiFlash(std::u16string_view workFolder,
                                                          std::uint32_t isWow64) {
  EndResidentUtilities();
  return LaunchFlashTool(
      ports_, workFolder,
      PhoenixEfiFlashCommandLine(newBios, phoenixCoreVersion, ports_.packageOptions, isWow64));
}

}  // namespace tarvolin
