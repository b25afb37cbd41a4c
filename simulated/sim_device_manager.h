#pragma once
// The simulated device manager: the machine's devices with their setup class and state, the class
// installer's enable and disable ("device.state 2 Mouse disable"), and the cursor.

#include <cstdint>
#include <string>
#include <vector>

#include "simulated/recorder.h"
#include "system/devices.h"

namespace tarvolin::sim {

struct DeviceDescription {
  std::u16string setupClass;  // "Mouse", "Keyboard", ...; empty: the class cannot be read
  bool disableable = true;
  std::uint32_t problem = 0;  // device-manager problem number, such as 29 hardware-disabled
  bool enabled = true;
};

class SimDeviceManager : public sys::DeviceManager {
 public:
  SimDeviceManager(const std::vector<DeviceDescription>& devices, Recorder& recorder);

  std::vector<sys::PresentDevice> ListPresentDevices() override;
  bool SetDeviceEnabled(std::uint32_t id, bool enable, std::uint32_t& error) override;
  std::uintptr_t ShowWaitCursor() override;
  void RestoreCursor(std::uintptr_t previous) override;

  bool mouseDevicesEnabled() const;  // every device of a mouse class is enabled
  bool waitCursorShown() const;

 private:
  struct Device {
    DeviceDescription description;
    bool enabled = true;
    std::uint32_t problem = 0;
  };

  Recorder& recorder_;
  std::vector<Device> devices_;
  std::uintptr_t cursor_;
};

}  // namespace tarvolin::sim
