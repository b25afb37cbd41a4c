/*
 * Quiets the machine around a flash in two separate ways. One picks a list of tasks and process
 * images by Windows version and starts a system program once per name to end it. The other walks
 * the present devices, filters them by setup class and status, and asks the device manager to
 * switch each match on or off.
 */
#include "flash/interference.h"

#include <string>

#include "flash/bios_updater.h"
#include "flash/resident_utilities.h"
#include "support/format.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"
#include "system/machine.h"
#include "system/processes.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kMouseClassPrefix = u"mouse";

// Empty when the system folder is unknown: a bare name would be looked up beside the program.
std::u16string SystemProgram(sys::SystemFacts& facts, std::u16string_view name) {
  const std::u16string folder = facts.GetSystemDirectory();
  return folder.empty() ? std::u16string() : PathInFolder(folder, name);
}

void StartHidden(sys::Processes& processes, const std::u16string& program,
                 const std::u16string& parameters) {
  if (program.empty()) return;
  processes.ShellExecute(u"runas", program, parameters, u"C:\\", sys::kShowHide);
}

}  // namespace

void BiosUpdater::EndResidentUtilities() {
  const sys::WindowsVersion version = ports_.facts.GetVersion();
  const ResidentUtilityList list = ResidentUtilitiesFor(version.major, version.minor);
  // An empty log entry marks a version that has no list, so Windows 10.0, for example, leaves here
  // before either program is looked up.
  if (list.logEntry.empty()) return;
  const std::u16string schtasks = SystemProgram(ports_.facts, u"schtasks.exe");
  const std::u16string taskkill = SystemProgram(ports_.facts, u"taskkill.exe");
  for (const std::u16string_view task : list.tasks) {
    // The quotation marks keep a task name with blanks one argument, as in /tn "Quorvel Tuneboard
    // Launcher".
    StartHidden(ports_.tools.processes, schtasks, Format(u" /end /tn \"%s\"", task));
  }
  for (const std::u16string_view image : list.images) {
    StartHidden(ports_.tools.processes, taskkill, Format(u" /f /im %s /t", image));
  }
  ports_.tools.log.WriteEntry(list.logEntry);
}

bool IsMouseClass(std::u16string_view className) {
  return StartsWithIgnoreCase(className, kMouseClassPrefix);
}

bool IsDeviceDisableable(const sys::PresentDevice& device) {
  // Only the hardware-disabled problem code excludes a device, so one that was switched off by
  // software still passes and can be enabled again.
  return device.statusRead && device.disableable && device.problem != sys::kProblemHardwareDisabled;
}

bool ChangeDeviceState(sys::DeviceManager& devices, std::uint32_t id, bool enable) {
  const std::uintptr_t previous = devices.ShowWaitCursor();
  std::uint32_t error = 0;
  const bool changed = devices.SetDeviceEnabled(id, enable, error);
  devices.RestoreCursor(previous);
  return changed;
}

void SetMouseDevicesEnabled(sys::DeviceManager& devices, bool enable) {
  for (const sys::PresentDevice& device : devices.ListPresentDevices()) {
    if (IsMouseClass(device.setupClass) && IsDeviceDisableable(device)) {
      // The result is dropped so that one refused device does not keep the later ones from being
      // switched.
      ChangeDeviceState(devices, device.id, enable);
    }
  }
}

}  // namespace tarvolin
