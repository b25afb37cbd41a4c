#include "simulated/sim_embedded_controller.h"

#include <string>

namespace tarvolin::sim {
namespace {

constexpr std::uint16_t kEneCommandRegister = 0xFF10;
constexpr std::uint16_t kEneModeRequest = 0xFF01;
constexpr std::uint16_t kEneModeRegister = 0xFF14;
constexpr std::uint8_t kIndexCommandRegister = 0x82;

constexpr std::uint32_t kSmsc = 0;
constexpr std::uint32_t kEneKb9010 = 1;
constexpr std::uint32_t kEneKb3930 = 2;
constexpr std::uint32_t kRenesas = 3;

}  // namespace

bool SimEmbeddedController::Is(std::uint32_t kind) const {
  return !description_.kind || *description_.kind == kind;
}

bool SimEmbeddedController::SpeaksIndexForm() const {
  return Is(kSmsc);
}

bool SimEmbeddedController::SpeaksEneForm() const {
  return Is(kEneKb9010) || Is(kEneKb3930);
}

bool SimEmbeddedController::TakesKeyboardControllerCommands() const {
  return Is(kSmsc) || Is(kEneKb9010) || Is(kEneKb3930) || Is(kRenesas);
}

// The description is kept by reference and read again at later polls, so it must outlive this
// object.
SimEmbeddedController::SimEmbeddedController(const EmbeddedControllerDescription& description,
                                             Recorder& recorder)
    : description_(description), recorder_(recorder) {
  // Bit 0 comes only from the mode flag: other bits of 41h with update mode off give 40h, and with
  // it on 41h.
  eneRegisters_[kEneModeRegister] = static_cast<std::uint8_t>(
      (description.ene3930OtherModeBits & ~0x01) | (description.ene3930InUpdateMode ? 1 : 0));
}

bool SimEmbeddedController::ene3930UpdateMode() const {
  return (eneRegisters_[kEneModeRegister] & 0x01) != 0;
}

void SimEmbeddedController::Execute(std::uint8_t code) {
  recorder_.Event("ec.command " + Hex(code, 2));
  switch (code) {
    case 0x9D:
      powerButtonOverrideBlocked_ = true;
      break;
    case 0x9C:
      powerButtonOverrideBlocked_ = false;
      break;
    case 0xDC:
      if (Is(kSmsc)) ++smscReloads_;
      break;
    default:
      break;
  }
}

// The code runs inside the read that sees the answer. With answersAtPoll at 2, the first read
// still returns the code, and the second executes it and returns 0.
std::uint8_t SimEmbeddedController::ReadCommandRegister(std::uint8_t& reg, ControllerWait& wait) {
  if (wait.pending && wait.Poll(description_.answersAtPoll)) {
    Execute(reg);
    reg = 0;
  }
  return reg;
}

void SimEmbeddedController::WriteCommandRegister(std::uint8_t& reg, ControllerWait& wait,
                                                 std::uint8_t value) {
  // A write during a wait is dropped and recorded, so the code already in the register is the one
  // that runs.
  if (wait.pending) {
    recorder_.Event("ec.lost " + Hex(value, 2));
    return;
  }
  reg = value;
  // Writing 0 only clears the register; it is no command and starts no wait.
  if (value != 0) wait.Begin();
}

std::uint8_t SimEmbeddedController::ReadEne(std::uint16_t address) {
  std::uint8_t& reg = eneRegisters_[address];
  if (address == kEneCommandRegister) return ReadCommandRegister(reg, eneMailboxWait_);
  if (address == kEneModeRequest && Is(kEneKb3930)) {
    if (updateRequestPending_) {
      ++updateRequestReads_;
      if (description_.ene3930ReadyAfterReads &&
          updateRequestReads_ >= *description_.ene3930ReadyAfterReads) {
        reg = 0x82;
        updateRequestPending_ = false;
      }
    } else if (workingModeWait_.pending && workingModeWait_.Poll(description_.answersAtPoll)) {
      reg = 0;
    }
  }
  return reg;
}

void SimEmbeddedController::WriteEne(std::uint16_t address, std::uint8_t value) {
  std::uint8_t& reg = eneRegisters_[address];
  if (address == kEneCommandRegister) return WriteCommandRegister(reg, eneMailboxWait_, value);
  if (!Is(kEneKb3930)) {
    reg = value;
    return;
  }
  if (address == kEneModeRequest && value == 0x02) {
    updateRequestPending_ = true;
    updateRequestReads_ = 0;
  }
  if (address == kEneModeRegister && (reg & 0x01) != (value & 0x01)) {
    recorder_.Event(std::string("ene3930.mode ") + ((value & 0x01) ? "update" : "working"));
    if ((value & 0x01) == 0) {
      eneRegisters_[kEneModeRequest] = 0x01;  // busy until the controller is back
      workingModeWait_.Begin();
    }
  }
  reg = value;
}

std::uint8_t SimEmbeddedController::ReadIndexed(std::uint8_t index) {
  std::uint8_t& reg = indexRegisters_[index];
  if (index == kIndexCommandRegister) return ReadCommandRegister(reg, indexMailboxWait_);
  return reg;
}

void SimEmbeddedController::WriteIndexed(std::uint8_t index, std::uint8_t value) {
  std::uint8_t& reg = indexRegisters_[index];
  if (index == kIndexCommandRegister) return WriteCommandRegister(reg, indexMailboxWait_, value);
  reg = value;
}

bool SimEmbeddedController::Claims(std::uint16_t port) const {
  switch (port) {
    case 0xA00:
      return SpeaksIndexForm();
    case 0xA01:
      return SpeaksIndexForm() || SpeaksEneForm();
    case 0xA02:
    case 0xA03:
      return SpeaksEneForm();
    default:
      return false;
  }
}

// A01h is the data port of the index form right after its index was written to A00h, and the
// KB3930's address high byte otherwise; the two forms never interleave otherwise.
bool SimEmbeddedController::ReadPort(std::uint16_t port, std::uint8_t& value) {
  const bool afterIndex = indexJustWritten_ || !SpeaksEneForm();
  indexJustWritten_ = false;
  if (!Claims(port)) return false;
  switch (port) {
    case 0xA00:
      value = index_;
      return true;
    case 0xA01:
      value = afterIndex ? ReadIndexed(index_) : eneHigh_;
      return true;
    case 0xA02:
      value = eneLow_;
      return true;
    case 0xA03:
      value = ReadEne(static_cast<std::uint16_t>(eneHigh_ << 8 | eneLow_));
      return true;
    default:
      return false;
  }
}

bool SimEmbeddedController::WritePort(std::uint16_t port, std::uint8_t value) {
  const bool afterIndex = indexJustWritten_ || !SpeaksEneForm();
  indexJustWritten_ = false;
  if (!Claims(port)) return false;
  switch (port) {
    case 0xA00:
      index_ = value;
      indexJustWritten_ = true;
      return true;
    case 0xA01:
      if (afterIndex) {
        WriteIndexed(index_, value);
      } else {
        eneHigh_ = value;
      }
      return true;
    case 0xA02:
      eneLow_ = value;
      return true;
    case 0xA03:
      WriteEne(static_cast<std::uint16_t>(eneHigh_ << 8 | eneLow_), value);
      return true;
    default:
      return false;
  }
}

}  // namespace tarvolin::sim
