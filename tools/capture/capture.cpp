#include "tools/capture/capture.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "flash/interference.h"
#include "support/text.h"
#include "system/devices.h"
#include "system/files.h"

namespace tarvolin::capture {
namespace {

using Json = nlohmann::json;

// Where TEMP points is not taken from the machine: it names the user. The program's own paths
// under it are the same on every machine.
constexpr std::string_view kTempFolder = "C:\\Users\\user\\AppData\\Local\\Temp";

std::vector<CapturedDevice> CaptureMouseDevices(sys::DeviceManager& devices) {
  std::vector<CapturedDevice> captured;
  for (sys::PresentDevice& device : devices.ListPresentDevices()) {
    if (!IsMouseClass(device.setupClass)) continue;
    CapturedDevice entry;
    entry.setupClass = std::move(device.setupClass);
    // A node whose status cannot be read is left alone by the update, as a node that cannot be
    // disabled is.
    if (device.statusRead) {
      entry.problem = device.problem;
      entry.enabled = device.started;
      entry.disableable = IsDeviceDisableable(device);
    }
    captured.push_back(std::move(entry));
  }
  return captured;
}

}  // namespace

CapturedMachine CaptureMachine(const sys::System& system) {
  CapturedMachine machine;
  sys::SystemFacts& facts = *system.facts;
  sys::FileSystem& files = *system.files;
  machine.version = facts.GetVersion();
  machine.wow64 = facts.IsWow64Process();
  machine.uiLanguage = facts.GetUserDefaultUILanguage();
  machine.admin = facts.IsUserAnAdmin();
  const std::optional<std::u16string> temp = files.GetEnvironmentVariable(u"TEMP");
  machine.tempSet = temp.has_value();
  // The update checks the drive of its work folder, which lies under TEMP when it is set.
  const std::u16string previous = files.GetCurrentDirectory();
  const bool moved = temp && files.SetCurrentDirectory(*temp);
  machine.freeDiskBytes = facts.GetFreeDiskBytes();
  if (moved) files.SetCurrentDirectory(previous);
  machine.power = facts.GetPowerStatus();
  machine.smbios = system.smbios->ReadRawTable();
  machine.mouseDevices = CaptureMouseDevices(*system.devices);
  return machine;
}

std::string DescribeMachine(const CapturedMachine& machine, std::string_view tableFile) {
  char text[32];
  Json windows;
  std::snprintf(text, sizeof text, "%u.%u", static_cast<unsigned>(machine.version.major),
                static_cast<unsigned>(machine.version.minor));
  windows["version"] = text;
  windows["wow64"] = machine.wow64 ? Json(*machine.wow64) : Json(nullptr);
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(machine.uiLanguage));
  windows["uiLanguage"] = text;
  windows["admin"] = machine.admin;
  if (machine.tempSet) windows["temp"] = kTempFolder;

  Json description;
  description["windows"] = windows;
  description["disk"] = {
      {"freeBytes", machine.freeDiskBytes ? Json(*machine.freeDiskBytes) : Json(nullptr)}};
  description["power"] = machine.power ? Json{{"acLine", machine.power->acLineStatus},
                                              {"batteryPercent", machine.power->batteryLifePercent}}
                                       : Json(nullptr);
  switch (machine.smbios.availability) {
    case sys::SmbiosAvailability::kTable:
      description["smbiosFile"] = tableFile;
      break;
    case sys::SmbiosAvailability::kUnreachable:
      description["smbios"] = nullptr;
      break;
    case sys::SmbiosAvailability::kNoTable:
      break;  // a described machine without any smbios key answers without a table
  }
  Json devices = Json::array();
  for (const CapturedDevice& device : machine.mouseDevices) {
    devices.push_back({{"class", ToUtf8(device.setupClass)},
                       {"disableable", device.disableable},
                       {"problem", device.problem},
                       {"enabled", device.enabled}});
  }
  description["devices"] = devices;
  return description.dump(2) + "\n";
}

}  // namespace tarvolin::capture
