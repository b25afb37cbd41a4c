#pragma once
// The simulated machine's hardware, one object per device: the service manager with the QBIOSIO
// driver and its device, the I/O ports with a PC/AT keyboard controller and an embedded
// controller, physical memory, the BIOS's call interface, and the device manager's devices. Every
// action the program takes is appended to the Recorder's events in order ("port.write 0064 AD",
// "service.create QBIOSIO ...", "device.state 2 Mouse disable").

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulated/recorder.h"
#include "simulated/sim_bios_calls.h"
#include "simulated/sim_device_manager.h"
#include "simulated/sim_driver_service.h"
#include "simulated/sim_embedded_controller.h"
#include "simulated/sim_physical_memory.h"
#include "system/bios_wmi.h"
#include "system/devices.h"
#include "system/driver.h"

namespace tarvolin::sys {
class FileSystem;
class SystemFacts;
}  // namespace tarvolin::sys

namespace tarvolin::sim {

struct HardwareDescription {
  QabiDescription qabi;
  EmbeddedControllerDescription embeddedController;
  std::vector<MemoryRegion> physicalMemory;  // unlisted bytes read as 0
  std::vector<DeviceDescription> devices;
  DriverFaults driverFaults;
};

// The final states the dry-run report shows.
struct HardwareState {
  bool driverServiceInstalled = false;
  bool driverServiceRunning = false;
  bool deviceOpen = false;
  bool kbcInputEnabled = true;  // keyboard and auxiliary device both enabled
  std::uint8_t kbcCommandByte = 0x47;
  bool mouseDevicesEnabled = true;  // every device of a mouse class is enabled
  bool powerButtonOverrideBlocked = false;
  bool ene3930UpdateMode = false;
  std::uint32_t smscReloads = 0;
  std::optional<EmbeddedControllerDescription::PendingOutput> kbcOutput;
  bool waitCursorShown = false;
  std::uint32_t flashRequests = 0;  // requests the BIOS judged in its buffer
  bool flashAllowed = false;        // the last of them was allowed
  std::uint32_t wmiConnectionsOpen = 0;
};

class SimHardware {
 public:
  // files, when given, is where the service start looks for the driver file.
  // facts, when given, gives the code page of the BIOS password's bytes (else Windows-1252).
  SimHardware(const HardwareDescription& description, Recorder& recorder,
              sys::FileSystem* files = nullptr, sys::SystemFacts* facts = nullptr);
  ~SimHardware();
  SimHardware(const SimHardware&) = delete;
  SimHardware& operator=(const SimHardware&) = delete;

  sys::DriverServices& drivers();
  sys::DeviceManager& devices();
  sys::BiosWmi& biosWmi();

  // As the machine is after a while: a controller that answers has taken its last byte.
  HardwareState State() const;
  const std::vector<ControlCall>& controlCalls() const;
  std::u16string driverBinaryPath() const;  // of the registered service; empty when none
  std::uint8_t EcRegister(std::uint16_t address) const;  // the KB3930's register file

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tarvolin::sim
