#pragma once
// The Authenticode signature of the program's own file and the machine's trust policy, as the
// package check asks them of the system. The core reads the file and decides; the system only
// answers whether the signature holds and who made it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sys {

class File;

// Trust results as WinVerifyTrust gives them (HRESULT values).
namespace trust {
inline constexpr std::uint32_t kValid = 0;
inline constexpr std::uint32_t kInsufficientBuffer = 0x0000007A;  // a signature cut short (Wine)
inline constexpr std::uint32_t kReadFault = 0x8007001E;          // the file could not be read whole
inline constexpr std::uint32_t kSubjectNotTrusted = 0x800B0004;  // TRUST_E_SUBJECT_NOT_TRUSTED
inline constexpr std::uint32_t kNoSignature = 0x800B0100;        // TRUST_E_NOSIGNATURE
inline constexpr std::uint32_t kExpired = 0x800B0101;            // CERT_E_EXPIRED
inline constexpr std::uint32_t kUntrustedRoot = 0x800B0109;      // CERT_E_UNTRUSTEDROOT
inline constexpr std::uint32_t kChaining = 0x800B010A;           // CERT_E_CHAINING
inline constexpr std::uint32_t kRevoked = 0x800B010C;            // CERT_E_REVOKED
inline constexpr std::uint32_t kUntrustedTestRoot = 0x800B010D;  // CERT_E_UNTRUSTEDTESTROOT
inline constexpr std::uint32_t kRevocationFailure = 0x800B010E;  // CERT_E_REVOCATION_FAILURE
inline constexpr std::uint32_t kWrongUsage = 0x800B0110;         // CERT_E_WRONG_USAGE
inline constexpr std::uint32_t kExplicitDistrust = 0x800B0111;   // TRUST_E_EXPLICIT_DISTRUST
inline constexpr std::uint32_t kBadSignature = 0x80090006;       // NTE_BAD_SIGNATURE
inline constexpr std::uint32_t kCryptRevoked = 0x80092010;       // CRYPT_E_REVOKED
inline constexpr std::uint32_t kNoRevocationCheck = 0x80092012;  // CRYPT_E_NO_REVOCATION_CHECK
inline constexpr std::uint32_t kRevocationOffline = 0x80092013;  // CRYPT_E_REVOCATION_OFFLINE
inline constexpr std::uint32_t kBadDigest = 0x80096010;          // TRUST_E_BAD_DIGEST
inline constexpr std::uint32_t kBadEncoding = 0x8009310B;        // CRYPT_E_ASN1_BADTAG
}  // namespace trust

// Where the parts that the image hash leaves out lie in a PE file with a certificate table.
struct SignedLayout {
  std::uint64_t checksumOffset = 0;   // the optional header's CheckSum (4 bytes)
  std::uint64_t certEntryOffset = 0;  // the certificate-table data-directory entry (8 bytes)
  std::uint64_t certTableOffset = 0;  // the certificate table, a file offset
  std::uint32_t certTableSize = 0;
};

struct SignatureVerdict {
  std::uint32_t status = trust::kNoSignature;
  std::u16string signer;  // the signing certificate's simple name, where it could be read
};

// One check of one file, fed that file's bytes in order from its first byte, each byte once.
class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  virtual void Update(std::span<const std::uint8_t> bytes) = 0;
  virtual SignatureVerdict Finish() = 0;
};

// The machine policy's registry value as it was read.
struct TrustPolicyValue {
  // The read's Win32 status: 0 read, 2 (ERROR_FILE_NOT_FOUND) when key or value is not there.
  std::uint32_t status = 2;
  std::uint32_t type = 0;   // the value's registry type; REG_DWORD is 4
  std::uint32_t size = 0;   // bytes of data
  std::uint32_t dword = 0;  // the data, when it is a DWORD
};
inline constexpr std::uint32_t kPolicyNotThere = 2;
inline constexpr std::uint32_t kRegistryDword = 4;

class PackageTrust {
 public:
  virtual ~PackageTrust() = default;
  // Begins the check of the open file, whose layout the caller read from its headers. The check
  // reads the file, where it reads it at all, through that handle and never opens path again.
  virtual std::unique_ptr<SignatureCheck> BeginCheck(File& file, std::u16string_view path,
                                                     const SignedLayout& layout) = 0;
  // The machine policy set by IT staff that refuses unsigned packages and untrusted signers.
  virtual TrustPolicyValue ReadTrustPolicy() = 0;
};

}  // namespace tarvolin::sys
