#pragma once
// The simulated machine's hardware: the service manager with the QBIOSIO driver and its device,
// the I/O ports with a PC/AT keyboard controller and an embedded controller, physical memory,
// and the device manager's devices. Every action the program takes is appended to the Recorder's
// events in order ("port.write 0064 AD", "service.create QBIOSIO ...", "device.state 2 Mouse
// disable").

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qabi_client.h"
#include "platform/qabi_interface.h"
#include "simulated/recorder.h"
#include "system/bios_wmi.h"
#include "system/devices.h"
#include "system/driver.h"

namespace tarvolin::sys {
class FileSystem;
class SystemFacts;
}  // namespace tarvolin::sys

namespace tarvolin::sim {

struct EmbeddedControllerDescription {
  // Every wait on the controllers (the keyboard controller's input buffer after a byte it was
  // sent, the mailbox command register after a command, FF01h after the working-mode request) is
  // answered at this poll: 1 at once, N at the N-th, nullopt never.
  std::optional<std::uint32_t> answersAtPoll = 1;
  // The KB3930 reads 82h from FF01h at this read after the update-mode request; nullopt never.
  std::optional<std::uint32_t> ene3930ReadyAfterReads = 1;
  bool ene3930InUpdateMode = false;
  std::uint8_t ene3930OtherModeBits = 0;  // FF14h bits besides bit 0, which the host must keep
  struct PendingOutput {
    bool fromMouse = false;
    std::uint8_t byte = 0;
  };
  std::optional<PendingOutput> kbcPendingOutput;  // a byte waiting in the output buffer at start
};

struct MemoryRegion {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
};

struct DeviceDescription {
  std::u16string setupClass;  // "Mouse", "Keyboard", ...; empty: the class cannot be read
  bool disableable = true;
  std::uint32_t problem = 0;  // device-manager problem number, such as 29 hardware-disabled
  bool enabled = true;
};

// Failures the service manager and the device give before they work; each count is used up by
// that many calls.
struct DriverFaults {
  std::uint32_t managerOpenFailures = 0;
  std::uint32_t createFailures = 0;
  std::uint32_t startFailures = 0;
  std::uint32_t deviceOpenFailures = 0;
  std::uint32_t controlFailures = 0;  // control calls refused (a large count: a dead driver)
  bool serviceLeftInstalled = false;  // a QBIOSIO service from an earlier run is registered
};

// The BIOS's call interface and its flash authorization. The BIOS answers function 7Ch (the probe
// and the buffer address) and, when the port at offset 4 of its buffer is written the value at
// offset 6, judges the request in the buffer: byte 9 becomes AAh when the password bytes match.
struct QabiDescription {
  bool wmi = false;                        // the BIOS publishes "WmiAcpiMethod" in "ROOT\WMI"
  std::optional<std::u16string> password;  // none: the BIOS allows the flash without one
  std::uint32_t bufferAddress = 0x000DF000;
  std::array<std::uint8_t, 2> probeAnswer = qabi::kProbeAnswer;
  std::uint16_t bufferPort = 0x00B2;  // what the buffer names for the request
  std::uint8_t bufferPortValue = 0xD4;
  // The port transport: the BIOS answers a call block when its trigger is written there.
  std::optional<QabiPortTransport> ports;
  bool portCallsAnswered = true;
  std::int32_t queryStatus = 0;   // negative: the WMI query fails
  std::int32_t methodStatus = 0;  // negative: the WMI method fails
  bool answersCalls = true;       // false: every call comes back with status 0
  bool answersAddress = true;     // false: the address request comes back with status 0
};

struct HardwareDescription {
  QabiDescription qabi;
  EmbeddedControllerDescription embeddedController;
  std::vector<MemoryRegion> physicalMemory;  // unlisted bytes read as 0
  std::vector<DeviceDescription> devices;
  DriverFaults driverFaults;
};

// A control call as the device received it.
struct ControlCall {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
  std::size_t outputSize = 0;
  bool accepted = false;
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

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarvolin::sim
