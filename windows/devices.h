#pragma once
// The device manager through SetupAPI and the configuration manager, and the cursor through
// LoadCursorW/SetCursor. A listing keeps its device set until the next one, so that the ids it
// gave address the members of that set.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "system/devices.h"

namespace tarvolin::win {

// One read of a device's text property into buffer: true when it fit; else false with the Win32
// error and, on ERROR_INSUFFICIENT_BUFFER, the bytes the text needs in required.
using PropertyRead = std::function<bool(std::span<std::uint8_t> buffer, std::uint32_t& required,
                                        std::uint32_t& error)>;

// The UTF-16LE text up to its terminator, the buffer grown whenever the read asks for more;
// empty when it cannot be read.
std::u16string ReadTextProperty(const PropertyRead& read);

// The class-install parameters of a global enable or disable, as SetDeviceEnabled hands them to
// SetupDiSetClassInstallParamsW.
std::array<std::uint8_t, 20> PropertyChangeParams(bool enable);

class DeviceManager : public sys::DeviceManager {
 public:
  DeviceManager();
  ~DeviceManager() override;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  std::vector<sys::PresentDevice> ListPresentDevices() override;
  bool SetDeviceEnabled(std::uint32_t id, bool enable, std::uint32_t& error) override;
  std::uintptr_t ShowWaitCursor() override;
  void RestoreCursor(std::uintptr_t previous) override;

 private:
  struct Listing;
  std::unique_ptr<Listing> listing_;
};

}  // namespace tarvolin::win
