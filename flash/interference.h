#pragma once
// Holding off what could disturb a flash: the mouse devices, switched off at the device manager
// while input is locked. (The resident utilities are ended by BiosUpdater::EndResidentUtilities.)

#include <cstdint>
#include <string_view>

#include "system/devices.h"

namespace tarvolin {

// Enables or disables every present device whose setup class begins with "mouse" (any case) and
// that can be disabled. Nothing is reported: a device that cannot be read or changed is passed
// over.
void SetMouseDevicesEnabled(sys::DeviceManager& devices, bool enable);

// Whether the mouse switch handles devices of this setup class.
bool IsMouseClass(std::u16string_view className);

// The node's status was read, says it can be disabled, and it was not switched off in hardware.
bool IsDeviceDisableable(const sys::PresentDevice& device);

// Asks for the device's global enable or disable under the wait cursor; false when refused.
bool ChangeDeviceState(sys::DeviceManager& devices, std::uint32_t id, bool enable);

}  // namespace tarvolin
