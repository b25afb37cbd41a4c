#include "app/update_run.h"

#include <array>

#include "app/bios_authorization.h"
#include "app/report_result.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "app/update_plan.h"
#include "app/verification.h"
#include "flash/bitlocker.h"
#include "flash/flash_command.h"
#include "flash/interference.h"
#include "package/auth_file.h"
#include "package/command_line.h"
#include "package/package.h"
#include "package/preflight.h"
#include "package/signature.h"
#include "platform/io_driver.h"
#include "platform/qabi_client.h"
#include "platform/smbios.h"
#include "resources/string_ids.h"
#include "support/format.h"
#include "support/strings.h"
#include "system/files.h"
#include "system/machine.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

constexpr std::uint64_t kFSegmentBase = 0xF0000;
constexpr std::uint32_t kFSegmentSize = 0x10000;
constexpr std::uint32_t kStyleOkCancelInformation = 0x41;
constexpr std::uint32_t kStyleOkCancelWarning = 0x31;
constexpr std::uint32_t kStyleInformation = 0x40;
constexpr int kIdCancel = 2;

void MarkDone(RunState& runState, sys::StatusItem bullet) {
  runState.system.statusWindow->SetStatusItem(bullet, sys::kBitmapCheck);
}

// The three bytes behind the "DEVEL" marker in the F segment, as 8-bit text.
void ReadPartNumberFromMemory(UpdateContext& context) {
  RunState& runState = context.runState;
  const std::uint64_t address =
      context.ioDriver->FindPhysical(kFSegmentBase, kFSegmentSize, "DEVEL", 1);
  if (address != 0) {
    std::array<std::uint8_t, 10> bytes{};
    // A read that fails leaves the bytes zero: an empty part number.
    static_cast<void>(context.ioDriver->ReadPhysical(address, bytes));
    std::size_t length = 0;
    while (length < 3 && bytes[5 + length] != 0) ++length;
    context.systemInfo.partNumber.Assign(runState.system.facts->WideFromAnsi(
        std::span<const std::uint8_t>(bytes).subspan(5, length)));
  }
  runState.log.Write(u"Part number : %s", context.systemInfo.partNumber.View());
  runState.log.Write(u"Success to Get Part number in F segment");
}

// The machine as SMBIOS, WOW64 and, where the driver is opened, the F segment describe it; the
// plan is made from what this finds. partNumberKnown: the OEM strings gave the part number.
std::optional<ResultCode> IdentifyMachine(UpdateContext& context, bool& partNumberKnown) {
  RunState& runState = context.runState;
  SystemInfo& info = context.systemInfo;
  const bool collected = info.Collect(*runState.smbiosTable, *runState.system.smbios,
                                      *runState.system.facts, runState.log);
  if (!collected && !info.partNumber.Empty()) {
    runState.log.Write(u"Fail to Get System Information");
    return RETURN_FAIL_DEFAULT;
  }
  partNumberKnown = collected;
  runState.log.Write(u"Success to Get System Information");

  context.isWow64 = static_cast<std::uint32_t>(DetectWow64(*runState.system.facts));

  if (OpensIoDriver(runState.packageOptions.updateMethod, info.systemType)) {
    runState.log.Write(u"Start to Init driver");
    context.ioDriver = std::make_unique<IoDriver>(*runState.system.drivers, *runState.system.clock,
                                                  *runState.system.facts, runState.log,
                                                  runState.workFolder.View());
    if (!context.ioDriver->Open()) {
      runState.log.Write(u"Fail to Install I/O Driver");
      return RETURN_FAIL_DEFAULT;
    }
    runState.log.Write(u"Success to Install I/O Driver");
    if (MayBePhoenixLegacy(info.biosVendor) &&
        context.ioDriver->FindPhysical(kFSegmentBase, kFSegmentSize, "Phoenix SecureCore(tm)", 1) !=
            0) {
      info.biosVendor = BIOS_VENDOR_PHOENIX_LEGACY;
      runState.log.Write(u"BIOS vendor : Phoenix Benton2");
    }
  }
  return std::nullopt;
}

// What the plan reads through the driver: the part number the OEM strings did not give (a desktop
// has no driver to read memory with, so its part number stays empty) and the controller's kind.
void SetUpController(UpdateContext& context, const UpdatePlan& plan, bool partNumberKnown) {
  SystemInfo& info = context.systemInfo;
  if (plan.partNumberFromMemory && !partNumberKnown) ReadPartNumberFromMemory(context);
  info.micomVendor = context.runState.packageOptions.micomVendor;
  if (plan.setsMicomKind) {
    // A kind past MICOM_NOT_USE is kept as MICOM_VENDOR_NOT_DEFINED, which no operation uses.
    static_cast<void>(context.ioDriver->SetMicomKind(info.micomVendor, plan.micomIndexPorts));
  }
}

std::optional<ResultCode> Confirm(UpdateContext& context, const UpdatePlan& plan) {
  RunState& runState = context.runState;
  if (!runState.UpdateFlags().Has(FLAG_UNATTENDED)) {
    const std::u16string caption = LoadLocalizedString(
        *runState.system.resources, IDS_CAPTION_WARNING, runState.stringLanguage);
    const std::u16string text = LoadLocalizedString(
        *runState.system.resources, plan.confirmationTextId, runState.stringLanguage);
    runState.log.Write(u"%s %s", caption, text);
    if (MessageBoxFormat(runState.Boxes(), kStyleOkCancelInformation, caption, text) == kIdCancel) {
      return RETURN_FAIL_USER_CANCEL;
    }
  }
  runState.log.Write(u"Success to Notify to User");
  return std::nullopt;
}

// Protection stays on through the flash, so the next start may ask for the recovery key: an
// unattended run stops (nobody may be there with the key), a user decides, and a site that
// manages its keys says so with /BITLOCKER=IGNORE.
std::optional<ResultCode> ProtectionStaysOn(UpdateContext& context) {
  RunState& runState = context.runState;
  context.bitLockerMayAskForKey = true;
  if (runState.deployment.ignoreBitLocker) {
    runState.log.Write(u"BitLocker stays on : ignored by the command line");
    return std::nullopt;
  }
  if (runState.UpdateFlags().Has(FLAG_UNATTENDED)) {
    runState.log.Write(u"BitLocker stays on : the update is not started");
    return RETURN_FAIL_BITLOCKER;
  }
  const std::u16string caption =
      LoadLocalizedString(*runState.system.resources, IDS_CAPTION_WARNING, runState.stringLanguage);
  const std::u16string text =
      LoadLocalizedString(*runState.system.resources, IDS_BITLOCKER_ASK, runState.stringLanguage);
  if (MessageBoxFormat(runState.Boxes(), kStyleOkCancelWarning, caption, text) == kIdCancel) {
    runState.log.Write(u"BitLocker stays on : the user cancelled");
    return RETURN_FAIL_USER_CANCEL;
  }
  runState.log.Write(u"BitLocker stays on : the user went on");
  return std::nullopt;
}

std::optional<ResultCode> CheckBitLocker(UpdateContext& context) {
  RunState& runState = context.runState;
  runState.bitLocker =
      ReadBitLockerForFlash(*runState.system.diskEncryption, *runState.system.facts, runState.log,
                            context.bitLockerToSuspend);
  if (runState.bitLocker.state == BitLockerState::kNotSuspended) return ProtectionStaysOn(context);
  return std::nullopt;
}

std::optional<ResultCode> SuspendBitLocker(UpdateContext& context) {
  RunState& runState = context.runState;
  if (!context.bitLockerToSuspend) return std::nullopt;
  context.bitLockerToSuspend = false;
  runState.bitLocker = SuspendBitLockerForFlash(*runState.system.diskEncryption, runState.log);
  if (runState.bitLocker.state == BitLockerState::kSuspended) {
    context.bitLockerSuspended = true;
    return std::nullopt;
  }
  return ProtectionStaysOn(context);
}

// The switches, for whoever looks for them on the program itself; in English, like the switches.
void ShowSwitchList(RunState& runState) {
  MessageBoxFormat(runState.Boxes(), kStyleInformation, u"BIOS Update : Options",
                   u"/UNATTENDED - no questions, no message boxes\n"
                   u"/SILENT - no status window\n"
                   u"/NOREBOOT - no restart or power-off at the end\n"
                   u"/AUTH=FILE - the BIOS password's settings file\n"
                   u"/BITLOCKER=IGNORE - BitLocker may stay on\n"
                   u"/EXITCODES=MSI - installer exit codes\n"
                   u"/LOG=PATH - also write the log to PATH\n"
                   u"/OPTION - no effect\n"
                   u"/? - this list");
}

void ShowStatusWindow(UpdateContext& context, const UpdatePlan& plan) {
  RunState& runState = context.runState;
  sys::StatusWindow& window = *runState.system.statusWindow;
  if (!runState.UpdateFlags().Has(FLAG_SILENT)) {
    runState.statusWindowVisible = 1;
    window.ShowWindow(sys::kShowCommandShow);
    switch (plan.logo) {
      case VendorLogo::kPhoenix:
        window.SetLogo(sys::kBitmapPhoenixLogo);
        break;
      case VendorLogo::kAmi:
        window.SetLogo(sys::kBitmapAmiLogo);
        break;
      case VendorLogo::kTemplate:
        break;
    }
    window.BringToTop();
    window.Repaint();
  }
  runState.log.Write(u"Success to Create Status Dialog Thread");

  window.SetItemText(sys::kItemCurrentVersion, CurrentVersionText(context.systemInfo));
  window.SetItemText(sys::kItemNewVersion,
                     Format(u": %s", context.biosUpdater.newBios.biosVersion.View()));
  runState.log.Write(u"Success to Get New BIOS File Information");
}

// Blocks the 4-second override for the flash, then records its undo.
std::optional<ResultCode> BlockPowerButtonOverride(UpdateContext& context) {
  if (!context.ioDriver->BlockPowerButtonOverride()) return RETURN_FAIL_DEFAULT;
  context.preparations.Add(
      Preparations::UndoneBy::kRun,
      [&context] { return context.ioDriver->UnblockPowerButtonOverride(); },
      u"Success to UnBlock power button 4s override");
  context.runState.log.Write(u"Success to Block power button 4s override");
  return std::nullopt;
}

std::optional<ResultCode> EnterEne3930UpdateMode(UpdateContext& context) {
  RunState& runState = context.runState;
  if (!context.ioDriver->EnterEne3930UpdateMode()) {
    runState.log.Write(u"Fail to enter update mode with ENE 3930");
    return RETURN_FAIL_DEFAULT;
  }
  context.preparations.Add(
      Preparations::UndoneBy::kRun,
      [&context] { return context.ioDriver->RestoreEne3930WorkingMode(); },
      u"Success to restore working mode with ENE 3930");
  runState.log.Write(u"Success to enter update mode with ENE 3930");
  return std::nullopt;
}

ResultCode Ending(UpdateContext& context, const UpdatePlan& plan) {
  RunState& runState = context.runState;
  // After the flash a controller that stopped answering is only logged: the BIOS is written.
  context.preparations.Undo(Preparations::UndoneBy::kRun, runState.log);
  if (runState.UpdateFlags().Has(FLAG_NOREBOOT)) {
    runState.log.Write(u"RETURN_END_NOREBOOT in AMI/Phoenix NP/AIO/DT BIOS");
    return RETURN_END_NOREBOOT;
  }
  if (plan.reloadsSmscMicom && context.ioDriver->ReloadSmscMicom()) {
    runState.log.Write(u"Success to send SMSC MICOM reload command");
  }
  if (plan.checksAutoOn && !runState.system.facts->IsAutoOnSet()) {
    runState.log.Write(u"RETURN_FAIL_AUTO_ON in Phoenix NP/AIO BIOS");
    return RETURN_FAIL_AUTO_ON;
  }
  runState.log.WriteEntry(plan.successLine);
  return RETURN_END_SUCCESS;
}

}  // namespace

std::u16string CurrentVersionText(const SystemInfo& system) {
  std::u16string text = Format(u": %s", system.biosVersion.View());
  // The prefix holds no dot, so the first one found belongs to the version: "P05XYZ.001" becomes
  // ": P05XYZ".
  const std::size_t dot = text.find(u'.');
  if (dot != std::u16string::npos) text.resize(dot);
  return text;
}

std::optional<ResultCode> CheckVersionAndModel(const SystemInfo& system,
                                               const BiosFileInfo& newBios) {
  const std::u16string_view systemVersion = system.biosVersion.View();
  const std::u16string_view newVersion = newBios.biosVersion.View();
  const auto from = [](std::u16string_view text, std::size_t position) {
    return position < text.size() ? text.substr(position) : std::u16string_view();
  };
  switch (newBios.markerKind) {
    case MARKER_QVLWUP:
      if (systemVersion.empty() || newVersion.empty() || systemVersion[0] != u'P' ||
          newVersion[0] != u'P') {
        return RETURN_FAIL_NOT_PRODUCTION;
      }
      if (CompareUnits(from(systemVersion, 3), from(newVersion, 3), 3) != 0) {
        return RETURN_FAIL_MODEL;
      }
      if (CompareUnits(from(systemVersion, 1), from(newVersion, 1), 2) >= 0) {
        return RETURN_FAIL_BIOS_DATE;
      }
      return std::nullopt;
    case MARKER_QVLFID:
    case MARKER_FID:
    case MARKER_FID4:
    case MARKER_DEVEL:
      if (CompareUnits(system.partNumber.View(), newBios.partNumber.View(), 3) != 0) {
        return RETURN_FAIL_MODEL;
      }
      if (CompareUnits(from(systemVersion, 2), from(newVersion, 2), 2) != 0) {
        return RETURN_FAIL_MODEL;
      }
      if (CompareUnits(systemVersion, newVersion, 4) >= 0) return RETURN_FAIL_BIOS_DATE;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

bool VersionCheckFindsEqual(std::u16string_view installed, std::u16string_view expected) {
  // Six units are compared only when both versions start with "P". "P05XYZ.001" and "P05XYZ.002"
  // are therefore equal, as are "05XY.1" and "05XY.2", where four units count.
  const bool production =
      !installed.empty() && !expected.empty() && installed[0] == u'P' && expected[0] == u'P';
  return CompareUnits(installed, expected, production ? 6 : 4) == 0;
}

bool LockUserInput(UpdateContext& context) {
  SetMouseDevicesEnabled(*context.runState.system.devices, false);
  context.preparations.Add(Preparations::UndoneBy::kReport, [&context] {
    UnlockUserInput(context);
    return true;
  });
  return context.ioDriver->DisableKbcInput();
}

ResultCode RunUpdateSteps(UpdateContext& context) {
  RunState& runState = context.runState;
  const PackageOptions& options = runState.packageOptions;
  sys::StatusWindow& window = *runState.system.statusWindow;

  // The list and nothing else: no check, no package, no record of a run.
  if (AsksForHelp(runState.commandLine.View())) {
    runState.log.Write(u"Command line string : %s", runState.commandLine.View());
    ShowSwitchList(runState);
    context.switchListShown = true;
    return RETURN_FAIL_INVALID_OPTION;
  }

  // Opened once, before anything is read of it: every later read goes through this handle.
  OpenCheckedProgram(*runState.system.files, context.program);

  if (!IsUserAnAdmin(*runState.system.facts)) return RETURN_FAIL_ADMIN;
  runState.log.Write(u"Success to Check Admin Account");

  if (!CheckDiskSpace(*runState.system.facts, context.freeMegabytes, context.requiredMegabytes)) {
    return RETURN_FAIL_DISK_SPACE;
  }
  runState.log.Write(u"Success to Check Disk Free Space");

  runState.log.Write(u"Command line string : %s", runState.commandLine.View());
  context.optionsRead = true;
  if (!ParseCommandLine(runState.commandLine.View(), runState.commandLineTooLong, runState.log,
                        runState.UpdateFlags(), context.authFilePath, runState.deployment)) {
    // A deployment tool still reads the exit code it asked for and collects the log.
    if (!runState.commandLineTooLong) {
      ReadDeploymentSwitches(runState.commandLine.View(), nullptr, runState.deployment);
    }
    return RETURN_FAIL_INVALID_OPTION;
  }
  // Made full now: the folder a relative path names must not depend on where the run stands later.
  if (ResolveAuthFilePath(*runState.system.files, runState.log, runState.startupDirectory.View(),
                          context.authFilePath))
    return RETURN_FAIL_INVALID_OPTION;
  runState.log.Write(u"Command line parameter : %08X", runState.UpdateFlags().bits());

  // Nothing of a package whose signature does not hold may reach the disk, and the bytes checked
  // are the bytes extracted.
  if (const std::optional<ResultCode> signature =
          CheckPackageSignature(*runState.system.trust, *runState.system.digests, runState.log,
                                context.signatureRequired, context.program)) {
    return *signature;
  }
  const int unpacked = ExtractPackage(runState.PackageTarget(), *context.program.file,
                                      context.program.packageEnd, runState.packageOptions);
  if (unpacked != 0) {
    runState.log.Write(u"Unpack error : %s", PackageErrorText(unpacked));
    return RETURN_FAIL_DEFAULT;
  }
  runState.log.Write(u"Success to Extract Files & Get BIOS Option");
  runState.log.Write(u"Enabled option in Packer : %x", options.optionBits.bits());
  runState.log.Write(u"Additional BIOS update option in Packer : %s",
                     options.extraFlashArgs.View());

  bool partNumberKnown = false;
  if (const std::optional<ResultCode> identified = IdentifyMachine(context, partNumberKnown)) {
    return *identified;
  }
  const SystemInfo& info = context.systemInfo;
  const UpdatePlan plan =
      PlanFor(info.biosVendor, info.systemType, options.updateMethod, options.micomVendor);
  SetUpController(context, plan, partNumberKnown);
  BiosUpdater& updater = context.biosUpdater;

  updater.currentSystem = info;
  if (!updater.GetNewBiosFileInfo(runState.workFolder.View())) return RETURN_FAIL_MODEL;

  runState.skipMicomUpdate =
      MicomUpdateRuns(plan.micomUpdate, info.cpuIsAmd == 1, updater.phoenixCoreVersion) ? 0 : 1;
  runState.log.Write(u"MICOM vendor : %s", MicomVendorName(info.micomVendor));
  runState.log.Write(u"Success to Check MICOM Chip Vendor");
  if (runState.skipMicomUpdate != 0) {
    window.ShowStatusItem(sys::kItemMicomBullet, sys::kShowCommandHide);
    window.ShowStatusItem(sys::kItemMicomLabel, sys::kShowCommandHide);
  }

  if (options.optionBits.Has(OPTION_BIOS_PASSWORD)) {
    if (const std::optional<ResultCode> refused = AuthorizeBiosUpdate(context)) return *refused;
  } else if (runState.UpdateFlags().Has(FLAG_AUTH)) {
    return RETURN_FAIL_INVALID_OPTION;
  }

  if (const std::optional<ResultCode> power =
          CheckPowerSource(*runState.system.facts, options.optionBits, info.systemType)) {
    return *power;
  }
  runState.log.Write(u"Success to Check System Power");

  if (const std::optional<ResultCode> refused = Confirm(context, plan)) return *refused;

  // Nothing is written yet: a keyboard controller that does not answer stops the run here.
  if (plan.locksInput && !LockUserInput(context)) return RETURN_FAIL_DEFAULT;
  runState.updateRunning = 1;

  ShowStatusWindow(context, plan);

  if (!options.optionBits.Has(OPTION_FORCE)) {
    if (const std::optional<ResultCode> refused = CheckVersionAndModel(info, updater.newBios)) {
      return *refused;
    }
  }
  MarkDone(runState, sys::kItemExtractionBullet);
  runState.log.Write(u"Success to Check BIOS Version");

  // Before anything is prepared for the flash, so that a run stopped here changes nothing.
  if (const std::optional<ResultCode> stopped = CheckBitLocker(context)) return *stopped;

  if (plan.blocksPowerButton) {
    if (const std::optional<ResultCode> blocked = BlockPowerButtonOverride(context)) {
      return *blocked;
    }
  }

  if (runState.skipMicomUpdate == 0) {
    if (!updater.UpdateMicom(runState.workFolder.View())) {
      runState.log.Write(u"Fail to Update MICOM");
      return RETURN_FAIL_DEFAULT;
    }
    MarkDone(runState, sys::kItemMicomBullet);
    runState.log.Write(u"Success to Update MICOM");
  }

  if (plan.entersEne3930UpdateMode) {
    if (const std::optional<ResultCode> entered = EnterEne3930UpdateMode(context)) {
      return *entered;
    }
  }

  if (const std::optional<ResultCode> stopped = SuspendBitLocker(context)) return *stopped;
  const std::uint32_t toolsBeforeFlash = runState.flashToolsStarted;
  if (const std::optional<ResultCode> failed =
          updater.FlashWith(plan.flashTool, runState.workFolder.View(), context.isWow64)) {
    // Protection stays off only for a restart that follows a flash.
    if (context.bitLockerSuspended && runState.flashToolsStarted == toolsBeforeFlash) {
      ResumeBitLocker(*runState.system.diskEncryption, runState.log);
      context.bitLockerSuspended = false;
    }
    return *failed;
  }
  MarkDone(runState, sys::kItemBiosBullet);
  runState.log.Write(u"Success to Update BIOS");

  return Ending(context, plan);
}

void RunUpdate(UpdateContext& context) {
  const ResultCode result = RunUpdateSteps(context);
  // A run that fails before any flash tool ran leaves the controllers as it found them; after a
  // tool ran they are not touched again. A completed flash had them undone by its ending.
  if (IsFailure(result) && context.runState.flashToolsStarted == 0) {
    context.preparations.Undo(Preparations::UndoneBy::kRun, context.runState.log);
  }
  // Before the report: its end action may restart the machine.
  if (context.optionsRead) RecordRun(context, result);
  ReportResult(context, result);
}

}  // namespace tarvolin
