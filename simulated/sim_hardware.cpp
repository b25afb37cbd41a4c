/*
 * Wires the simulated devices together and reads their state back for the report. The drivers are
 * given the port bus, and the bus is given both controllers and the BIOS calls, so a device keeps
 * one state however it is reached. The accessors hand out the live objects; State alone first lets
 * the keyboard controller finish its last byte.
 */
#include "simulated/sim_hardware.h"

#include "simulated/sim_keyboard_controller.h"
#include "simulated/sim_port_bus.h"

namespace tarvolin::sim {

// Members are constructed in the order declared here and take references to earlier ones, so each
// must stay below what it is given: ports after biosCalls, drivers after ports. The keyboard
// controller keeps a reference into this copy of the description.
struct SimHardware::Parts {
  Parts(const HardwareDescription& description_, Recorder& recorder, sys::FileSystem* files,
        sys::SystemFacts* facts)
      : description(description_),
        memory(description.physicalMemory),
        embeddedController(description.embeddedController, recorder),
        keyboardController(description.embeddedController, embeddedController, recorder),
        biosCalls(description.qabi, memory, recorder, facts),
        ports(keyboardController, embeddedController, biosCalls, recorder),
        drivers(description.driverFaults, ports, memory, recorder, files),
        devices(description.devices, recorder) {}

  const HardwareDescription description;
  SimPhysicalMemory memory;
  SimEmbeddedController embeddedController;
  SimKeyboardController keyboardController;
  SimBiosCalls biosCalls;
  SimPortBus ports;
  SimDriverServices drivers;
  SimDeviceManager devices;
};

SimHardware::SimHardware(const HardwareDescription& description, Recorder& recorder,
                         sys::FileSystem* files, sys::SystemFacts* facts)
    : parts_(std::make_unique<Parts>(description, recorder, files, facts)) {}

SimHardware::~SimHardware() = default;

sys::DriverServices& SimHardware::drivers() {
  return parts_->drivers;
}
sys::DeviceManager& SimHardware::devices() {
  return parts_->devices;
}
sys::BiosWmi& SimHardware::biosWmi() {
  return parts_->biosCalls.wmi();
}

HardwareState SimHardware::State() const {
  // Comes before the reads because a waiting byte may still change the command byte, the output or
  // the embedded controller.
  parts_->keyboardController.Settle();
  const Parts& parts = *parts_;
  HardwareState state;
  state.driverServiceInstalled = parts.drivers.serviceInstalled();
  state.driverServiceRunning = parts.drivers.serviceRunning();
  state.deviceOpen = parts.drivers.deviceOpen();
  // With 0x47 the mask below leaves 0x03, input enabled; after command 0xAD the byte is 0x57,
  // which leaves 0x13, input disabled.
  state.kbcCommandByte = parts.keyboardController.commandByte();
  // Both clocks on and both interrupts on: a clock on without its interrupt still loses input.
  state.kbcInputEnabled = (state.kbcCommandByte & 0x33) == 0x03;
  state.mouseDevicesEnabled = parts.devices.mouseDevicesEnabled();
  state.powerButtonOverrideBlocked = parts.embeddedController.powerButtonOverrideBlocked();
  state.ene3930UpdateMode = parts.embeddedController.ene3930UpdateMode();
  state.smscReloads = parts.embeddedController.smscReloads();
  state.kbcOutput = parts.keyboardController.output();
  state.waitCursorShown = parts.devices.waitCursorShown();
  state.flashRequests = parts.biosCalls.flashRequests();
  state.flashAllowed = parts.biosCalls.flashAllowed();
  state.wmiConnectionsOpen = parts.biosCalls.wmiConnectionsOpen();
  return state;
}

const std::vector<ControlCall>& SimHardware::controlCalls() const {
  return parts_->drivers.controlCalls();
}

std::u16string SimHardware::driverBinaryPath() const {
  return parts_->drivers.binaryPath();
}

// Does not settle first, so a code byte still waiting in the keyboard controller has not acted
// yet.
std::uint8_t SimHardware::EcRegister(std::uint16_t address) const {
  return parts_->embeddedController.EneRegister(address);
}

}  // namespace tarvolin::sim
