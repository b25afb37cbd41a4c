#include "simulated/sim_keyboard_controller.h"

namespace tarvolin::sim {

SimKeyboardController::SimKeyboardController(const EmbeddedControllerDescription& description,
                                             SimEmbeddedController& embeddedController,
                                             Recorder& recorder)
    : description_(description),
      embeddedController_(embeddedController),
      recorder_(recorder),
      output_(description.kbcPendingOutput) {}

bool SimKeyboardController::ReadPort(std::uint16_t port, std::uint8_t& value) {
  if (port == 0x64) {
    value = Status();
  } else if (port == 0x60) {
    value = ReadData();
  } else {
    return false;
  }
  return true;
}

// True means only that the port is the controller's: a lost byte returns true as well.
bool SimKeyboardController::WritePort(std::uint16_t port, std::uint8_t value) {
  if (port != 0x64 && port != 0x60) return false;
  Send(port, value);
  return true;
}

// The controller takes a byte from its input buffer when it answers the wait for it; one that
// never answers never acts on it.
std::uint8_t SimKeyboardController::Status() {
  // Done before the status is built, so the same read can already report a byte the command put
  // out. With command byte 0x47 the flag gives 0x04, and an output byte makes it 0x05 from the
  // keyboard or 0x25 from the mouse.
  if (wait_.pending && wait_.Poll(description_.answersAtPoll)) TakeInput();
  std::uint8_t status = commandByte_ & 0x04;  // the system flag
  if (output_) status |= output_->fromMouse ? 0x21 : 0x01;
  if (wait_.pending) status |= 0x02;
  return status;
}

// A byte sent while the input buffer is still full is lost, as on the real controller.
bool SimKeyboardController::Accepts(std::uint16_t port, std::uint8_t value) {
  if (!wait_.pending) return true;
  recorder_.Event("kbc.lost " + Hex(port, 4) + " " + Hex(value, 2));
  return false;
}

void SimKeyboardController::Send(std::uint16_t port, std::uint8_t value) {
  if (!Accepts(port, value)) return;
  wait_.Begin();
  input_ = Input{port == 0x64, value};
}

void SimKeyboardController::TakeInput() {
  if (!input_) return;
  const Input input = *input_;
  input_.reset();
  if (input.command) {
    ExecuteCommand(input.value);
  } else {
    ExecuteData(input.value);
  }
}

void SimKeyboardController::Settle() {
  // Skips the polls that remain. An answersAtPoll of 0 means no answer ever, so the byte stays
  // pending.
  if (wait_.pending && description_.answersAtPoll) {
    wait_.pending = false;
    TakeInput();
  }
}

void SimKeyboardController::ExecuteCommand(std::uint8_t command) {
  expect_ = Expect::kNone;
  switch (command) {
    case 0xAD:
      commandByte_ |= 0x10;
      break;
    case 0xAE:
      commandByte_ &= ~0x10;
      break;
    case 0xA7:
      commandByte_ |= 0x20;
      break;
    case 0xA8:
      commandByte_ &= ~0x20;
      break;
    case 0x60:
      expect_ = Expect::kCommandByte;
      break;
    case 0x20:
      output_ = Output{false, commandByte_};
      break;
    case 0xB1:
      break;  // the waiting byte stays for the host to read
    case 0xB2:
      break;
    case 0xB3:
      expect_ = Expect::kKeyboardByte;
      break;
    case 0xB4:
      expect_ = Expect::kMouseByte;
      break;
    case 0xBE:
      if (embeddedController_.TakesKeyboardControllerCommands()) {
        expect_ = Expect::kEcCode;
      } else {
        recorder_.Event("kbc.unknown " + Hex(command, 2));
      }
      break;
    default:
      recorder_.Event("kbc.unknown " + Hex(command, 2));
      break;
  }
}

void SimKeyboardController::ExecuteData(std::uint8_t data) {
  // An expectation covers one byte, so it is cleared here; the next data byte goes to the keyboard
  // unless a command asks again.
  const Expect expect = expect_;
  expect_ = Expect::kNone;
  switch (expect) {
    case Expect::kCommandByte:
      commandByte_ = data;
      break;
    case Expect::kEcCode:
      embeddedController_.Execute(data);
      break;
    case Expect::kKeyboardByte:
      output_ = Output{false, data};
      break;
    case Expect::kMouseByte:
      output_ = Output{true, data};
      break;
    case Expect::kNone:
      recorder_.Event("kbc.to-keyboard " + Hex(data, 2));
      break;
  }
}

std::uint8_t SimKeyboardController::ReadData() {
  // An empty buffer reads as 0, just like a real 0 byte; status bit 0x01 tells them apart.
  if (!output_) return 0;
  const std::uint8_t byte = output_->byte;
  output_.reset();
  return byte;
}

}  // namespace tarvolin::sim
