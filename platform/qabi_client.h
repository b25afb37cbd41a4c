#pragma once
// Client of the BIOS call interface, reached through the BIOS's WMI method or through a block in
// physical memory and an I/O port. Calls of every program on the machine are serialised by the
// semaphore "Qavi_Sema".

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/qabi_interface.h"

namespace tarvolin {

class AppLog;
class IoDriver;

namespace sys {
class AcpiMethodConnection;
class BiosWmi;
class Clock;
class Semaphore;
class Sync;
}  // namespace sys

inline constexpr std::uint16_t QABI_GET_BIOS_BUFFER_ADDRESS = 0x7C;

// Where the port transport's block lies and what is written to its port.
struct QabiPortTransport {
  std::uint16_t triggerPort = 0;
  std::uint8_t triggerValue = 0;
  std::uint8_t prepareValue = 0;
  std::uint8_t finishValue = 0;
  std::uint16_t bufferOffset = 0;
  std::uint16_t bufferSegment = 0;  // the block lies at segment * 16 + offset
};

class QabiClient {
 public:
  // Creates the machine-wide semaphore "Qavi_Sema", or opens it; the client starts uninitialized.
  QabiClient(sys::Sync& sync, sys::BiosWmi& biosWmi, sys::Clock& clock, AppLog& log);
  ~QabiClient();
  QabiClient(const QabiClient&) = delete;
  QabiClient& operator=(const QabiClient&) = delete;

  // Connects to the BIOS's WMI method from the calling thread, which keeps COM until
  // Uninitialize; true when initialized (also when it already was).
  [[nodiscard]] bool InitializeWmi();
  void InitializePorts(IoDriver& ioDriver, const QabiPortTransport& transport);
  // Releases the WMI connection (on the thread that made it) and leaves the client uninitialized.
  void Uninitialize();

  // False without touching the semaphore or the BIOS when not initialized; otherwise true whatever
  // the BIOS answered: callers judge the answer by the data written back. No call is made (and
  // the reason logged) when the semaphore is missing, not the system's, or not had within 5 s.
  [[nodiscard]] bool Call(std::uint16_t function, std::span<std::uint8_t> data);
  // True when the BIOS answers the function's probe; false when not initialized.
  [[nodiscard]] bool CheckFunction(std::uint16_t function);
  // True with the physical address of the BIOS buffer; false on failure (address left as it was).
  [[nodiscard]] bool GetBiosBufferAddress(std::uint32_t& address);

  bool initialized() const { return initialized_; }
  bool useWmi() const { return useWmi_; }
  bool hasSemaphore() const { return semaphore_ != nullptr; }

 private:
  // Call, telling whether the BIOS carried the function out.
  bool CallCarriedOut(std::uint16_t function, std::span<std::uint8_t> data);
  bool CallThroughWmi(std::uint16_t function, std::span<std::uint8_t> data);
  bool CallThroughPorts(std::uint16_t function, std::span<std::uint8_t> data);

  sys::BiosWmi& biosWmi_;
  sys::Clock& clock_;
  AppLog& log_;
  bool useWmi_ = false;
  bool initialized_ = false;
  std::unique_ptr<sys::Semaphore> semaphore_;
  std::uint32_t semaphoreError_ = 0;  // why there is no semaphore
  bool semaphoreTrusted_ = false;     // made here, or found owned by Administrators or SYSTEM
  IoDriver* ioDriver_ = nullptr;
  QabiPortTransport transport_;
  std::unique_ptr<sys::AcpiMethodConnection> wmi_;  // holds the WMI locator and services
};

using BiosFlashPassword = std::span<const std::uint8_t, qabi::kBufferPasswordSize>;

// The BIOS's permission to flash, asked through the buffer whose address the call interface
// gives: a request is written into the buffer in physical memory, announced at the port the
// buffer names, and answered in the buffer. The buffer's copy, which carries the password, is
// wiped and the client left uninitialized when this ends, however it ends.
class BiosFlashPermission {
 public:
  // ioDriver may be null: the buffer is then out of reach.
  BiosFlashPermission(QabiClient& client, IoDriver* ioDriver, AppLog& log);
  ~BiosFlashPermission();
  BiosFlashPermission(const BiosFlashPermission&) = delete;
  BiosFlashPermission& operator=(const BiosFlashPermission&) = delete;

  // Connects the client to the BIOS's WMI method and reads the buffer; false when the buffer
  // cannot be had (logged).
  [[nodiscard]] bool Open();
  // One request; true when the BIOS allows the flash with this password (all zero for none).
  // False without a successful Open.
  [[nodiscard]] bool Request(BiosFlashPassword password);

 private:
  QabiClient& client_;
  IoDriver* ioDriver_;
  AppLog& log_;
  bool opened_ = false;
  std::uint32_t address_ = 0;
  std::uint16_t port_ = 0;
  std::uint8_t portValue_ = 0;
  std::array<std::uint8_t, qabi::kBufferBlockSize> block_{};
};

}  // namespace tarvolin
