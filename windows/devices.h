#pragma once
// The device manager through SetupAPI and the configuration manager, and the cursor through
// LoadCursorW/SetCursor.

#include "system/devices.h"

namespace tarvolin::win {

class DeviceManager : public sys::DeviceManager {
 public:
  std::unique_ptr<sys::DeviceInfoSet> GetPresentDevices() override;
  std::uint32_t GetDevNodeStatus(std::uint32_t devInst, std::uint32_t& status,
                                 std::uint32_t& problem) override;
  std::uintptr_t ShowWaitCursor() override;
  void RestoreCursor(std::uintptr_t previous) override;
};

}  // namespace tarvolin::win
