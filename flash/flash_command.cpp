#include "flash/flash_command.h"

#include "flash/tool_launch.h"
#include "support/format.h"

namespace tarvolin {

namespace {

// NaN compares false, so an unreadable core version counts as a newer core.
bool CoreVersionAtMost21(double phoenixCoreVersion) {
  // A version text of "2.1" is read as 21 / 10, the same double as the literal, so a core at
  // exactly 2.1 is on the older side.
  return phoenixCoreVersion <= 2.1;
}

void AppendExtraFlashArgs(std::u16string& line, const PackageOptions& options) {
  // The space is added even without extra arguments, so such a line ends in a blank.
  line += u' ';
  line += options.extraFlashArgs.View();
}

}  // namespace

std::u16string AmiFlashCommandLine(const SystemInfo& currentSystem, const BiosFileInfo& newBios,
                                   const PackageOptions& options, std::uint32_t isWow64) {
  std::u16string line = isWow64 != 0 ? u"afuwinx64 " : u"afuwin ";
  line += newBios.fileName.View();
  if (currentSystem.systemType == SYSTEM_TYPE_DT) {
    line += u" /p /b /n /r";
  } else if (IsPortableOrAio(currentSystem.systemType)) {
    line += u" /p /b /n /e /r";
  }
  if (options.optionBits.Has(OPTION_FORCE)) line += u" /x";
  if (options.updateMethod == METHOD_CAPSULE) {
    line += u" /q /capsule";
  } else if (options.updateMethod == METHOD_EMMC_FOTA) {
    line = Format(u"afuemmc %s /FOTA", newBios.fileName.View());
  }
  AppendExtraFlashArgs(line, options);
  return line;
}

std::u16string QWinFlashCommandLine(const BiosFileInfo& newBios, const PackageOptions& options) {
  std::u16string line = u"QWinFlash ";
  line += newBios.fileName.View();
  line += u" /P /bbl";
  AppendExtraFlashArgs(line, options);
  return line;
}

std::u16string PhoenixEfiFlashCommandLine(const BiosFileInfo& newBios, double phoenixCoreVersion,
                                          const PackageOptions& options, std::uint32_t isWow64) {
  const bool silent = options.flags.Has(FLAG_SILENT);
  std::u16string line;
  if (CoreVersionAtMost21(phoenixCoreVersion)) {
    line = u"WinFlash ";
    line += newBios.fileName.View();
    line += silent ? u" /remote2 /bbl /cvar /sa" : u" /console /bbl /cvar /sa";
  } else {
    line = isWow64 != 0 ? u"QFlash64" : u"QFlash32";
    line += silent ? u" /p /n /s /sa /ips /exit /file " : u" /n /s /sa /ips /exit /file ";
    line += newBios.fileName.View();
  }
  AppendExtraFlashArgs(line, options);
  return line;
}

FlashTool FlashToolFor(BiosVendor biosVendor) {
  switch (biosVendor) {
    case BIOS_VENDOR_AMI_EFI:
      return FlashTool::kAmiAfu;
    case BIOS_VENDOR_PHOENIX_LEGACY:
      return FlashTool::kQWinFlash;
    case BIOS_VENDOR_PHOENIX_EFI:
      return FlashTool::kPhoenixEfi;
    default:
      return FlashTool::kNone;
  }
}

std::optional<std::u16string> BuildFlashCommandLine(const SystemInfo& currentSystem,
                                                    const BiosFileInfo& newBios,
                                                    double phoenixCoreVersion,
                                                    const PackageOptions& options,
                                                    std::uint32_t isWow64) {
  switch (FlashToolFor(currentSystem.biosVendor)) {
    case FlashTool::kAmiAfu:
      return AmiFlashCommandLine(currentSystem, newBios, options, isWow64);
    case FlashTool::kQWinFlash:
      return QWinFlashCommandLine(newBios, options);
    case FlashTool::kPhoenixEfi:
      return PhoenixEfiFlashCommandLine(newBios, phoenixCoreVersion, options, isWow64);
    case FlashTool::kNone:
      break;
  }
  return std::nullopt;
}

std::u16string BuildMicomCommandLine(const BiosFileInfo& newBios) {
  std::u16string line = u"MicoUpd_E ";
  line += newBios.fileName.View();
  return line;
}

MicomUpdate MicomUpdateFor(BiosVendor biosVendor, SystemType systemType, UpdateMethod updateMethod,
                           MicomVendor micomVendor) {
  // A desktop never gets a MICOM update.
  if (systemType == SYSTEM_TYPE_DT || micomVendor != MICOM_VENDOR_ENE_KB9010) {
    return MicomUpdate::kNever;
  }
  if (biosVendor == BIOS_VENDOR_AMI_EFI) return MicomUpdate::kOnAmdProcessor;
  if (biosVendor == BIOS_VENDOR_PHOENIX_EFI && updateMethod == METHOD_DIRECT) {
    return MicomUpdate::kOnCoreAtMost21;
  }
  return MicomUpdate::kNever;
}

bool MicomUpdateRuns(MicomUpdate rule, bool cpuIsAmd, double phoenixCoreVersion) {
  switch (rule) {
    case MicomUpdate::kOnAmdProcessor:
      return cpuIsAmd;
    case MicomUpdate::kOnCoreAtMost21:
      return CoreVersionAtMost21(phoenixCoreVersion);
    case MicomUpdate::kNever:
      break;
  }
  return false;
}

bool MicomUpdateRuns(const SystemInfo& system, UpdateMethod updateMethod,
                     double phoenixCoreVersion) {
  return MicomUpdateRuns(
      MicomUpdateFor(system.biosVendor, system.systemType, updateMethod, system.micomVendor),
      system.cpuIsAmd == 1, phoenixCoreVersion);
}

}  // namespace tarvolin
