#pragma once
// BitLocker protection of the system drive through its WMI provider (Win32_EncryptableVolume in
// ROOT\CIMV2\Security\MicrosoftVolumeEncryption). The provider answers in numbers, where the
// system's tool answers in the user's language, and it takes the restart count directly.

#include "system/disk_encryption.h"

namespace tarvolin::win {

class DiskEncryption : public sys::DiskEncryption {
 public:
  sys::ProtectionStatus SystemDriveProtection() override;
  std::uint32_t SuspendProtection(std::uint32_t restarts) override;
  std::uint32_t ResumeProtection() override;
};

}  // namespace tarvolin::win
