#pragma once
// Client of the QBIOSIO kernel I/O driver: its service, its device, I/O ports and physical memory,
// and the embedded-controller and keyboard-controller operations built on the ports.
//
// Every poll of a controller is bounded by time. An operation whose wait ran out logs
// "Fail to <operation> : timeout" itself and reports it through its result.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace tarvolin {

class Process;

namespace sys {
class Device;
}

struct KbcSavedOutput {
  std::uint8_t kind = 0;  // 0 nothing waiting, 1 auxiliary-device byte, 2 keyboard byte
  std::uint8_t byte = 0;
};

class IoDriver {
 public:
  explicit IoDriver(Process& process);
  ~IoDriver();
  IoDriver(const IoDriver&) = delete;
  IoDriver& operator=(const IoDriver&) = delete;

  // Service and device.
  int Uninstall();  // 1 when the service could be opened (then stopped and deleted)
  int Install();    // 1 created and started
  int Open();       // 0 open, 3 after ten failed attempts
  void Close();
  bool IsOpen() const;

  // Device operations.
  std::uint8_t ReadPort(std::uint16_t port);
  void WritePort(std::uint16_t port, std::uint8_t value);
  bool ReadPhysical(std::uint64_t address, std::span<std::uint8_t> buffer);
  void WritePhysical(std::uint64_t address, std::span<const std::uint8_t> data);
  std::uint64_t FindPhysical(std::uint64_t base, std::uint32_t size, std::string_view pattern,
                             std::uint32_t step);

  // Embedded controller and keyboard controller.
  int SetMicomKind(std::uint32_t kind, bool useIndexPorts);  // 1 for kinds 0 to 4
  // 1 done; 0 when a wait ran out (logged).
  int BlockPowerButtonOverride();
  int UnblockPowerButtonOverride();
  int ReloadSmscMicom();
  int EnterEne3930UpdateMode();     // 0 in update mode, 1 failed
  bool RestoreEne3930WorkingMode();  // false when a wait ran out (logged)
  bool DisableKbcInput();            // false when a wait ran out (logged)
  bool EnableKbcInput();             // false when a wait ran out (logged)

  std::uint16_t ecPortBase() const { return ecPortBase_; }
  std::uint32_t micomKind() const { return micomKind_; }
  std::uint32_t isWow64() const { return isWow64_; }

 private:
  Process& process_;
  std::unique_ptr<sys::Device> device_;
  std::uint16_t ecPortBase_ = 0;
  std::uint32_t isWow64_ = 0;
  std::uint32_t micomKind_ = 0;
};

}  // namespace tarvolin
