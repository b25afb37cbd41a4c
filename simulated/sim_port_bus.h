#pragma once
// The I/O ports as the driver reaches them: the keyboard controller at 60h and 64h, the embedded
// controller at A00h to A03h, and the BIOS call interface, which watches every write. Every access
// is recorded ("port.write 0064 AD"); an unclaimed port reads FFh.

#include <cstdint>

#include "simulated/recorder.h"
#include "simulated/sim_bios_calls.h"
#include "simulated/sim_embedded_controller.h"
#include "simulated/sim_keyboard_controller.h"

namespace tarvolin::sim {

class SimPortBus {
 public:
  SimPortBus(SimKeyboardController& keyboardController, SimEmbeddedController& embeddedController,
             SimBiosCalls& biosCalls, Recorder& recorder)
      : keyboardController_(keyboardController),
        embeddedController_(embeddedController),
        biosCalls_(biosCalls),
        recorder_(recorder) {}

  std::uint8_t Read(std::uint16_t port);
  void Write(std::uint16_t port, std::uint8_t value);

 private:
  SimKeyboardController& keyboardController_;
  SimEmbeddedController& embeddedController_;
  SimBiosCalls& biosCalls_;
  Recorder& recorder_;
};

}  // namespace tarvolin::sim
