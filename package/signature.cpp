/*
 * Decides whether the running program may go on to its package, by checking the signature in its
 * own file. The headers in the first piece locate the certificate table; then that piece and the
 * rest of the file go in order through one trust check, whose status becomes a state. A damaged
 * file is refused outright, an unsigned or untrusted one only when the machine policy asks for it.
 */
#include "package/signature.h"

#include <array>
#include <memory>
#include <vector>

#include "package/package.h"
#include "support/byte_reader.h"
#include "support/log.h"
#include "system/files.h"

namespace tarvolin {
namespace {

constexpr std::size_t kPiece = 64 * 1024;  // the headers must lie inside the first piece
constexpr std::size_t kNewHeaderField = 0x3C;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::size_t kChecksumField = 64;  // inside the optional header, both kinds
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::size_t kDirectoryEntrySize = 8;

constexpr sys::OpenRequest kReadProgram{sys::Access::kRead, sys::Share::kRead,
                                        sys::Disposition::kOpenExisting, false};

}  // namespace

// Follows offsets found in the file and tests reader.ok() before relying on a group of reads. With
// the PE header at 80h the optional header starts at 98h; in PE32 the checksum is then at D8h, the
// directory count at F4h and the certificate entry at 118h.
std::optional<sys::SignedLayout> ReadSignedLayout(std::span<const std::uint8_t> head) {
  ByteReader reader(head);
  const std::uint16_t mz = reader.U16(0);
  const std::uint32_t peOffset = reader.U32(kNewHeaderField);
  const std::uint32_t pe = reader.U32(peOffset);
  if (!reader.ok() || mz != 0x5A4D || pe != 0x00004550) return std::nullopt;  // "MZ", "PE\0\0"
  const std::size_t coff = std::size_t{peOffset} + 4;
  const std::uint16_t optionalSize = reader.U16(coff + 16);
  const std::size_t optional = coff + 20;
  const std::uint16_t magic = reader.U16(optional);
  if (!reader.ok() || (magic != kMagicPe32 && magic != kMagicPe32Plus)) return std::nullopt;
  // PE32+ has wider stack and heap sizes ahead of the count, which move it 16 bytes on.
  const std::size_t countField = optional + (magic == kMagicPe32 ? 92 : 108);
  const std::size_t directories = countField + 4;
  const std::size_t entry = directories + kCertificateDirectory * kDirectoryEntrySize;
  const std::uint32_t count = reader.U32(countField);
  const std::uint32_t tableOffset = reader.U32(entry);
  const std::uint32_t tableSize = reader.U32();
  // The entry must exist by count and lie inside the declared optional header: PE32 needs a count
  // of at least 5 and an optional size of at least 136 bytes.
  if (!reader.ok() || count <= kCertificateDirectory ||
      entry + kDirectoryEntrySize > optional + optionalSize || tableSize == 0) {
    return std::nullopt;
  }
  sys::SignedLayout layout;
  layout.checksumOffset = optional + kChecksumField;
  layout.certEntryOffset = entry;
  layout.certTableOffset = tableOffset;
  layout.certTableSize = tableSize;
  return layout;
}

// TRUST_E_NOSIGNATURE itself falls outside the range and counts as damaged, since InspectSignature
// asks only after it has found a certificate table.
SignatureState ClassifyTrustStatus(std::uint32_t status) {
  namespace trust = sys::trust;
  if (status == trust::kValid) return SignatureState::kValid;
  // The certificate problems (CERT_E_*) follow TRUST_E_NOSIGNATURE in one block of codes.
  const bool certificate = status > trust::kNoSignature && status <= 0x800B01FF;
  if (certificate || status == trust::kSubjectNotTrusted || status == trust::kCryptRevoked ||
      status == trust::kNoRevocationCheck || status == trust::kRevocationOffline) {
    return SignatureState::kUntrusted;
  }
  return SignatureState::kDamaged;
}

SignatureFinding InspectSignature(sys::File& file, std::u16string_view path,
                                  sys::PackageTrust& trust) {
  SignatureFinding finding;
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t got = 0;
  if (!ReadFully(file, piece, got)) return finding;  // extraction reports the unreadable file
  const auto layout = ReadSignedLayout(std::span(piece).first(got));
  if (!layout) return finding;
  // From here on the file claims a signature, so a read that fails midway leaves it damaged, not
  // unsigned.
  finding.state = SignatureState::kDamaged;
  const std::unique_ptr<sys::SignatureCheck> check = trust.BeginCheck(path, *layout);
  // The piece read for the headers is used again as the first update. A 150 KB file goes in as 64,
  // 64 and 22 KB; the next read gets 0 bytes and ends the loop.
  while (got > 0) {
    check->Update(std::span(piece).first(got));
    if (!ReadFully(file, piece, got)) {
      finding.status = sys::trust::kReadFault;
      return finding;
    }
  }
  sys::SignatureVerdict verdict = check->Finish();
  finding.state = ClassifyTrustStatus(verdict.status);
  finding.status = verdict.status;
  finding.signer = std::move(verdict.signer);
  return finding;
}

ResultCode CheckPackageSignature(sys::FileSystem& files, sys::PackageTrust& trust, AppLog& log,
                                 bool& refusedByPolicy, std::unique_ptr<sys::File>& checked) {
  refusedByPolicy = false;
  const std::u16string program = files.GetModuleFileName();
  std::uint32_t error = 0;
  checked = files.OpenFile(program, kReadProgram, error);
  if (!checked) return 0;  // the extraction that follows reports it
  const SignatureFinding finding = InspectSignature(*checked, program, trust);

  bool refuse = false;
  switch (finding.state) {
    case SignatureState::kValid:
      log.Write(u"Package signature : %s", finding.signer);
      return 0;
    case SignatureState::kDamaged:
      refuse = true;
      break;
    case SignatureState::kNotSigned:
      log.Write(u"Package is not signed");
      break;
    case SignatureState::kUntrusted:
      log.Write(u"Package signature not trusted : %s (%08X)", finding.signer, finding.status);
      break;
  }
  // The policy is asked only about unsigned and untrusted files; a damaged one is already refused
  // and leaves refusedByPolicy false.
  if (!refuse) {
    // Set by IT staff on the machine: a flag inside the package could be cleared by whoever
    // changes the package.
    refuse = trust.RequireTrustedSignature();
    refusedByPolicy = refuse;
  }
  if (!refuse) return 0;
  log.Write(u"Fail to Verify Package Signature : %08X", finding.status);
  return RETURN_FAIL_SIGNATURE;
}

}  // namespace tarvolin
