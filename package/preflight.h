#pragma once
// The checks that decide whether the run may and can go on on this machine.

#include <cstdint>

#include "platform/classification.h"
#include "support/result_code.h"

namespace tarvolin {

namespace sys {
class SystemFacts;
}

inline constexpr std::uint64_t kRequiredFreeMegabytes = 20;

bool IsUserAnAdmin(sys::SystemFacts& facts);

// Free space on the drive of the current directory, in MiB rounded down. 1 when at least
// kRequiredFreeMegabytes are free, else 0; a failing query fails the check with 0 MiB free.
int CheckDiskSpace(sys::SystemFacts& facts, std::uint64_t& freeMegabytes,
                   std::uint64_t& requiredMegabytes);

// 0 when the machine may be flashed on its present power (or the package's option bits skip the
// check), else RETURN_FAIL_AC_ADAPTER, RETURN_FAIL_BATTERY or RETURN_FAIL_AC_AND_BATTERY. A failing
// power query counts as unknown AC line and battery.
ResultCode CheckPowerSource(sys::SystemFacts& facts, std::uint32_t optionBits,
                            SystemType systemType);

// 1 when this 32-bit program runs on 64-bit Windows.
std::uint32_t DetectWow64(sys::SystemFacts& facts);

}  // namespace tarvolin
