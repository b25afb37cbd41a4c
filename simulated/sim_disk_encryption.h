#pragma once
// The system drive's BitLocker protection on the simulated machine. Events "bitlocker.suspend N"
// (N restarts), "bitlocker.suspend.refused", "bitlocker.resume".

#include <cstdint>
#include <mutex>

#include "system/disk_encryption.h"

namespace tarvolin::sim {

class Recorder;

struct DiskEncryptionConfig {
  sys::DriveProtection protection = sys::DriveProtection::kAbsent;
  bool suspendFails = false;
};

struct DiskEncryptionState {
  sys::DriveProtection protection = sys::DriveProtection::kAbsent;
  bool suspended = false;
  std::uint32_t rebootCount = 0;  // restarts left until protection is back on
};

class SimDiskEncryption : public sys::DiskEncryption {
 public:
  SimDiskEncryption(DiskEncryptionConfig config, Recorder& recorder);

  sys::ProtectionStatus SystemDriveProtection() override;
  std::uint32_t SuspendProtection(std::uint32_t restarts) override;
  std::uint32_t ResumeProtection() override;

  DiskEncryptionState State();

 private:
  std::mutex mutex_;
  DiskEncryptionConfig config_;
  Recorder& recorder_;
  DiskEncryptionState state_;
};

}  // namespace tarvolin::sim
