#include "package/preflight.h"

#include "package/package_options.h"
#include "system/machine.h"

namespace tarvolin {

namespace {

constexpr std::uint8_t kAcOnline = 1;
constexpr std::uint8_t kMinimumBatteryPercent = 30;
constexpr std::uint8_t kMaximumBatteryPercent = 100;

}  // namespace

bool IsUserAnAdmin(sys::SystemFacts& facts) {
  return facts.IsUserAnAdmin();
}

bool CheckDiskSpace(sys::SystemFacts& facts, std::uint64_t& freeMegabytes,
                    std::uint64_t& requiredMegabytes) {
  requiredMegabytes = kRequiredFreeMegabytes;
  const auto freeBytes = facts.GetFreeDiskBytes();
  freeMegabytes = freeBytes ? *freeBytes >> 20 : 0;
  return freeBytes && freeMegabytes >= requiredMegabytes;
}

std::optional<ResultCode> CheckPowerSource(sys::SystemFacts& facts, OptionBits optionBits,
                                           SystemType systemType) {
  if (optionBits.Has(OPTION_NO_POWER_CHECK)) return std::nullopt;
  if (systemType == SYSTEM_TYPE_DT || systemType == SYSTEM_TYPE_AIO) return std::nullopt;
  const sys::PowerStatus status = facts.GetPowerStatus().value_or(sys::PowerStatus{});
  const bool acFault = status.acLineStatus != kAcOnline;
  const bool batteryFault = status.batteryLifePercent < kMinimumBatteryPercent ||
                            status.batteryLifePercent > kMaximumBatteryPercent;
  if (acFault && batteryFault) return RETURN_FAIL_AC_AND_BATTERY;
  if (acFault) return RETURN_FAIL_AC_ADAPTER;
  if (batteryFault) return RETURN_FAIL_BATTERY;
  return std::nullopt;
}

std::uint32_t DetectWow64(sys::SystemFacts& facts) {
  return facts.IsWow64Process().value_or(false) ? 1 : 0;
}

}  // namespace tarvolin
