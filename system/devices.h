#pragma once
// The device manager as the mouse switch asks it of the system: a set of present devices, their
// setup class, their node status and the class installer's property change.

#include <cstdint>
#include <memory>
#include <span>

namespace tarvolin::sys {

inline constexpr std::uint32_t kConfigRetSuccess = 0;          // CR_SUCCESS
inline constexpr std::uint32_t kDevNodeDisableable = 0x2000;   // DN_DISABLEABLE
inline constexpr std::uint32_t kDevNodeHasProblem = 0x400;     // DN_HAS_PROBLEM
inline constexpr std::uint32_t kProblemDisabled = 22;          // CM_PROB_DISABLED
inline constexpr std::uint32_t kProblemHardwareDisabled = 29;  // CM_PROB_HARDWARE_DISABLED
inline constexpr std::uint32_t kDifPropertyChange = 0x12;      // DIF_PROPERTYCHANGE
inline constexpr std::uint32_t kDicsEnable = 1;
inline constexpr std::uint32_t kDicsDisable = 2;
inline constexpr std::uint32_t kDicsFlagGlobal = 1;
inline constexpr std::size_t kPropertyChangeParamsSize = 20;  // SP_PROPCHANGE_PARAMS

struct DeviceInfo {
  std::uint32_t memberIndex = 0;  // its index in the set it came from
  std::uint32_t devInst = 0;      // its device node
};

class DeviceInfoSet {
 public:
  virtual ~DeviceInfoSet() = default;
  // The member at index; false when there is none (the end of the set) or the call fails.
  virtual bool EnumDevice(std::uint32_t index, DeviceInfo& device) = 0;
  // SPDRP_CLASS as a UTF-16LE text with its terminator. On ERROR_INSUFFICIENT_BUFFER requiredSize
  // holds the bytes the text needs.
  virtual bool GetClassProperty(const DeviceInfo& device, std::span<std::uint8_t> buffer,
                                std::uint32_t& requiredSize, std::uint32_t& error) = 0;
  // The class-install parameters (header and state-change request) in their 20-byte form.
  virtual bool SetClassInstallParams(const DeviceInfo& device,
                                     std::span<const std::uint8_t> params) = 0;
  virtual bool CallClassInstaller(std::uint32_t installFunction, const DeviceInfo& device) = 0;
};

class DeviceManager {
 public:
  virtual ~DeviceManager() = default;
  // Present devices of all setup classes; null when the set cannot be built.
  virtual std::unique_ptr<DeviceInfoSet> GetPresentDevices() = 0;
  // CM_Get_DevNode_Status; kConfigRetSuccess when status and problem were read.
  virtual std::uint32_t GetDevNodeStatus(std::uint32_t devInst, std::uint32_t& status,
                                         std::uint32_t& problem) = 0;
  // Shows the wait cursor and returns the cursor it replaced, for RestoreCursor.
  virtual std::uintptr_t ShowWaitCursor() = 0;
  virtual void RestoreCursor(std::uintptr_t previous) = 0;
};

}  // namespace tarvolin::sys
