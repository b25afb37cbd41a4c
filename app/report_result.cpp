#include "app/report_result.h"

#include "app/run_outcome.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "flash/interference.h"
#include "package/package_options.h"
#include "platform/classification.h"
#include "platform/io_driver.h"
#include "resources/string_ids.h"
#include "support/strings.h"
#include "support/work_folder.h"
#include "system/machine.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;
constexpr std::uint32_t kStyleInformation = 0x40;

// A message of the result table: string ids, or fixed English texts shown in every language.
struct ResultMessage {
  ResultCode code;
  std::uint32_t captionId;
  std::u16string_view fixedCaption;
  std::uint32_t textId;
  std::u16string_view fixedText;
  std::uint32_t style;
};

constexpr ResultMessage kResultMessages[] = {
    {RETURN_END_SUCCESS, IDS_CAPTION_COMPLETE, u"", IDS_COMPLETE, u"", kStyleInformation},
    {RETURN_FAIL_DISK_SPACE, IDS_CAPTION_DISK_SPACE, u"", IDS_DISK_SPACE, u"", kStyleError},
    {RETURN_FAIL_MODEL, IDS_CAPTION_MODEL, u"", IDS_MODEL_MISMATCH, u"", kStyleError},
    {RETURN_FAIL_AC_ADAPTER, IDS_CAPTION_POWER, u"", IDS_POWER_AC, u"", kStyleError},
    {RETURN_FAIL_BATTERY, IDS_CAPTION_POWER, u"", IDS_POWER_BATTERY, u"", kStyleError},
    {RETURN_FAIL_AC_AND_BATTERY, IDS_CAPTION_POWER, u"", IDS_POWER_AC_AND_BATTERY, u"",
     kStyleError},
    {RETURN_FAIL_INVALID_OPTION, IDS_CAPTION_INVALID_OPTION, u"", IDS_INVALID_OPTION, u"",
     kStyleError},
    {RETURN_FAIL_BIOS_DATE, IDS_CAPTION_BIOS_DATE, u"", IDS_BIOS_NEWER, u"", kStyleError},
    {RETURN_FAIL_ADMIN, IDS_CAPTION_ADMIN, u"", IDS_NOT_ADMIN, u"", kStyleError},
    {RETURN_FAIL_AUTO_ON, IDS_CAPTION_AUTO_ON, u"", IDS_AUTO_ON, u"", kStyleError},
    {RETURN_FAIL_NOT_PRODUCTION, 0, u"Fail : BIOS version error", 0,
     u"This is not a production system or BIOS file", kStyleError},
    {RETURN_FAIL_DEFAULT, 0, u"Fail : Default error", 0,
     u"Application occur some error, please check log file", kStyleError},
    {RETURN_FAIL_SIGNATURE, IDS_CAPTION_SIGNATURE, u"", IDS_SIGNATURE_DAMAGED, u"", kStyleError},
    {RETURN_FAIL_BITLOCKER, IDS_CAPTION_BITLOCKER, u"", IDS_BITLOCKER_LEFT_ON, u"", kStyleError},
};

void ShowMessage(UpdateContext& context, ResultCode code) {
  RunState& runState = context.runState;
  if (context.switchListShown) return;
  const ResultMessage* message = nullptr;
  for (const ResultMessage& entry : kResultMessages) {
    if (entry.code == code) message = &entry;
  }
  if (message == nullptr) return;  // RETURN_END_NOREBOOT, RETURN_FAIL_USER_CANCEL, others
  const auto load = [&runState](std::uint32_t id, std::u16string_view fixed) {
    return id == 0 ? std::u16string(fixed)
                   : LoadLocalizedString(*runState.system.resources, id, runState.stringLanguage);
  };
  const std::u16string caption = load(message->captionId, message->fixedCaption);
  // A package refused only for want of a trusted signer is not damaged.
  const std::uint32_t textId = code == RETURN_FAIL_SIGNATURE && context.signatureRequired
                                   ? IDS_SIGNATURE_REQUIRED
                                   : message->textId;
  std::u16string text = load(textId, message->fixedText);
  if (code == RETURN_END_SUCCESS && context.bitLockerMayAskForKey) {
    text += u"\n\n" + LoadLocalizedString(*runState.system.resources, IDS_BITLOCKER_RECOVERY_KEY,
                                          runState.stringLanguage);
  }
  const SystemInfo& info = context.systemInfo;
  const BiosFileInfo& newBios = context.biosUpdater.newBios;
  if (code == RETURN_FAIL_DISK_SPACE) {
    MessageBoxFormat(runState.Boxes(), message->style, caption, text,
                     static_cast<std::uint32_t>(context.freeMegabytes),
                     static_cast<std::uint32_t>(context.requiredMegabytes));
  } else if (code == RETURN_FAIL_MODEL && info.systemType == SYSTEM_TYPE_DT) {
    MessageBoxFormat(runState.Boxes(), message->style, caption, text, u"", info.partNumber.View(),
                     u"", newBios.partNumber.View());
  } else if (code == RETURN_FAIL_MODEL && IsPortableOrAio(info.systemType)) {
    MessageBoxFormat(runState.Boxes(), message->style, caption, text, info.productName.View(),
                     info.partNumber.View(), newBios.productName.View(), newBios.partNumber.View());
  } else if (code != RETURN_FAIL_MODEL) {
    MessageBoxFormat(runState.Boxes(), message->style, caption, text);
  }
}

}  // namespace

void UnlockUserInput(UpdateContext& context) {
  // A keyboard controller that does not answer has logged it; the mice come back all the same.
  if (context.ioDriver) static_cast<void>(context.ioDriver->EnableKbcInput());
  SetMouseDevicesEnabled(*context.runState.system.devices, true);
}

// The checks run in order, so the update method outranks the machine type. On a portable, success
// with METHOD_DIRECT powers off, while success with another method reboots. RETURN_FAIL_AUTO_ON is
// the one failure with an action.
EndAction EndActionFor(ResultCode code, SystemType systemType, UpdateMethod updateMethod) {
  if (code == RETURN_FAIL_AUTO_ON) return EndAction::kPowerOff;
  if (code != RETURN_END_SUCCESS) return EndAction::kNone;
  // A staged update is carried out by the firmware at the next start.
  if (updateMethod != METHOD_DIRECT) return EndAction::kReboot;
  if (systemType == SYSTEM_TYPE_DT) return EndAction::kReboot;
  if (IsPortableOrAio(systemType)) return EndAction::kPowerOff;
  return EndAction::kNone;
}

void ShutdownSystem(RunState& runState, std::uint32_t mode) {
  if (runState.system.facts->GetVersion().platformId == 2) {
    runState.system.shutdown->EnableShutdownPrivilege();
  }
  runState.system.shutdown->InitiateShutdown(mode == SHUTDOWN_REBOOT);
}

void ReportResult(UpdateContext& context, ResultCode code) {
  RunState& runState = context.runState;
  sys::StatusWindow& window = *runState.system.statusWindow;
  // Before the message, so that the user can answer its box with the mouse.
  context.preparations.Undo(Preparations::UndoneBy::kReport, runState.log);
  runState.statusWindowVisible = 0;
  window.ShowWindow(sys::kShowCommandHide);
  window.Repaint();
  CleanWorkFolder(*runState.system.files, runState.workFolder.View());
  ShowMessage(context, code);
  const EndAction endAction =
      EndActionFor(code, context.systemInfo.systemType, runState.packageOptions.updateMethod);
  const std::uint32_t exitCode = CloseRun(runState, code, endAction);
  switch (endAction) {
    case EndAction::kReboot:
      ShutdownSystem(runState, SHUTDOWN_REBOOT);
      break;
    case EndAction::kPowerOff:
      ShutdownSystem(runState, SHUTDOWN_POWEROFF);
      break;
    case EndAction::kNone:
      break;
  }
  EndRun(context, exitCode);
}

void EndRun(UpdateContext& context, std::uint32_t exitCode) {
  RunState& runState = context.runState;
  if (context.ioDriver) {
    // A driver that gives physical-memory and port access must not stay loaded after the run.
    context.ioDriver->Close();
    static_cast<void>(context.ioDriver->Uninstall());
    context.ioDriver.reset();
  }
  // Once more: the system keeps a loaded driver's file from being deleted.
  ReleaseWorkFolder(*runState.system.files, runState.WorkFolderParts());
  runState.updateRunning = 0;
  runState.system.statusWindow->StopAnimation();
  runState.system.statusWindow->PostQuit(exitCode);
}

}  // namespace tarvolin
