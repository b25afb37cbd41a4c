#pragma once
// The drive encryption of the system drive (BitLocker), as the encryption provider of the system
// reports and changes it. A BIOS update changes what the TPM measures at boot, so protection that
// stays on sends the next start to the recovery-key screen.

#include <cstdint>

namespace tarvolin::sys {

enum class DriveProtection : std::uint8_t {
  kAbsent,   // no encryption provider, or the system drive is not an encryptable volume
  kOff,      // encrypted or not, its key protectors are not in force
  kOn,       // protection is on: a changed boot measurement asks for the recovery key
  kUnknown,  // the provider did not answer
};

struct ProtectionStatus {
  DriveProtection protection = DriveProtection::kAbsent;
  std::uint32_t error = 0;  // the provider's status with kUnknown
};

class DiskEncryption {
 public:
  virtual ~DiskEncryption() = default;
  virtual ProtectionStatus SystemDriveProtection() = 0;
  // Disables the system drive's key protectors until restarts restarts have passed; 0, or the
  // provider's status.
  virtual std::uint32_t SuspendProtection(std::uint32_t restarts) = 0;
  // Puts the key protectors back in force; 0, or the provider's status.
  virtual std::uint32_t ResumeProtection() = 0;
};

}  // namespace tarvolin::sys
