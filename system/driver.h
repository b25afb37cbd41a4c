#pragma once
// The service control manager and the device of a kernel driver, as the I/O driver client asks them
// of the system. Handles close when their objects are destroyed; error numbers are Win32 system
// error codes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::sys {

namespace error {
inline constexpr std::uint32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kGenFailure = 31;
inline constexpr std::uint32_t kServiceAlreadyRunning = 1056;
inline constexpr std::uint32_t kServiceDoesNotExist = 1060;
inline constexpr std::uint32_t kServiceCannotAcceptControl = 1061;
inline constexpr std::uint32_t kServiceMarkedForDelete = 1072;
inline constexpr std::uint32_t kServiceExists = 1073;
}  // namespace error

// The device the QBIOSIO driver offers: its name and its control codes, as both sides of the
// device boundary speak them.
namespace qbiosio {
inline constexpr std::u16string_view kDevicePath = u"\\\\.\\QBIOSIO";
inline constexpr std::uint32_t kIoctlReadPort = 0x9C432400;
inline constexpr std::uint32_t kIoctlWritePort = 0x9C432404;
inline constexpr std::uint32_t kIoctlReadPhysical = 0x9C432408;
inline constexpr std::uint32_t kIoctlWritePhysical = 0x9C43240C;
}  // namespace qbiosio

class Service {
 public:
  virtual ~Service() = default;
  virtual bool Stop() = 0;  // SERVICE_CONTROL_STOP
  virtual bool Delete() = 0;
  virtual bool Start(std::uint32_t& error) = 0;  // no arguments
};

class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  // Opens an existing service with full access; null (with error) when it cannot be opened.
  virtual std::unique_ptr<Service> OpenExistingService(std::u16string_view name,
                                                       std::uint32_t& error) = 0;
  // Registers a kernel driver started on demand, normal error control, no load-order group, tag,
  // dependencies, account or password; null (with error) when refused.
  virtual std::unique_ptr<Service> CreateKernelDriverService(std::u16string_view name,
                                                             std::u16string_view displayName,
                                                             std::u16string_view binaryPath,
                                                             std::uint32_t& error) = 0;
};

class Device {
 public:
  virtual ~Device() = default;
  // DeviceIoControl without an overlapped structure; false when the driver refused the request.
  virtual bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
                       std::span<std::uint8_t> output, std::uint32_t& bytesReturned) = 0;
  // Read through the handle: the security identifiers ("S-1-5-18" form) that the device's access
  // list lets in with some access, "S-1-1-0" (Everyone) for a device without a list, "?" for an
  // entry whose grantee cannot be told. False (with error) when the security cannot be read.
  virtual bool ReadGrantees(std::vector<std::u16string>& grantees, std::uint32_t& error) = 0;
};

class DriverServices {
 public:
  virtual ~DriverServices() = default;
  // The local machine's default database with full access; null (with error) when refused.
  virtual std::unique_ptr<ServiceManager> OpenServiceManager(std::uint32_t& error) = 0;
  // Opens a device path such as "\\.\QBIOSIO" for reading and writing, without sharing.
  virtual std::unique_ptr<Device> OpenDevice(std::u16string_view path, std::uint32_t& error) = 0;
};

}  // namespace tarvolin::sys
