#pragma once
// Client of the QBIOSIO kernel I/O driver: its service, its device, I/O ports and physical memory,
// and the embedded-controller and keyboard-controller operations built on the ports.
//
// Every poll of a controller is bounded by time. An operation whose wait ran out logs
// "Fail to <operation> : timeout" itself and reports it through its result.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/classification.h"

namespace tarvolin {

class AppLog;

namespace sys {
class Clock;
class Device;
class DriverServices;
class SystemFacts;
}  // namespace sys

struct KbcSavedOutput {
  std::uint8_t kind = 0;  // 0 nothing waiting, 1 auxiliary-device byte, 2 keyboard byte
  std::uint8_t byte = 0;
};

class IoDriver {
 public:
  // The driver files QBIOSIO32.sys and QBIOSIO64.sys are installed from workFolder, which ends in
  // a backslash; facts tells which of them this process needs.
  IoDriver(sys::DriverServices& drivers, sys::Clock& clock, sys::SystemFacts& facts, AppLog& log,
           std::u16string_view workFolder);
  ~IoDriver();
  IoDriver(const IoDriver&) = delete;
  IoDriver& operator=(const IoDriver&) = delete;

  // Service and device. Each call answers true when it worked.
  [[nodiscard]] bool Uninstall();  // the service could be opened (then stopped and deleted)
  [[nodiscard]] bool Install();    // created and started
  // Open, or false after ten failed attempts. An open device that lets in anyone but
  // Administrators and SYSTEM is logged ("QBIOSIO device is open to users"): the driver then gives
  // every user of the machine its ports and physical memory, which the run cannot mend but the
  // BIOS team must see.
  [[nodiscard]] bool Open();
  void Close();
  bool IsOpen() const;

  // Device operations. A port call the driver keeps refusing is given up after a bound; ReadPort
  // then returns FFh, and both log the failure.
  std::uint8_t ReadPort(std::uint16_t port);
  void WritePort(std::uint16_t port, std::uint8_t value);
  [[nodiscard]] bool ReadPhysical(std::uint64_t address, std::span<std::uint8_t> buffer);
  void WritePhysical(std::uint64_t address, std::span<const std::uint8_t> data);
  std::uint64_t FindPhysical(std::uint64_t base, std::uint32_t size, std::string_view pattern,
                             std::uint32_t step);

  // Embedded controller and keyboard controller. Each answers true when it worked; a wait that ran
  // out is logged and answers false.
  [[nodiscard]] bool SetMicomKind(MicomVendor kind,
                                  bool useIndexPorts);  // false past MICOM_NOT_USE
  [[nodiscard]] bool BlockPowerButtonOverride();
  [[nodiscard]] bool UnblockPowerButtonOverride();
  [[nodiscard]] bool ReloadSmscMicom();
  [[nodiscard]] bool EnterEne3930UpdateMode();  // false also when the controller never got ready
  [[nodiscard]] bool RestoreEne3930WorkingMode();
  [[nodiscard]] bool DisableKbcInput();
  [[nodiscard]] bool EnableKbcInput();

  std::uint16_t ecPortBase() const { return ecPortBase_; }
  MicomVendor micomKind() const { return micomKind_; }
  std::uint32_t isWow64() const { return isWow64_; }

 private:
  using Mailbox = std::array<std::uint8_t, 16>;

  // Every helper below answers nullopt or false when a wait ran out; the named operations then
  // stop their port sequence and log the timeout.
  std::optional<std::uint8_t> TryReadPort(std::uint16_t port);
  bool TryWritePort(std::uint16_t port, std::uint8_t value);
  bool PortControl(std::uint32_t code, std::uint16_t port, std::uint8_t value,
                   std::uint8_t& result);

  std::optional<std::uint8_t> ReadEcRegister(std::uint16_t address);
  bool WriteEcRegister(std::uint16_t address, std::uint8_t value);
  std::optional<std::uint8_t> ReadEneRegister(std::uint16_t address);
  bool WriteEneRegister(std::uint16_t address, std::uint8_t value);
  // Polls read until it answers expected, within limitMilliseconds.
  template <typename Read>
  bool PollUntil(Read read, std::uint8_t mask, std::uint8_t expected,
                 std::uint32_t limitMilliseconds, std::uint8_t* last = nullptr);
  bool WaitEcCommandClear(std::uint16_t commandRegister);
  bool SendMailboxCommand(Mailbox& block);
  bool WaitInputBuffer(std::uint8_t* lastStatus = nullptr);
  bool KbcCommand(std::uint8_t command);
  bool KbcData(std::uint8_t data);
  std::optional<KbcSavedOutput> SaveKbcOutput();
  bool RestoreKbcOutput(KbcSavedOutput saved);
  bool SendEcCommand(std::uint8_t code);
  bool EcOperation(std::uint8_t code, std::u16string_view operation);
  void LogTimeout(std::u16string_view operation);
  void CheckDeviceSecurity();

  sys::DriverServices& drivers_;
  sys::Clock& clock_;
  AppLog& log_;
  std::u16string workFolder_;
  std::unique_ptr<sys::Device> device_;
  std::uint16_t ecPortBase_ = 0;
  std::uint32_t isWow64_ = 0;
  MicomVendor micomKind_ = MICOM_VENDOR_SMSC;
};

}  // namespace tarvolin
