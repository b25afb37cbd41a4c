#pragma once
// The service control manager and the kernel driver's device through the Win32 service API,
// CreateFileW and DeviceIoControl.

#include "system/driver.h"

namespace tarvolin::win {

class DriverServices : public sys::DriverServices {
 public:
  std::unique_ptr<sys::ServiceManager> OpenServiceManager(std::uint32_t& error) override;
  std::unique_ptr<sys::Device> OpenDevice(std::u16string_view path, std::uint32_t& error) override;
};

}  // namespace tarvolin::win
