#pragma once
// The simulated PC/AT keyboard controller behind ports 60h and 64h: its command byte, its input
// and output buffers, and the vendor commands that reach the embedded controller.

#include <cstdint>
#include <optional>

#include "simulated/recorder.h"
#include "simulated/sim_embedded_controller.h"

namespace tarvolin::sim {

class SimKeyboardController {
 public:
  using Output = EmbeddedControllerDescription::PendingOutput;

  SimKeyboardController(const EmbeddedControllerDescription& description,
                        SimEmbeddedController& embeddedController, Recorder& recorder);

  // False when the port is not one of the controller's.
  bool ReadPort(std::uint16_t port, std::uint8_t& value);
  bool WritePort(std::uint16_t port, std::uint8_t value);

  // Time passes: a controller that answers at all has taken the last byte it was sent.
  void Settle();

  std::uint8_t commandByte() const { return commandByte_; }
  const std::optional<Output>& output() const { return output_; }

 private:
  enum class Expect : std::uint8_t { kNone, kCommandByte, kEcCode, kKeyboardByte, kMouseByte };
  struct Input {
    bool command = false;  // written to 64h; else to 60h
    std::uint8_t value = 0;
  };

  std::uint8_t Status();
  bool Accepts(std::uint16_t port, std::uint8_t value);
  void Send(std::uint16_t port, std::uint8_t value);
  void TakeInput();
  void ExecuteCommand(std::uint8_t command);
  void ExecuteData(std::uint8_t data);
  std::uint8_t ReadData();

  const EmbeddedControllerDescription& description_;
  SimEmbeddedController& embeddedController_;
  Recorder& recorder_;
  std::uint8_t commandByte_ = 0x47;
  std::optional<Output> output_;
  Expect expect_ = Expect::kNone;
  ControllerWait wait_;
  std::optional<Input> input_;  // in the input buffer, not yet taken
};

}  // namespace tarvolin::sim
