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

std::string_view BitLockerStateName(BitLockerState state) {
  switch (state) {
    case BitLockerState::kSuspended:
      return "suspended";
    case BitLockerState::kOff:
      return "off";
    case BitLockerState::kAbsent:
      return "absent";
    case BitLockerState::kNotSuspended:
      return "not-suspended";
    case BitLockerState::kNotChecked:
      break;
  }
  return "not-checked";
}

BitLockerRecord ReadBitLockerForFlash(sys::DiskEncryption& encryption, sys::SystemFacts& facts,
                                      AppLog& log, bool& toSuspend) {
  toSuspend = false;
  const sys::ProtectionStatus status = encryption.SystemDriveProtection();
  switch (status.protection) {
    case sys::DriveProtection::kAbsent:
      log.Write(u"BitLocker is not present on the system drive");
      return {BitLockerState::kAbsent, std::nullopt};
    case sys::DriveProtection::kOff:
      log.Write(u"BitLocker protection is off");
      return {BitLockerState::kOff, std::nullopt};
    case sys::DriveProtection::kUnknown:
      log.Write(u"Fail to Get BitLocker protection status : %d", status.error);
      return {BitLockerState::kNotSuspended, status.error};
    case sys::DriveProtection::kOn:
      break;
  }
  if (!CountsRestarts(facts.GetVersion())) {
    log.Write(u"BitLocker protection is on; this Windows cannot suspend it for one restart");
    return {BitLockerState::kNotSuspended, std::nullopt};
  }
  toSuspend = true;
  return {};
}

BitLockerRecord SuspendBitLockerForFlash(sys::DiskEncryption& encryption, AppLog& log) {
  if (const std::uint32_t error = encryption.SuspendProtection(1); error != 0) {
    log.Write(u"Fail to Suspend BitLocker : %d", error);
    return {BitLockerState::kNotSuspended, error};
  }
  log.Write(u"Success to Suspend BitLocker for one restart");
  return {BitLockerState::kSuspended, std::nullopt};
}

void ResumeBitLocker(sys::DiskEncryption& encryption, AppLog& log) {
  if (const std::uint32_t error = encryption.ResumeProtection(); error != 0) {
    log.Write(u"Fail to Resume BitLocker : %d", error);
    return;
  }
  log.Write(u"Success to Resume BitLocker");
}

}  // namespace tarvolin
