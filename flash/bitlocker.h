#pragma once
// Drive protection around the flash: suspended for exactly one restart right before the flash
// tool starts, so that the restart after the update does not stop at the recovery-key screen.

namespace tarvolin {

class AppLog;

namespace sys {
class DiskEncryption;
class SystemFacts;
}  // namespace sys

struct BitLockerOutcome {
  bool suspended = false;     // protection is off until the next restart
  bool mayAskForKey = false;  // protection may be on at the next start
};

// Reads the system drive's protection and suspends it for one restart when it is on; a refusal
// is logged and the update goes on. Windows before 8 cannot count restarts, and protection left
// off for good is worse than a recovery prompt, so there nothing is suspended.
BitLockerOutcome SuspendBitLockerForFlash(sys::DiskEncryption& encryption, sys::SystemFacts& facts,
                                          AppLog& log);

// Puts protection back in force after a run that ends before its flash tool started.
void ResumeBitLocker(sys::DiskEncryption& encryption, AppLog& log);

}  // namespace tarvolin
