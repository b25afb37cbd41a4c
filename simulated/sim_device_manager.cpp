#include "simulated/sim_device_manager.h"

#include <optional>

#include "support/byte_reader.h"
#include "support/text.h"
#include "system/driver.h"
#include "system/files.h"

namespace tarvolin::sim {
namespace {

constexpr std::uint32_t kErrorInvalidData = 13;
constexpr std::uint32_t kConfigRetNoSuchDevNode = 0x0D;
constexpr std::uint32_t kDevNodeDriverLoaded = 0x02;
constexpr std::uint32_t kDevNodeStarted = 0x08;

constexpr std::uintptr_t kArrowCursor = 1;
constexpr std::uintptr_t kWaitCursor = 2;

}  // namespace

class SimDeviceManager::InfoSet : public sys::DeviceInfoSet {
 public:
  explicit InfoSet(SimDeviceManager& manager)
      : manager_(manager), params_(manager.devices_.size()) {}

  bool EnumDevice(std::uint32_t index, sys::DeviceInfo& device) override {
    if (index >= manager_.devices_.size()) return false;
    device.memberIndex = index;
    device.devInst = index + 1;
    return true;
  }

  bool GetClassProperty(const sys::DeviceInfo& device, std::span<std::uint8_t> buffer,
                        std::uint32_t& requiredSize, std::uint32_t& error) override {
    if (device.memberIndex >= manager_.devices_.size()) {
      error = sys::error::kInvalidParameter;
      return false;
    }
    const std::u16string& name = manager_.devices_[device.memberIndex].description.setupClass;
    if (name.empty()) {
      error = kErrorInvalidData;
      return false;
    }
    requiredSize = static_cast<std::uint32_t>((name.size() + 1) * 2);
    if (buffer.size() < requiredSize) {
      error = sys::error::kInsufficientBuffer;
      return false;
    }
    for (std::size_t i = 0; i <= name.size(); ++i) {
      PutU16(buffer, 2 * i, i < name.size() ? name[i] : 0);
    }
    return true;
  }

  bool SetClassInstallParams(const sys::DeviceInfo& device,
                             std::span<const std::uint8_t> params) override {
    const ByteReader reader(params);
    if (device.memberIndex >= params_.size() || params.size() != sys::kPropertyChangeParamsSize ||
        reader.U32(0) != 8u || reader.U32(4) != sys::kDifPropertyChange) {
      return false;
    }
    params_[device.memberIndex] = {*reader.U32(8), *reader.U32(12)};
    return true;
  }

  bool CallClassInstaller(std::uint32_t installFunction, const sys::DeviceInfo& device) override {
    if (installFunction != sys::kDifPropertyChange || device.memberIndex >= params_.size() ||
        !params_[device.memberIndex]) {
      return false;
    }
    const auto [state, scope] = *params_[device.memberIndex];
    Device& target = manager_.devices_[device.memberIndex];
    const bool enable = state == sys::kDicsEnable;
    std::string event = "device.state " + std::to_string(device.memberIndex) + " " +
                        ToUtf8(target.description.setupClass) + (enable ? " enable" : " disable");
    const bool known = state == sys::kDicsEnable || state == sys::kDicsDisable;
    if (!known || scope != sys::kDicsFlagGlobal || (!enable && !target.description.disableable)) {
      manager_.recorder_.Event(event + " refused");
      return false;
    }
    manager_.recorder_.Event(event);
    target.enabled = enable;
    if (enable && target.problem == sys::kProblemDisabled) target.problem = 0;
    if (!enable) target.problem = sys::kProblemDisabled;
    return true;
  }

 private:
  struct StateChange {
    std::uint32_t state = 0;
    std::uint32_t scope = 0;
  };

  SimDeviceManager& manager_;
  std::vector<std::optional<StateChange>> params_;
};

SimDeviceManager::SimDeviceManager(const std::vector<DeviceDescription>& devices,
                                   Recorder& recorder)
    : recorder_(recorder), cursor_(kArrowCursor) {
  for (const DeviceDescription& device : devices) {
    devices_.push_back({device, device.enabled, device.problem});
  }
}

std::unique_ptr<sys::DeviceInfoSet> SimDeviceManager::GetPresentDevices() {
  return std::make_unique<InfoSet>(*this);
}

std::uint32_t SimDeviceManager::GetDevNodeStatus(std::uint32_t devInst, std::uint32_t& status,
                                                 std::uint32_t& problem) {
  if (devInst == 0 || devInst > devices_.size()) return kConfigRetNoSuchDevNode;
  const Device& device = devices_[devInst - 1];
  status = kDevNodeDriverLoaded | (device.enabled ? kDevNodeStarted : 0);
  if (device.description.disableable) status |= sys::kDevNodeDisableable;
  if (device.problem != 0) status |= sys::kDevNodeHasProblem;
  problem = device.problem;
  return sys::kConfigRetSuccess;
}

std::uintptr_t SimDeviceManager::ShowWaitCursor() {
  recorder_.Event("cursor.wait");
  const std::uintptr_t previous = cursor_;
  cursor_ = kWaitCursor;
  return previous;
}

void SimDeviceManager::RestoreCursor(std::uintptr_t previous) {
  recorder_.Event("cursor.restore");
  cursor_ = previous;
}

bool SimDeviceManager::mouseDevicesEnabled() const {
  for (const Device& device : devices_) {
    if (StartsWithIgnoreCase(device.description.setupClass, u"mouse") && !device.enabled) {
      return false;
    }
  }
  return true;
}

bool SimDeviceManager::waitCursorShown() const {
  return cursor_ == kWaitCursor;
}

}  // namespace tarvolin::sim
