#pragma once
// The simulated embedded controller: its command codes (from the keyboard controller or a
// mailbox), the KB3930's register file behind ports A01h to A03h, and the index form's registers
// behind A00h and A01h.

#include <array>
#include <cstdint>
#include <optional>

#include "simulated/recorder.h"

namespace tarvolin::sim {

struct EmbeddedControllerDescription {
  // The controller's kind, a MicomVendor value: it then answers only its own protocol, as the
  // hardware does (SMSC: the index ports A00h and A01h; ENE KB9010 and KB3930: the ENE ports A01h
  // to A03h, and only the KB3930 its update mode; Renesas: only commands through the keyboard
  // controller; none: no controller, and the keyboard controller knows no controller command).
  // nullopt: not described, and the controller answers every protocol.
  std::optional<std::uint32_t> kind;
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

// Counts the polls of one wait on a controller and says when the controller answers it.
struct ControllerWait {
  bool pending = false;
  std::uint32_t polls = 0;

  void Begin() {
    pending = true;
    polls = 0;
  }
  // One poll; true when this poll sees the answer.
  bool Poll(const std::optional<std::uint32_t>& answerAt) {
    if (!pending) return true;
    ++polls;
    if (answerAt && polls >= *answerAt) pending = false;
    return !pending;
  }
};

class SimEmbeddedController {
 public:
  SimEmbeddedController(const EmbeddedControllerDescription& description, Recorder& recorder);

  // Carries out a command code.
  void Execute(std::uint8_t code);

  // Every port access passes here; false when the port is not one of the controller's.
  bool ReadPort(std::uint16_t port, std::uint8_t& value);
  bool WritePort(std::uint16_t port, std::uint8_t value);

  // Whether the keyboard controller hands controller commands (BEh) on to this controller.
  bool TakesKeyboardControllerCommands() const;

  bool powerButtonOverrideBlocked() const { return powerButtonOverrideBlocked_; }
  std::uint32_t smscReloads() const { return smscReloads_; }
  bool ene3930UpdateMode() const;
  std::uint8_t EneRegister(std::uint16_t address) const { return eneRegisters_[address]; }

 private:
  std::uint8_t ReadCommandRegister(std::uint8_t& reg, ControllerWait& wait);
  void WriteCommandRegister(std::uint8_t& reg, ControllerWait& wait, std::uint8_t value);
  std::uint8_t ReadEne(std::uint16_t address);
  void WriteEne(std::uint16_t address, std::uint8_t value);
  bool Claims(std::uint16_t port) const;  // a port of this controller's protocol
  bool SpeaksIndexForm() const;
  bool SpeaksEneForm() const;
  bool Is(std::uint32_t kind) const;
  std::uint8_t ReadIndexed(std::uint8_t index);
  void WriteIndexed(std::uint8_t index, std::uint8_t value);

  const EmbeddedControllerDescription& description_;
  Recorder& recorder_;
  std::array<std::uint8_t, 0x10000> eneRegisters_{};
  std::array<std::uint8_t, 0x100> indexRegisters_{};
  std::uint8_t eneHigh_ = 0;
  std::uint8_t eneLow_ = 0;
  std::uint8_t index_ = 0;
  bool indexJustWritten_ = false;
  ControllerWait eneMailboxWait_;
  ControllerWait indexMailboxWait_;
  ControllerWait workingModeWait_;
  bool updateRequestPending_ = false;
  std::uint32_t updateRequestReads_ = 0;
  bool powerButtonOverrideBlocked_ = false;
  std::uint32_t smscReloads_ = 0;
};

}  // namespace tarvolin::sim
