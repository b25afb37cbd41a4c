#include "simulated/sim_disk_encryption.h"

#include <string>

#include "simulated/recorder.h"

namespace tarvolin::sim {
namespace {

// What the encryption provider answers for a volume it cannot change (E_ACCESSDENIED).
constexpr std::uint32_t kAccessDenied = 0x80070005;
// Its answer for a drive without encryption (FVE_E_NOT_ENCRYPTED).
constexpr std::uint32_t kNotEncrypted = 0x80310001;
// What WMI answers when the provider's class cannot be reached (WBEM_E_ACCESS_DENIED).
constexpr std::uint32_t kProviderUnreachable = 0x80041003;

}  // namespace

SimDiskEncryption::SimDiskEncryption(DiskEncryptionConfig config, Recorder& recorder)
    : config_(config), recorder_(recorder) {
  state_.protection = config.protection;
}

sys::ProtectionStatus SimDiskEncryption::SystemDriveProtection() {
  std::lock_guard lock(mutex_);
  if (state_.protection == sys::DriveProtection::kUnknown) {
    return {sys::DriveProtection::kUnknown, kProviderUnreachable};
  }
  return {state_.protection, 0};
}

std::uint32_t SimDiskEncryption::SuspendProtection(std::uint32_t restarts) {
  std::lock_guard lock(mutex_);
  // A drive without encryption is reported first, even when suspendFails is set, and leaves no
  // event.
  if (state_.protection == sys::DriveProtection::kAbsent) return kNotEncrypted;
  if (config_.suspendFails) {
    recorder_.Event("bitlocker.suspend.refused");
    return kAccessDenied;
  }
  recorder_.Event("bitlocker.suspend " + std::to_string(restarts));
  state_.protection = sys::DriveProtection::kOff;
  state_.suspended = true;
  // The count is only stored here; this class does not lower it. Resuming sets it back to 0.
  state_.rebootCount = restarts;
  return 0;
}

std::uint32_t SimDiskEncryption::ResumeProtection() {
  std::lock_guard lock(mutex_);
  if (state_.protection == sys::DriveProtection::kAbsent) return kNotEncrypted;
  recorder_.Event("bitlocker.resume");
  state_.protection = sys::DriveProtection::kOn;
  state_.suspended = false;
  state_.rebootCount = 0;
  return 0;
}

DiskEncryptionState SimDiskEncryption::State() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it without the lock.
  return state_;
}

}  // namespace tarvolin::sim
