#include "flash/interference.h"

#include <array>
#include <string>
#include <vector>

#include "app/process.h"
#include "flash/bios_updater.h"
#include "flash/resident_utilities.h"
#include "support/byte_reader.h"
#include "support/paths.h"
#include "support/text.h"
#include "system/files.h"
#include "system/machine.h"
#include "system/processes.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kMouseClassPrefix = u"mouse";
constexpr std::uint32_t kClassInstallHeaderSize = 8;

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
  if (list.logEntry.empty()) return;
  const std::u16string schtasks = SystemProgram(ports_.facts, u"schtasks.exe");
  const std::u16string taskkill = SystemProgram(ports_.facts, u"taskkill.exe");
  for (const std::u16string_view task : list.tasks) {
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

std::u16string ReadClassName(sys::DeviceInfoSet& set, const sys::DeviceInfo& device) {
  std::vector<std::uint8_t> buffer;
  for (;;) {
    std::uint32_t required = 0;
    std::uint32_t error = 0;
    if (set.GetClassProperty(device, buffer, required, error)) break;
    // A size that does not grow would ask the same forever.
    if (error != sys::error::kInsufficientBuffer || required <= buffer.size()) return {};
    buffer.assign(required, 0);
  }
  const ByteReader reader(buffer);
  std::u16string name;
  for (std::size_t offset = 0;; offset += 2) {
    const std::optional<std::uint16_t> unit = reader.U16(offset);
    if (!unit || *unit == 0) break;
    name.push_back(static_cast<char16_t>(*unit));
  }
  return name;
}

bool IsDeviceDisableable(sys::DeviceManager& devices, const sys::DeviceInfo& device) {
  std::uint32_t status = 0;
  std::uint32_t problem = 0;
  return devices.GetDevNodeStatus(device.devInst, status, problem) == sys::kConfigRetSuccess &&
         (status & sys::kDevNodeDisableable) != 0 && problem != sys::kProblemHardwareDisabled;
}

bool ChangeDeviceState(sys::DeviceManager& devices, sys::DeviceInfoSet& set,
                       const sys::DeviceInfo& device, std::uint32_t state) {
  const std::uintptr_t previous = devices.ShowWaitCursor();
  std::array<std::uint8_t, sys::kPropertyChangeParamsSize> params{};
  PutU32(params, 0, kClassInstallHeaderSize);
  PutU32(params, 4, sys::kDifPropertyChange);
  PutU32(params, 8, state);
  PutU32(params, 12, sys::kDicsFlagGlobal);
  PutU32(params, 16, 0);
  if (!set.SetClassInstallParams(device, params)) {
    devices.RestoreCursor(previous);
    return false;
  }
  set.CallClassInstaller(sys::kDifPropertyChange, device);
  devices.RestoreCursor(previous);
  return true;
}

void SetMouseDevicesEnabled(Process& process, bool enable) {
  sys::DeviceManager& devices = *process.system.devices;
  const std::unique_ptr<sys::DeviceInfoSet> set = devices.GetPresentDevices();
  if (!set) return;
  sys::DeviceInfo device;
  for (std::uint32_t index = 0; set->EnumDevice(index, device); ++index) {
    const std::u16string className = ReadClassName(*set, device);
    if (IsMouseClass(className) && IsDeviceDisableable(devices, device)) {
      ChangeDeviceState(devices, *set, device, enable ? sys::kDicsEnable : sys::kDicsDisable);
    }
  }
}

}  // namespace tarvolin
