#include "app/report_result.h"

#include "app/process.h"
#include "app/update_context.h"
#include "flash/interference.h"
#include "package/package_options.h"
#include "platform/classification.h"
#include "platform/io_driver.h"
#include "support/strings.h"
#include "support/work_folder.h"
#include "system/machine.h"
#include "system/status_window.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kStyleError = 0x10;
constexpr std::uint32_t kStyleInformation = 0x40;

void ShowMessage(UpdateContext& context, ResultCode code) {
  Process& process = context.process;
  const SystemInfo& info = context.systemInfo;
  const BiosFileInfo& newBios = context.biosUpdater.newBios;
  const auto text = [&process](std::uint32_t id) {
    return LoadLocalizedString(process, id, process.stringLanguage);
  };
  switch (code) {
    case RETURN_END_SUCCESS:
      MessageBoxFormat(process, kStyleInformation, text(39), text(20));
      return;
    case RETURN_FAIL_DISK_SPACE:
      MessageBoxFormat(process, kStyleError, text(41), text(22),
                       static_cast<std::uint32_t>(context.freeMegabytes),
                       static_cast<std::uint32_t>(context.requiredMegabytes));
      return;
    case RETURN_FAIL_MODEL:
      if (info.systemType == SYSTEM_TYPE_DT) {
        MessageBoxFormat(process, kStyleError, text(46), text(21), u"", info.partNumber.View(), u"",
                         newBios.partNumber.View());
      } else if (IsPortableOrAio(info.systemType)) {
        MessageBoxFormat(process, kStyleError, text(46), text(21), info.productName.View(),
                         info.partNumber.View(), newBios.productName.View(),
                         newBios.partNumber.View());
      }
      return;
    case RETURN_FAIL_AC_ADAPTER:
      MessageBoxFormat(process, kStyleError, text(53), text(34));
      return;
    case RETURN_FAIL_BATTERY:
      MessageBoxFormat(process, kStyleError, text(53), text(35));
      return;
    case RETURN_FAIL_AC_AND_BATTERY:
      MessageBoxFormat(process, kStyleError, text(53), text(37));
      return;
    case RETURN_FAIL_INVALID_OPTION:
      MessageBoxFormat(process, kStyleError, text(54), text(25));
      return;
    case RETURN_FAIL_BIOS_DATE:
      MessageBoxFormat(process, kStyleError, text(55), text(36));
      return;
    case RETURN_FAIL_ADMIN:
      MessageBoxFormat(process, kStyleError, text(56), text(6));
      return;
    case RETURN_FAIL_AUTO_ON:
      MessageBoxFormat(process, kStyleError, text(40), text(26));
      return;
    case RETURN_FAIL_NOT_PRODUCTION:
      MessageBoxFormat(process, kStyleError, u"Fail : BIOS version error",
                       u"This is not a production system or BIOS file");
      return;
    case RETURN_FAIL_DEFAULT:
      MessageBoxFormat(process, kStyleError, u"Fail : Default error",
                       u"Application occur some error, please check log file");
      return;
    default:
      return;
  }
}

}  // namespace

void UnlockUserInput(UpdateContext& context) {
  if (context.ioDriver) context.ioDriver->EnableKbcInput();
  SetMouseDevicesEnabled(context.process, true);
}

EndAction EndActionFor(ResultCode code, std::uint32_t systemType, std::uint32_t updateMethod) {
  if (code == RETURN_FAIL_AUTO_ON) return EndAction::kPowerOff;
  if (code != RETURN_END_SUCCESS) return EndAction::kNone;
  // A staged update is carried out by the firmware at the next start.
  if (updateMethod != METHOD_DIRECT) return EndAction::kReboot;
  if (systemType == SYSTEM_TYPE_DT) return EndAction::kReboot;
  if (IsPortableOrAio(systemType)) return EndAction::kPowerOff;
  return EndAction::kNone;
}

void ShutdownSystem(Process& process, std::uint32_t mode) {
  if (process.system.facts->GetVersion().platformId == 2) {
    process.system.shutdown->EnableShutdownPrivilege();
  }
  process.system.shutdown->InitiateShutdown(mode == SHUTDOWN_REBOOT);
}

void ReportResult(UpdateContext& context, ResultCode code) {
  Process& process = context.process;
  sys::StatusWindow& window = *process.system.statusWindow;
  if (context.systemInfo.biosVendor != BIOS_VENDOR_AMI_EFI && context.inputLocked != 0) {
    UnlockUserInput(context);
  }
  process.statusWindowVisible = 0;
  window.ShowWindow(sys::kShowCommandHide);
  window.Repaint();
  CleanWorkFolder(process, process.workFolder.View());
  ShowMessage(context, code);
  switch (EndActionFor(code, context.systemInfo.systemType, process.packageOptions.updateMethod)) {
    case EndAction::kReboot:
      ShutdownSystem(process, SHUTDOWN_REBOOT);
      break;
    case EndAction::kPowerOff:
      ShutdownSystem(process, SHUTDOWN_POWEROFF);
      break;
    case EndAction::kNone:
      break;
  }
  EndRun(context, code);
}

void EndRun(UpdateContext& context, ResultCode code) {
  Process& process = context.process;
  if (context.ioDriver) {
    // A driver that gives physical-memory and port access must not stay loaded after the run.
    context.ioDriver->Close();
    context.ioDriver->Uninstall();
    context.ioDriver.reset();
  }
  process.updateRunning = 0;
  process.system.statusWindow->StopAnimation();
  process.system.statusWindow->PostQuit(code);
}

}  // namespace tarvolin
