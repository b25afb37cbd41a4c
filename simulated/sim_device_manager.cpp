/*
 * Keeps a list of devices whose enabled state and problem number change as the program switches
 * them, and a cursor value that is swapped and put back. The list is filled once in the
 * constructor and afterwards neither grows nor shrinks, which is why a device's position can serve
 * as its id.
 */
#include "simulated/sim_device_manager.h"

#include <string>

#include "support/text.h"
#include "system/driver.h"

namespace tarvolin::sim {
namespace {

constexpr std::uint32_t kErrorNotDisableable = 0xE0000231;  // the class installer's refusal

constexpr std::uintptr_t kArrowCursor = 1;
constexpr std::uintptr_t kWaitCursor = 2;

}  // namespace

SimDeviceManager::SimDeviceManager(const std::vector<DeviceDescription>& devices,
                                   Recorder& recorder)
    : recorder_(recorder), cursor_(kArrowCursor) {
  for (const DeviceDescription& device : devices) {
    // The state is copied out of the description, which keeps the device's original values while
    // enabled and problem change.
    devices_.push_back({device, device.enabled, device.problem});
  }
}

std::vector<sys::PresentDevice> SimDeviceManager::ListPresentDevices() {
  std::vector<sys::PresentDevice> listed;
  for (std::size_t index = 0; index < devices_.size(); ++index) {
    const Device& device = devices_[index];
    listed.push_back({.id = static_cast<std::uint32_t>(index),
                      .setupClass = device.description.setupClass,
                      .statusRead = true,
                      .disableable = device.description.disableable,
                      .started = device.enabled,
                      .problem = device.problem});
  }
  return listed;
}

bool SimDeviceManager::SetDeviceEnabled(std::uint32_t id, bool enable, std::uint32_t& error) {
  if (id >= devices_.size()) {
    error = sys::error::kInvalidParameter;
    return false;
  }
  Device& target = devices_[id];
  const std::string event = "device.state " + std::to_string(id) + " " +
                            ToUtf8(target.description.setupClass) +
                            (enable ? " enable" : " disable");
  // Only disabling can be refused; enabling a device that is not disableable goes through. A
  // refusal leaves the state as it was.
  if (!enable && !target.description.disableable) {
    recorder_.Event(event + " refused");
    error = kErrorNotDisableable;
    return false;
  }
  recorder_.Event(event);
  target.enabled = enable;
  // Enabling clears the disabled problem alone and keeps any other number. Disabling overwrites
  // whatever was there, so disabling and then enabling a device ends with problem 0.
  if (enable && target.problem == sys::kProblemDisabled) target.problem = 0;
  if (!enable) target.problem = sys::kProblemDisabled;
  return true;
}

std::uintptr_t SimDeviceManager::ShowWaitCursor() {
  recorder_.Event("cursor.wait");
  const std::uintptr_t previous = cursor_;
  cursor_ = kWaitCursor;
  return previous;
}

void SimDeviceManager::RestoreCursor(std::uintptr_t previous) {
  recorder_.Event("cursor.restore");
  cursor_ = previous;
}

bool SimDeviceManager::mouseDevicesEnabled() const {
  for (const Device& device : devices_) {
    // Matches by prefix in any letter case. A machine without such a device counts as having its
    // mice enabled.
    if (StartsWithIgnoreCase(device.description.setupClass, u"mouse") && !device.enabled) {
      return false;
    }
  }
  return true;
}

bool SimDeviceManager::waitCursorShown() const {
  return cursor_ == kWaitCursor;
}

}  // namespace tarvolin::sim
