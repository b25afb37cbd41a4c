#include "simulated/sim_port_bus.h"

namespace tarvolin::sim {

std::uint8_t SimPortBus::Read(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  // The embedded controller sees every access: its index form depends on the one before.
  if (!embeddedController_.ReadPort(port, value)) keyboardController_.ReadPort(port, value);
  recorder_.Event("port.read " + Hex(port, 4) + " " + Hex(value, 2));
  return value;
}

void SimPortBus::Write(std::uint16_t port, std::uint8_t value) {
  recorder_.Event("port.write " + Hex(port, 4) + " " + Hex(value, 2));
  biosCalls_.PortWritten(port, value);
  if (!embeddedController_.WritePort(port, value)) keyboardController_.WritePort(port, value);
}

}  // namespace tarvolin::sim
