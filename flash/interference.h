#pragma once
// Holding off what could disturb a flash: the mouse devices, switched off at the device manager
// while input is locked. (The resident utilities are ended by BiosUpdater::EndResidentUtilities.)

#include <string>
#include <string_view>

#include "system/devices.h"

namespace tarvolin {

class Process;

// Enables or disables every present device whose setup class begins with "mouse" (any case) and
// that can be disabled. Nothing is reported: a device that cannot be read or changed is passed
// over.
void SetMouseDevicesEnabled(Process& process, bool enable);

// Whether the mouse switch handles devices of this setup class.
bool IsMouseClass(std::u16string_view className);

// The device's setup-class name, growing the buffer whenever the device manager asks for more;
// empty when the name cannot be read.
std::u16string ReadClassName(sys::DeviceInfoSet& set, const sys::DeviceInfo& device);

// The node can be disabled and was not switched off in hardware.
bool IsDeviceDisableable(sys::DeviceManager& devices, const sys::DeviceInfo& device);

// Asks the class installer for a global enable or disable (sys::kDicsEnable, sys::kDicsDisable);
// false when the request could not be placed.
bool ChangeDeviceState(sys::DeviceManager& devices, sys::DeviceInfoSet& set,
                       const sys::DeviceInfo& device, std::uint32_t state);

}  // namespace tarvolin
