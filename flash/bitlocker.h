#pragma once
// Drive protection around the flash: suspended for exactly one restart right before the flash
// tool starts, so that the restart after the update does not stop at the recovery-key screen.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvolin {

class AppLog;

namespace sys {
class DiskEncryption;
class SystemFacts;
}  // namespace sys

enum class BitLockerState : std::uint8_t {
  kNotChecked,    // the run ended before the flash was prepared
  kSuspended,     // suspended for one restart
  kOff,           // present, its protection not in force
  kAbsent,        // nothing to suspend
  kNotSuspended,  // on and not suspended (refused, or a Windows that counts no restarts), or its
                  // state could not be read
};

// What a run found and did, for the history and the run report.
struct BitLockerRecord {
  BitLockerState state = BitLockerState::kNotChecked;
  std::optional<std::uint32_t> error;  // the provider's status with kNotSuspended, when it gave one
};

// "suspended", "off", "absent", "not-suspended" or "not-checked".
std::string_view BitLockerStateName(BitLockerState state);

// Reads the system drive's protection before anything is prepared for the flash. toSuspend: it is
// on and this Windows can suspend it for one restart, which SuspendBitLockerForFlash does right
// before the tool; the state is then kNotChecked until it has. Windows before 8 cannot count
// restarts, and protection left off for good is worse than a recovery prompt, so there it stays
// on (kNotSuspended).
BitLockerRecord ReadBitLockerForFlash(sys::DiskEncryption& encryption, sys::SystemFacts& facts,
                                      AppLog& log, bool& toSuspend);

// Suspends protection for one restart: kSuspended, or kNotSuspended with the provider's refusal.
BitLockerRecord SuspendBitLockerForFlash(sys::DiskEncryption& encryption, AppLog& log);

// Puts protection back in force after a run that ends before its flash tool started.
void ResumeBitLocker(sys::DiskEncryption& encryption, AppLog& log);

}  // namespace tarvolin
