#include "platform/io_driver.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "support/byte_reader.h"
#include "support/log.h"
#include "support/secret.h"
#include "system/driver.h"
#include "system/machine.h"

namespace tarvolin {
namespace {

using namespace sys::qbiosio;

constexpr std::u16string_view kServiceName = u"QBIOSIO";

// Port in 2 bytes, value in 4 and the number 1 in 4, as PortControl lays them out.
constexpr std::size_t kPortRequestSize = 10;
constexpr std::size_t kAddressSize = 8;

constexpr std::u16string_view kAdministratorsSid = u"S-1-5-32-544";
constexpr std::u16string_view kLocalSystemSid = u"S-1-5-18";

constexpr int kOpenAttempts = 10;
constexpr std::uint32_t kServiceSettleMilliseconds = 100;

// A driver that refuses a port call this long is not coming back; the controllers are then out of
// reach and an operation must give up rather than spin with the keyboard locked.
constexpr std::uint32_t kPortControlLimitMilliseconds = 500;

}  // namespace

IoDriver::IoDriver(sys::DriverServices& drivers, sys::Clock& clock, sys::SystemFacts& facts,
                   AppLog& log, std::u16string_view workFolder)
    : drivers_(drivers), clock_(clock), log_(log), workFolder_(workFolder) {
  // A 32-bit process on 64-bit Windows still needs the 64-bit driver, because a driver must match
  // the kernel. An unknown answer counts as not WOW64.
  const std::optional<bool> wow64 = facts.IsWow64Process();
  isWow64_ = wow64.value_or(false) ? 1 : 0;
}

// Defined here because sys::Device is only declared in the header, and unique_ptr needs the
// complete type to delete it. The service stays installed unless Uninstall is called.
IoDriver::~IoDriver() = default;

bool IoDriver::Uninstall() {
  std::uint32_t error = 0;
  const std::unique_ptr<sys::ServiceManager> manager = drivers_.OpenServiceManager(error);
  if (!manager) return false;
  const std::unique_ptr<sys::Service> service = manager->OpenExistingService(kServiceName, error);
  if (!service) return false;
  service->Stop();
  service->Delete();
  return true;
}

bool IoDriver::Install() {
  // A service left from an earlier run may hold an older driver file; none is the usual case.
  static_cast<void>(Uninstall());
  std::uint32_t error = 0;
  const std::unique_ptr<sys::ServiceManager> manager = drivers_.OpenServiceManager(error);
  if (!manager) {
    log_.Write(u"Fail To Open schManager : %08X", error);
    return false;
  }
  const std::u16string path =
      Format(isWow64_ ? u"%s%s64.sys" : u"%s%s32.sys", workFolder_, kServiceName);
  log_.Write(u"Driver file path : %s", path);
  const std::unique_ptr<sys::Service> service =
      manager->CreateKernelDriverService(kServiceName, kServiceName, path, error);
  if (!service) {
    log_.Write(u"Fail To Create Service : %08X", error);
    return false;
  }
  if (!service->Start(error)) {
    log_.Write(u"Fail To Start Service : %08X", error);
    return false;
  }
  return true;
}

bool IoDriver::Open() {
  // Checked before the service is touched: re-installing it would stop the driver under the
  // handle that is already open.
  if (device_) return true;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (!Install()) continue;
    clock_.Sleep(kServiceSettleMilliseconds);
    std::uint32_t error = 0;
    device_ = drivers_.OpenDevice(kDevicePath, error);
    if (device_) {
      CheckDeviceSecurity();
      return true;
    }
  }
  return false;
}

void IoDriver::CheckDeviceSecurity() {
  std::vector<std::u16string> grantees;
  std::uint32_t error = 0;
  if (!device_->ReadGrantees(grantees, error)) {
    log_.Write(u"Fail to Read QBIOSIO device security : %08X", error);
    return;
  }
  const bool openToUsers =
      std::any_of(grantees.begin(), grantees.end(), [](const std::u16string& grantee) {
        return grantee != kAdministratorsSid && grantee != kLocalSystemSid;
      });
  if (openToUsers) log_.Write(u"QBIOSIO device is open to users");
}

void IoDriver::Close() {
  device_.reset();
}

bool IoDriver::IsOpen() const {
  return device_ != nullptr;
}

// The request is tried at least once, then repeated about every millisecond until 500 ms have
// passed. result is written only on success, and a write passes a byte it then ignores.
bool IoDriver::PortControl(std::uint32_t code, std::uint16_t port, std::uint8_t value,
                           std::uint8_t& result) {
  if (!device_) return false;
  std::array<std::uint8_t, kPortRequestSize> request{};
  if (!PutU16(request, 0, port) || !PutU32(request, 2, value) || !PutU32(request, 6, 1)) {
    return false;
  }
  std::array<std::uint8_t, 1> output{};
  const std::uint64_t start = clock_.MonotonicMilliseconds();
  for (;;) {
    std::uint32_t bytesReturned = 0;
    if (device_->Control(code, request, output, bytesReturned)) {
      result = output[0];
      return true;
    }
    if (clock_.MonotonicMilliseconds() - start >= kPortControlLimitMilliseconds) return false;
    clock_.Sleep(1);
  }
}

std::optional<std::uint8_t> IoDriver::TryReadPort(std::uint16_t port) {
  std::uint8_t value = 0;
  if (!PortControl(kIoctlReadPort, port, 0, value)) return std::nullopt;
  return value;
}

bool IoDriver::TryWritePort(std::uint16_t port, std::uint8_t value) {
  std::uint8_t unused = 0;
  return PortControl(kIoctlWritePort, port, value, unused);
}

// FFh can also be a real port value, so code that must tell a failure apart uses TryReadPort.
std::uint8_t IoDriver::ReadPort(std::uint16_t port) {
  const std::optional<std::uint8_t> value = TryReadPort(port);
  if (value) return *value;
  log_.Write(u"Fail to read port %Xh : timeout", port);
  return 0xFF;
}

void IoDriver::WritePort(std::uint16_t port, std::uint8_t value) {
  if (!TryWritePort(port, value)) log_.Write(u"Fail to write port %Xh : timeout", port);
}

bool IoDriver::ReadPhysical(std::uint64_t address, std::span<std::uint8_t> buffer) {
  if (!device_) return false;
  std::array<std::uint8_t, kAddressSize> request{};
  if (!PutU64(request, 0, address)) return false;
  std::uint32_t bytesReturned = 0;
  return device_->Control(kIoctlReadPhysical, request, buffer, bytesReturned);
}

void IoDriver::WritePhysical(std::uint64_t address, std::span<const std::uint8_t> data) {
  if (!device_) return;
  // The driver takes the address and the data as one block: 16 data bytes make a request of 24.
  std::vector<std::uint8_t> request(kAddressSize + data.size());
  if (!PutU64(request, 0, address)) return;
  std::copy(data.begin(), data.end(), request.begin() + kAddressSize);
  // The driver hands the data back in the output buffer; the caller's own data stays untouched.
  std::vector<std::uint8_t> output(data.begin(), data.end());
  std::uint32_t bytesReturned = 0;
  device_->Control(kIoctlWritePhysical, request, output, bytesReturned);
  // The BIOS buffer's block carries the BIOS password.
  WipeSecret(std::span(request));
  WipeSecret(std::span(output));
}

std::uint64_t IoDriver::FindPhysical(std::uint64_t base, std::uint32_t size,
                                     std::string_view pattern, std::uint32_t step) {
  const std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[size]());
  if (!storage) return 0;
  const std::span<std::uint8_t> buffer(storage.get(), size);
  // A read that fails leaves the buffer zero, in which no pattern is found.
  static_cast<void>(ReadPhysical(base, buffer));

  const std::size_t length = pattern.size();
  if (length > buffer.size()) return 0;
  const auto matchesAt = [&](std::uint64_t offset) {
    return std::equal(pattern.begin(), pattern.end(), buffer.begin() + offset,
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (matchesAt(0)) return base;
  // A step of 0 would never move on; only the start of the range is tried then.
  if (step == 0) return 0;
  const std::uint64_t end = buffer.size() - length;
  for (std::uint64_t offset = step; offset < end; offset += step) {
    if (matchesAt(offset)) return base + offset;
  }
  return 0;
}

}  // namespace tarvolin
