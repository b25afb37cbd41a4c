#pragma once
// The check of the program's own Authenticode signature before its package is read: a damaged or
// altered package is refused before anything of it reaches the disk.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result_code.h"
#include "system/signature.h"

namespace tarvolin {

class AppLog;

namespace sys {
class File;
class FileSystem;
}  // namespace sys

// The layout of a PE file with a certificate table, read from its first bytes; nullopt for a file
// that is not a whole PE image (the headers do not fit in head) or has no certificate table.
std::optional<sys::SignedLayout> ReadSignedLayout(std::span<const std::uint8_t> head);

enum class SignatureState : std::uint8_t {
  kNotSigned,  // no PE image or no certificate table
  kValid,      // the digest matches and the signer is trusted
  kUntrusted,  // the digest matches, the signer is not trusted
  kDamaged,    // the digest does not match, or the signature cannot be read whole
};

// How a trust result counts: certificate and revocation problems make a signer untrusted; any
// other failure means the signature does not vouch for these bytes.
SignatureState ClassifyTrustStatus(std::uint32_t status);

struct SignatureFinding {
  SignatureState state = SignatureState::kNotSigned;
  std::uint32_t status = sys::trust::kNoSignature;
  std::u16string signer;
};

// Reads the file once from its first byte to its end and has trust check the signature it
// carries. A file that cannot be read whole counts as damaged.
SignatureFinding InspectSignature(sys::File& file, std::u16string_view path,
                                  sys::PackageTrust& trust);

// Checks the running program's file and logs the finding. 0 to go on, or RETURN_FAIL_SIGNATURE;
// refusedByPolicy tells whether only the machine policy refused it (unsigned or untrusted). The
// file stays open in checked, shared for reading only, so that it cannot be renamed or replaced
// before the extraction has read it.
ResultCode CheckPackageSignature(sys::FileSystem& files, sys::PackageTrust& trust, AppLog& log,
                                 bool& refusedByPolicy, std::unique_ptr<sys::File>& checked);

}  // namespace tarvolin
