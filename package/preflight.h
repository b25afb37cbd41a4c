#pragma once
// The checks that decide whether the run may and can go on on this machine.

#include <cstdint>
#include <optional>

#include "package/package_options.h"
#include "platform/classification.h"
#include "support/result_code.h"

namespace tarvolin {

namespace sys {
class SystemFacts;
}

inline constexpr std::uint64_t kRequiredFreeMegabytes = 20;

bool IsUserAnAdmin(sys::SystemFacts& facts);

// Free space on the drive of the current directory, in MiB rounded down. True when at least
// kRequiredFreeMegabytes are free; a failing query fails the check with 0 MiB free.
[[nodiscard]] bool CheckDiskSpace(sys::SystemFacts& facts, std::uint64_t& freeMegabytes,
                                  std::uint64_t& requiredMegabytes);

// nullopt when the machine may be flashed on its present power (or the package's option bits skip
// the check), else RETURN_FAIL_AC_ADAPTER, RETURN_FAIL_BATTERY or RETURN_FAIL_AC_AND_BATTERY. A
// failing power query counts as unknown AC line and battery.
[[nodiscard]] std::optional<ResultCode> CheckPowerSource(sys::SystemFacts& facts,
                                                         OptionBits optionBits,
                                                         SystemType systemType);

// 1 when this 32-bit program runs on 64-bit Windows.
std::uint32_t DetectWow64(sys::SystemFacts& facts);

}  // namespace tarvolin
