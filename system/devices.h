#pragma once
// The device manager as the mouse switch asks it of the system: the present devices with their
// setup class and state, the global enable or disable of one of them, and the wait cursor shown
// meanwhile.

#include <cstdint>
#include <string>
#include <vector>

namespace tarvolin::sys {

inline constexpr std::uint32_t kProblemDisabled = 22;          // switched off in the device manager
inline constexpr std::uint32_t kProblemHardwareDisabled = 29;  // switched off in the hardware

struct PresentDevice {
  std::uint32_t id = 0;       // addresses the device in SetDeviceEnabled until the next listing
  std::u16string setupClass;  // "Mouse", "HIDClass", ...; empty when it cannot be read
  bool statusRead = false;    // the node's status was read; the three below come from it
  bool disableable = false;   // the node says it can be disabled
  bool started = false;       // running now
  std::uint32_t problem = 0;  // the device manager's problem number; 0 none
};

class DeviceManager {
 public:
  virtual ~DeviceManager() = default;
  // Every present device of every setup class, in the device manager's order; empty when the
  // list cannot be built.
  virtual std::vector<PresentDevice> ListPresentDevices() = 0;
  // Asks the class installer to enable or disable the device in every hardware profile; false
  // (with the Win32 error) when the request was refused or could not be placed.
  virtual bool SetDeviceEnabled(std::uint32_t id, bool enable, std::uint32_t& error) = 0;
  // Shows the wait cursor and returns the cursor it replaced, for RestoreCursor.
  virtual std::uintptr_t ShowWaitCursor() = 0;
  virtual void RestoreCursor(std::uintptr_t previous) = 0;
};

}  // namespace tarvolin::sys
