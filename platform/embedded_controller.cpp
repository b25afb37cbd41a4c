// The embedded-controller and keyboard-controller operations of IoDriver, built only on its
// one-byte port access.

#include "platform/io_driver.h"
#include "support/log.h"
#include "system/machine.h"

namespace tarvolin {
namespace {

constexpr std::uint16_t kKbcStatusPort = 0x64;  // status when read, command when written
constexpr std::uint16_t kKbcDataPort = 0x60;
// Status bits: a byte waits for the host, the host's last byte is not yet taken, and the waiting
// byte came from the auxiliary device.
constexpr std::uint8_t kStatusOutputFull = 0x01;
constexpr std::uint8_t kStatusInputFull = 0x02;
constexpr std::uint8_t kStatusAuxiliaryOutput = 0x20;

constexpr std::uint16_t kEcIndexBase = 0xA00;
// Fixed ports, so the ENE 3930 mode change does not depend on the base chosen in SetMicomKind.
constexpr std::uint16_t kEneHighPort = 0xA01;
constexpr std::uint16_t kEneLowPort = 0xA02;
constexpr std::uint16_t kEneDataPort = 0xA03;

constexpr std::uint16_t kEneCommandRegister = 0xFF10;
constexpr std::uint16_t kEneFirstParameter = 0xF480;
constexpr std::uint16_t kIndexCommandRegister = 0x82;
constexpr std::uint16_t kIndexFirstParameter = 0x84;
// These are block bytes 2 to 15; byte 0 is the command and byte 1 is not sent.
constexpr std::size_t kMailboxParameters = 14;

constexpr std::uint16_t kEneModeRegister = 0xFF14;  // bit 0: update mode
constexpr std::uint16_t kEneModeRequest = 0xFF01;
constexpr std::uint8_t kEneRequestUpdateMode = 0x02;
constexpr std::uint8_t kEneUpdateModeReady = 0x82;
constexpr std::uint32_t kEneRequestSettleMilliseconds = 50;
constexpr std::uint32_t kEneReadyReadInterval = 500;
constexpr int kEneReadyReads = 10;

constexpr std::uint8_t kKbcFetchOutput = 0xB1;
constexpr std::uint8_t kKbcNothingToGiveBack = 0xB2;
constexpr std::uint8_t kKbcGiveBackKeyboard = 0xB3;
constexpr std::uint8_t kKbcGiveBackAuxiliary = 0xB4;
constexpr std::uint8_t kKbcEcCommand = 0xBE;
constexpr std::uint8_t kKbcDisableKeyboard = 0xAD;
constexpr std::uint8_t kKbcDisableAuxiliary = 0xA7;
constexpr std::uint8_t kKbcEnableKeyboard = 0xAE;
constexpr std::uint8_t kKbcEnableAuxiliary = 0xA8;
constexpr std::uint8_t kKbcWriteCommandByte = 0x60;
// In the i8042 command byte, 74h sets both device-disable bits and clears both interrupt bits; 47h
// does the reverse. Bits 2 and 6 are set in both.
constexpr std::uint8_t kCommandByteLocked = 0x74;
constexpr std::uint8_t kCommandByteUnlocked = 0x47;

constexpr std::uint8_t kEcBlockPowerButtonOverride = 0x9D;
constexpr std::uint8_t kEcUnblockPowerButtonOverride = 0x9C;
constexpr std::uint8_t kEcReloadSmscMicom = 0xDC;

// Bounds of the polls, in the range the Linux i8042 and ACPI EC drivers allow the same
// controllers: a keyboard controller that keeps its input buffer full for half a second is hung,
// an EC gets a second to finish a command, and the KB3930 a few seconds to change its mode.
constexpr std::uint32_t kKbcInputLimitMilliseconds = 500;
constexpr std::uint32_t kEcCommandLimitMilliseconds = 1000;
constexpr std::uint32_t kEneModeChangeLimitMilliseconds = 3000;
constexpr std::uint32_t kPollStepMilliseconds = 1;

}  // namespace

bool IoDriver::SetMicomKind(MicomVendor kind, bool useIndexPorts) {
  if (kind <= MICOM_VENDOR_ENE_KB3930) {
    micomKind_ = kind;
    ecPortBase_ = useIndexPorts ? kEcIndexBase : 0;
    return true;
  }
  if (kind <= MICOM_NOT_USE) {
    micomKind_ = kind;
    return true;
  }
  micomKind_ = MICOM_VENDOR_NOT_DEFINED;
  return false;
}

// Reads before it looks at the clock, so even a limit of 0 allows one read. A failed read ends the
// poll at once, because the port call has already used up its own bound. last is written only on
// success. For the input buffer, mask 02h with expected 0 accepts status 1Dh and keeps waiting on
// 1Fh.
template <typename Read>
bool IoDriver::PollUntil(Read read, std::uint8_t mask, std::uint8_t expected,
                         std::uint32_t limitMilliseconds, std::uint8_t* last) {
  sys::Clock& clock = clock_;
  const std::uint64_t start = clock.MonotonicMilliseconds();
  for (;;) {
    const std::optional<std::uint8_t> value = read();
    if (!value) return false;
    if ((*value & mask) == expected) {
      if (last) *last = *value;
      return true;
    }
    if (clock.MonotonicMilliseconds() - start >= limitMilliseconds) return false;
    clock.Sleep(kPollStepMilliseconds);
  }
}

// Hands back the very status that ended the wait, so SaveKbcOutput can judge the output bits
// without a second read.
bool IoDriver::WaitInputBuffer(std::uint8_t* lastStatus) {
  return PollUntil([this] { return TryReadPort(kKbcStatusPort); }, kStatusInputFull, 0,
                   kKbcInputLimitMilliseconds, lastStatus);
}

// A byte written while the input buffer is full could be lost, so this and KbcData both wait
// first.
bool IoDriver::KbcCommand(std::uint8_t command) {
  return WaitInputBuffer() && TryWritePort(kKbcStatusPort, command);
}

bool IoDriver::KbcData(std::uint8_t data) {
  return WaitInputBuffer() && TryWritePort(kKbcDataPort, data);
}

// Both address halves must be set before the data port is used: for FF14h, FFh goes to A01h and
// 14h to A02h, then A03h gives the register.
std::optional<std::uint8_t> IoDriver::ReadEneRegister(std::uint16_t address) {
  if (!TryWritePort(kEneHighPort, static_cast<std::uint8_t>(address >> 8)) ||
      !TryWritePort(kEneLowPort, static_cast<std::uint8_t>(address))) {
    return std::nullopt;
  }
  return TryReadPort(kEneDataPort);
}

// The chain stops at the first failed write, so the value is not sent to a half-set address.
bool IoDriver::WriteEneRegister(std::uint16_t address, std::uint8_t value) {
  return TryWritePort(kEneHighPort, static_cast<std::uint8_t>(address >> 8)) &&
         TryWritePort(kEneLowPort, static_cast<std::uint8_t>(address)) &&
         TryWritePort(kEneDataPort, value);
}

std::optional<std::uint8_t> IoDriver::ReadEcRegister(std::uint16_t address) {
  if (micomKind_ == MICOM_VENDOR_ENE_KB9010 || micomKind_ == MICOM_VENDOR_ENE_KB3930) {
    if (!TryWritePort(static_cast<std::uint16_t>(ecPortBase_ + 1),
                      static_cast<std::uint8_t>(address >> 8)) ||
        !TryWritePort(static_cast<std::uint16_t>(ecPortBase_ + 2),
                      static_cast<std::uint8_t>(address))) {
      return std::nullopt;
    }
    return TryReadPort(static_cast<std::uint16_t>(ecPortBase_ + 3));
  }
  if (!TryWritePort(ecPortBase_, static_cast<std::uint8_t>(address))) return std::nullopt;
  return TryReadPort(static_cast<std::uint16_t>(ecPortBase_ + 1));
}

bool IoDriver::WriteEcRegister(std::uint16_t address, std::uint8_t value) {
  if (micomKind_ == MICOM_VENDOR_ENE_KB9010 || micomKind_ == MICOM_VENDOR_ENE_KB3930) {
    return TryWritePort(static_cast<std::uint16_t>(ecPortBase_ + 1),
                        static_cast<std::uint8_t>(address >> 8)) &&
           TryWritePort(static_cast<std::uint16_t>(ecPortBase_ + 2),
                        static_cast<std::uint8_t>(address)) &&
           TryWritePort(static_cast<std::uint16_t>(ecPortBase_ + 3), value);
  }
  return TryWritePort(ecPortBase_, static_cast<std::uint8_t>(address)) &&
         TryWritePort(static_cast<std::uint16_t>(ecPortBase_ + 1), value);
}

bool IoDriver::WaitEcCommandClear(std::uint16_t commandRegister) {
  return PollUntil([this, commandRegister] { return ReadEcRegister(commandRegister); }, 0xFF, 0,
                   kEcCommandLimitMilliseconds);
}

bool IoDriver::SendMailboxCommand(Mailbox& block) {
  const bool ene = micomKind_ == MICOM_VENDOR_ENE_KB9010 || micomKind_ == MICOM_VENDOR_ENE_KB3930;
  const std::uint16_t command = ene ? kEneCommandRegister : kIndexCommandRegister;
  const std::uint16_t first = ene ? kEneFirstParameter : kIndexFirstParameter;
  if (!WaitEcCommandClear(command)) return false;
  for (std::size_t i = 0; i < kMailboxParameters; ++i) {
    if (!WriteEcRegister(static_cast<std::uint16_t>(first + i), block[2 + i])) return false;
  }
  if (!WriteEcRegister(command, block[0])) return false;
  if (!WaitEcCommandClear(command)) return false;
  for (std::size_t i = 0; i < kMailboxParameters; ++i) {
    const std::optional<std::uint8_t> value = ReadEcRegister(static_cast<std::uint16_t>(first + i));
    if (!value) return false;
    block[2 + i] = *value;
  }
  return true;
}

// Takes out a byte that a keyboard or mouse left waiting, so that it survives the EC command.
// Status 21h gives kind 1, 01h gives kind 2, and a clear bit 0 leaves kind 0.
std::optional<KbcSavedOutput> IoDriver::SaveKbcOutput() {
  std::uint8_t status = 0;
  if (!KbcCommand(kKbcFetchOutput) || !WaitInputBuffer(&status)) return std::nullopt;
  KbcSavedOutput saved;
  if (status & kStatusOutputFull) {
    const std::optional<std::uint8_t> byte = TryReadPort(kKbcDataPort);
    if (!byte) return std::nullopt;
    saved.byte = *byte;
    saved.kind = (status & kStatusAuxiliaryOutput) ? 1 : 2;
  }
  return saved;
}

bool IoDriver::RestoreKbcOutput(KbcSavedOutput saved) {
  switch (saved.kind) {
    case 1:
      return KbcCommand(kKbcGiveBackAuxiliary) && KbcData(saved.byte);
    case 2:
      return KbcCommand(kKbcGiveBackKeyboard) && KbcData(saved.byte);
    default:
      return KbcCommand(kKbcNothingToGiveBack);
  }
}

// With a port base the code travels as a mailbox command with zero parameters, and the answers are
// dropped. Otherwise it is the data byte of command BEh, sent between the fetch and the return of
// the waiting byte.
bool IoDriver::SendEcCommand(std::uint8_t code) {
  if (ecPortBase_ != 0) {
    Mailbox block{};
    block[0] = code;
    return SendMailboxCommand(block);
  }
  const std::optional<KbcSavedOutput> saved = SaveKbcOutput();
  if (!saved) return false;
  // The fetch left the controller's input buffer empty, so BEh goes out without a wait.
  return TryWritePort(kKbcStatusPort, kKbcEcCommand) && KbcData(code) && WaitInputBuffer() &&
         RestoreKbcOutput(*saved);
}

void IoDriver::LogTimeout(std::u16string_view operation) {
  log_.Write(u"Fail to %s : timeout", operation);
}

bool IoDriver::EcOperation(std::uint8_t code, std::u16string_view operation) {
  if (SendEcCommand(code)) return true;
  LogTimeout(operation);
  return false;
}

bool IoDriver::BlockPowerButtonOverride() {
  return EcOperation(kEcBlockPowerButtonOverride, u"Block power button 4s override");
}

bool IoDriver::UnblockPowerButtonOverride() {
  return EcOperation(kEcUnblockPowerButtonOverride, u"UnBlock power button 4s override");
}

bool IoDriver::ReloadSmscMicom() {
  return EcOperation(kEcReloadSmscMicom, u"send SMSC MICOM reload command");
}

bool IoDriver::EnterEne3930UpdateMode() {
  constexpr std::u16string_view kOperation = u"enter update mode with ENE 3930";
  sys::Clock& clock = clock_;
  const std::optional<std::uint8_t> mode = ReadEneRegister(kEneModeRegister);
  if (!mode) {
    LogTimeout(kOperation);
    return false;
  }
  if (*mode & 0x01) return true;
  if (!WriteEneRegister(kEneModeRequest, kEneRequestUpdateMode)) {
    LogTimeout(kOperation);
    return false;
  }
  clock.Sleep(kEneRequestSettleMilliseconds);
  bool ready = false;
  for (int read = 0; read < kEneReadyReads && !ready; ++read) {
    clock.Sleep(kEneReadyReadInterval);
    const std::optional<std::uint8_t> request = ReadEneRegister(kEneModeRequest);
    if (!request) {
      LogTimeout(kOperation);
      return false;
    }
    ready = *request == kEneUpdateModeReady;
  }
  if (!ready) return false;
  const std::optional<std::uint8_t> current = ReadEneRegister(kEneModeRegister);
  if (!current || !WriteEneRegister(kEneModeRegister, static_cast<std::uint8_t>(*current | 0x01))) {
    LogTimeout(kOperation);
    return false;
  }
  return true;
}

// Clears only bit 0 of the mode register, then waits up to 3 seconds for the request register to
// fall to 0.
bool IoDriver::RestoreEne3930WorkingMode() {
  const std::optional<std::uint8_t> mode = ReadEneRegister(kEneModeRegister);
  const bool done = mode &&
                    WriteEneRegister(kEneModeRegister, static_cast<std::uint8_t>(*mode & ~0x01)) &&
                    PollUntil([this] { return ReadEneRegister(kEneModeRequest); }, 0xFF, 0,
                              kEneModeChangeLimitMilliseconds);
  if (!done) LogTimeout(u"restore working mode with ENE 3930");
  return done;
}

bool IoDriver::DisableKbcInput() {
  // The devices are switched off before the command byte is replaced. Command 60h goes to port
  // 64h, and its operand 74h to port 60h.
  const bool done = KbcCommand(kKbcDisableKeyboard) && KbcCommand(kKbcDisableAuxiliary) &&
                    KbcCommand(kKbcWriteCommandByte) && KbcData(kCommandByteLocked);
  if (!done) LogTimeout(u"Disable keyboard controller input");
  return done;
}

bool IoDriver::EnableKbcInput() {
  // The two reads take away a byte left in the output buffer. Only their success is tested, so a
  // byte of 0 does not stop the chain.
  const bool done = TryReadPort(kKbcStatusPort) && TryReadPort(kKbcDataPort) &&
                    KbcCommand(kKbcWriteCommandByte) && KbcData(kCommandByteUnlocked) &&
                    KbcCommand(kKbcEnableKeyboard) && KbcCommand(kKbcEnableAuxiliary);
  if (!done) LogTimeout(u"Enable keyboard controller input");
  return done;
}

}  // namespace tarvolin
