#include "windows/devices.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

#include <vector>

#include "support/byte_reader.h"
#include "windows/system_library.h"

namespace tarvolin::win {
namespace {

using GetDevNodeStatusFunction = CONFIGRET(WINAPI*)(PULONG, PULONG, DEVINST, ULONG);

class DeviceInfoSet : public sys::DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : set_(set) {}
  ~DeviceInfoSet() override { SetupDiDestroyDeviceInfoList(set_); }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;

  bool EnumDevice(std::uint32_t index, sys::DeviceInfo& device) override {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(set_, index, &data)) return false;
    if (members_.size() <= index) members_.resize(index + 1);
    members_[index] = data;
    device.memberIndex = index;
    device.devInst = data.DevInst;
    return true;
  }

  bool GetClassProperty(const sys::DeviceInfo& device, std::span<std::uint8_t> buffer,
                        std::uint32_t& requiredSize, std::uint32_t& error) override {
    SP_DEVINFO_DATA* data = Member(device);
    if (!data) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    DWORD required = 0;
    if (SetupDiGetDeviceRegistryPropertyW(set_, data, SPDRP_CLASS, nullptr,
                                          buffer.empty() ? nullptr : buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &required)) {
      return true;
    }
    error = GetLastError();
    requiredSize = required;
    return false;
  }

  bool SetClassInstallParams(const sys::DeviceInfo& device,
                             std::span<const std::uint8_t> params) override {
    SP_DEVINFO_DATA* data = Member(device);
    const ByteReader reader(params);
    if (!data || params.size() != sys::kPropertyChangeParamsSize) return false;
    SP_PROPCHANGE_PARAMS change{};
    static_assert(sizeof(change) == sys::kPropertyChangeParamsSize);
    change.ClassInstallHeader.cbSize = *reader.U32(0);
    change.ClassInstallHeader.InstallFunction = *reader.U32(4);
    change.StateChange = *reader.U32(8);
    change.Scope = *reader.U32(12);
    change.HwProfile = *reader.U32(16);
    return SetupDiSetClassInstallParamsW(set_, data, &change.ClassInstallHeader, sizeof(change)) !=
           FALSE;
  }

  bool CallClassInstaller(std::uint32_t installFunction, const sys::DeviceInfo& device) override {
    SP_DEVINFO_DATA* data = Member(device);
    return data && SetupDiCallClassInstaller(installFunction, set_, data) != FALSE;
  }

 private:
  SP_DEVINFO_DATA* Member(const sys::DeviceInfo& device) {
    if (device.memberIndex >= members_.size()) return nullptr;
    SP_DEVINFO_DATA& data = members_[device.memberIndex];
    return data.cbSize == sizeof(SP_DEVINFO_DATA) ? &data : nullptr;
  }

  HDEVINFO set_;
  std::vector<SP_DEVINFO_DATA> members_;
};

}  // namespace

std::unique_ptr<sys::DeviceInfoSet> DeviceManager::GetPresentDevices() {
  const HDEVINFO set =
      SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<DeviceInfoSet>(set);
}

std::uint32_t DeviceManager::GetDevNodeStatus(std::uint32_t devInst, std::uint32_t& status,
                                              std::uint32_t& problem) {
  ULONG nodeStatus = 0;
  ULONG nodeProblem = 0;
  // The configuration manager is not a known DLL: loaded from the system folder by full path.
  static const auto getStatus = reinterpret_cast<GetDevNodeStatusFunction>(
      SystemLibraryFunction(L"cfgmgr32.dll", "CM_Get_DevNode_Status"));
  if (getStatus == nullptr) return CR_FAILURE;
  const CONFIGRET result = getStatus(&nodeStatus, &nodeProblem, devInst, 0);
  status = nodeStatus;
  problem = nodeProblem;
  return result;
}

std::uintptr_t DeviceManager::ShowWaitCursor() {
  constexpr WORD kWaitCursor = 32514;  // IDC_WAIT, whose macro follows the A/W choice
  return reinterpret_cast<std::uintptr_t>(
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kWaitCursor))));
}

void DeviceManager::RestoreCursor(std::uintptr_t previous) {
  SetCursor(reinterpret_cast<HCURSOR>(previous));
}

}  // namespace tarvolin::win
