/*
 * Turns the drive's protection state and the Windows version into a BitLockerOutcome for the flash
 * run. At most one of its two flags is set: suspended after a successful suspension, mayAskForKey
 * where protection is or may be on and stays so. Failures are logged and reach the caller through
 * the outcome alone; those of a resume are only logged.
 */
#include "flash/bitlocker.h"

#include "support/log.h"
#include "system/disk_encryption.h"
#include "system/machine.h"

namespace tarvolin {
namespace {

// Windows 8 (6.2) is the first whose encryption provider takes a restart count.
bool CountsRestarts(const sys::WindowsVersion& version) {
  // The major number decides first: 10.0 passes although its minor is below 2, while 6.1 fails.
  return version.major > 6 || (version.major == 6 && version.minor >= 2);
}

}  // namespace

BitLockerOutcome SuspendBitLockerForFlash(sys::DiskEncryption& encryption, sys::SystemFacts& facts,
                                          AppLog& log) {
  BitLockerOutcome outcome;
  const sys::ProtectionStatus status = encryption.SystemDriveProtection();
  switch (status.protection) {
    case sys::DriveProtection::kAbsent:
      log.Write(u"BitLocker is not present on the system drive");
      return outcome;
    case sys::DriveProtection::kOff:
      log.Write(u"BitLocker protection is off");
      return outcome;
    // A status that cannot be read is treated as protection that may be on, and no suspension is
    // tried.
    case sys::DriveProtection::kUnknown:
      log.Write(u"Fail to Get BitLocker protection status : %d", status.error);
      outcome.mayAskForKey = true;
      return outcome;
    case sys::DriveProtection::kOn:
      break;
  }
  if (!CountsRestarts(facts.GetVersion())) {
    log.Write(u"BitLocker protection is on; this Windows cannot suspend it for one restart");
    outcome.mayAskForKey = true;
    return outcome;
  }
  // The argument is the number of restarts, and 0 is the success code.
  if (const std::uint32_t error = encryption.SuspendProtection(1); error != 0) {
    log.Write(u"Fail to Suspend BitLocker : %d", error);
    outcome.mayAskForKey = true;
    return outcome;
  }
  log.Write(u"Success to Suspend BitLocker for one restart");
  outcome.suspended = true;
  return outcome;
}

void ResumeBitLocker(sys::DiskEncryption& encryption, AppLog& log) {
  if (const std::uint32_t error = encryption.ResumeProtection(); error != 0) {
    log.Write(u"Fail to Resume BitLocker : %d", error);
    return;
  }
  log.Write(u"Success to Resume BitLocker");
}

}  // namespace tarvolin
