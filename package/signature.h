#pragma once
// The check of the program's own Authenticode signature before its package is read: a damaged or
// altered package is refused before anything of it reaches the disk.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/result_code.h"
#include "system/digest.h"
#include "system/files.h"
#include "system/signature.h"

namespace tarvolin {

class AppLog;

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
  std::optional<std::uint64_t> certificateTable;  // its offset, for a file that has one
};

// Windows' rules for where the table lies: 8-byte aligned, and nothing of the file behind it.
bool CertificateTableAtEnd(const sys::SignedLayout& layout, std::uint64_t fileSize);

// Reads the file once from its first byte to its end, handing every piece to seen when given,
// and has trust check the signature it carries. A file that cannot be read whole counts as
// damaged, as does a signed file whose table is not where Windows requires it, or whose package
// runs into the table or ends before it by more than the table's alignment.
SignatureFinding InspectSignature(
    sys::File& file, std::u16string_view path, sys::PackageTrust& trust,
    const std::function<void(std::span<const std::uint8_t>)>& seen = nullptr);

// The running program's own file, opened once at the start of the run and held until its end:
// the check, the digests, the extraction and the verification copy all read through this one
// handle, shared for reading only, so that the file can be neither written, renamed nor deleted
// meanwhile and no path is opened twice.
struct CheckedProgram {
  std::u16string path;
  std::unique_ptr<sys::File> file;
  std::uint32_t openError = 0;  // why file is null
  bool digested = false;        // the digests below were taken (they may still be missing)
  std::string sha256;           // of the whole file, lowercase hex; empty when it could not be had
  std::uint64_t programPartSize = 0;  // the bytes before the package; 0 when there is no package
  std::optional<sys::Sha256Value> programPartSha256;
  // A signed file's package ends at its certificate table; nullopt: at the end of the file.
  std::optional<std::uint64_t> packageEnd;
};

// Opens the running program's own file into program (openError when it cannot be opened).
void OpenCheckedProgram(sys::FileSystem& files, CheckedProgram& program);

// Reads the held file whole for its digests, when the check has not already done so.
void DigestCheckedProgram(sys::Digests& digests, CheckedProgram& program);

// Checks the held program file and logs the finding, taking its digests on the way. nullopt to go
// on, or RETURN_FAIL_SIGNATURE, also when the file could not be opened or read; refusedByPolicy
// tells whether only the machine policy refused it (unsigned or untrusted).
[[nodiscard]] std::optional<ResultCode> CheckPackageSignature(sys::PackageTrust& trust,
                                                              sys::Digests& digests, AppLog& log,
                                                              bool& refusedByPolicy,
                                                              CheckedProgram& program);

// Whether the machine policy asks for trusted signatures. Only a value that is not there, or a
// DWORD of 0, counts as off: a value of another type or size and a read that fails otherwise are
// logged and count as on.
bool RequireTrustedSignature(sys::PackageTrust& trust, AppLog& log);

}  // namespace tarvolin
