#include "package/signature.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "package/lpck_format.h"
#include "package/package.h"
#include "package/package_walker.h"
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

constexpr std::uint64_t kTableAlignment = 8;

std::uint32_t HresultFromWin32(std::uint32_t error) {
  return error == 0 ? 0 : 0x80070000 | (error & 0xFFFF);
}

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

bool CertificateTableAtEnd(const sys::SignedLayout& layout, std::uint64_t fileSize) {
  // A table that runs past the end is cut short, which the trust check reports as such.
  return layout.certTableOffset % kTableAlignment == 0 &&
         layout.certTableOffset + layout.certTableSize >= fileSize;
}

namespace {

// Whether a signed file's package lies wholly before its certificate table, with at most the
// table's alignment between them. A head that names no package leaves nothing to check here: the
// extraction refuses it.
bool PackageEndsAtTable(sys::File& file, std::uint64_t table) {
  ProgramSource source(file, table);
  lpck::PackageWalker walker(source);
  const lpck::WalkStatus started = walker.Start();
  const std::uint64_t header = std::uint64_t{walker.PackageOffset()} + lpck::kHeaderSize;
  switch (started) {
    case lpck::WalkStatus::kOk:
    case lpck::WalkStatus::kEmpty:
      break;
    case lpck::WalkStatus::kBadHeader:
      return header <= table;  // a header cut short by the table is the package running into it
    case lpck::WalkStatus::kNoOffset:
      return true;
    default:
      return false;
  }
  std::uint64_t end = header;
  lpck::WalkedMember member;
  for (;;) {
    switch (walker.Next(member)) {
      case lpck::WalkStatus::kOk:
        end = member.dataOffset + member.storedSize;
        continue;
      case lpck::WalkStatus::kEnd:
      case lpck::WalkStatus::kEmpty:
        return table - end < kTableAlignment;
      case lpck::WalkStatus::kBadName:
        return true;
      default:  // an entry or data that the table cuts short
        return false;
    }
  }
}

// The SHA-256 of the whole file and of its program part (the bytes before the package), fed the
// file's pieces in order from its first byte.
class ProgramDigests {
 public:
  explicit ProgramDigests(sys::Digests& digests) {
    if (digests.StartSha256(whole_) != sys::digest::kOk) whole_.reset();
    if (digests.StartSha256(part_) != sys::digest::kOk) part_.reset();
  }

  void Update(std::span<const std::uint8_t> bytes) {
    if (position_ == 0) {
      const auto offset =
          lpck::ReadPackageOffset(bytes.first(std::min(bytes.size(), lpck::kProgramHeadSize)));
      partSize_ = offset.value_or(0);
    }
    if (whole_ && whole_->Update(bytes) != sys::digest::kOk) whole_.reset();
    const std::uint64_t inPart = partSize_ - std::min(partSize_, position_);
    const auto partBytes =
        bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(inPart, bytes.size())));
    if (part_ && !partBytes.empty() && part_->Update(partBytes) != sys::digest::kOk) {
      part_.reset();
    }
    position_ += bytes.size();
  }

  void Finish(CheckedProgram& program) {
    program.digested = true;
    sys::Sha256Value value{};
    if (whole_ && whole_->Finish(value) == sys::digest::kOk) {
      program.sha256 = sys::LowercaseHex(value);
    }
    // A package offset beyond the end leaves no program part to copy.
    if (partSize_ == 0 || partSize_ > position_) return;
    program.programPartSize = partSize_;
    if (part_ && part_->Finish(value) == sys::digest::kOk) program.programPartSha256 = value;
  }

 private:
  std::unique_ptr<sys::Hash> whole_;
  std::unique_ptr<sys::Hash> part_;
  std::uint64_t partSize_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace

SignatureFinding InspectSignature(sys::File& file, std::u16string_view path,
                                  sys::PackageTrust& trust,
                                  const std::function<void(std::span<const std::uint8_t>)>& seen) {
  SignatureFinding unreadable;
  unreadable.state = SignatureState::kDamaged;
  unreadable.status = sys::trust::kReadFault;
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t got = 0;
  if (!file.Seek(0) || !ReadFully(file, piece, got)) return unreadable;
  const auto layout = ReadSignedLayout(std::span(piece).first(got));
  std::unique_ptr<sys::SignatureCheck> check;
  if (layout) check = trust.BeginCheck(file, path, *layout);
  // The trust check may read through the same handle; the core keeps its own position.
  std::uint64_t size = 0;
  while (got > 0) {
    const auto bytes = std::span(piece).first(got);
    if (seen) seen(bytes);
    if (check) check->Update(bytes);
    size += got;
    if (!file.Seek(size) || !ReadFully(file, piece, got)) return unreadable;
  }
  SignatureFinding finding;
  if (!layout) return finding;
  finding.state = SignatureState::kDamaged;
  finding.certificateTable = layout->certTableOffset;
  if (!CertificateTableAtEnd(*layout, size)) return finding;  // as Windows: TRUST_E_NOSIGNATURE
  sys::SignatureVerdict verdict = check->Finish();
  finding.state = ClassifyTrustStatus(verdict.status);
  finding.status = verdict.status;
  finding.signer = std::move(verdict.signer);
  if (finding.state != SignatureState::kDamaged &&
      !PackageEndsAtTable(file, layout->certTableOffset)) {
    // The signature holds for the file, but the package would read bytes it does not cover.
    finding.state = SignatureState::kDamaged;
    finding.status = sys::trust::kBadDigest;
  }
  return finding;
}

void OpenCheckedProgram(sys::FileSystem& files, CheckedProgram& program) {
  program = CheckedProgram{};
  program.path = files.GetModuleFileName();
  program.file = OpenOwnProgram(files, program.openError);
  if (!program.file && program.openError == 0) program.openError = sys::error::kFileNotFound;
}

void DigestCheckedProgram(sys::Digests& digests, CheckedProgram& program) {
  if (program.digested || !program.file) return;
  ProgramDigests digest(digests);
  std::vector<std::uint8_t> piece(kPiece);
  std::size_t got = 0;
  if (!program.file->Seek(0)) return;
  do {
    if (!ReadFully(*program.file, piece, got)) return;
    digest.Update(std::span(piece).first(got));
  } while (got > 0);
  digest.Finish(program);
}

bool RequireTrustedSignature(sys::PackageTrust& trust, AppLog& log) {
  constexpr std::uint32_t kMoreData = 234;  // ERROR_MORE_DATA: a value longer than a DWORD
  const sys::TrustPolicyValue policy = trust.ReadTrustPolicy();
  if (policy.status == sys::kPolicyNotThere) return false;
  if (policy.status != 0 && policy.status != kMoreData) {
    log.Write(u"Fail to read the policy RequireTrustedSignature : %u", policy.status);
    return true;
  }
  if (policy.type != sys::kRegistryDword || policy.size != 4 || policy.status == kMoreData) {
    log.Write(u"Policy RequireTrustedSignature is not a DWORD : type %u, %u bytes", policy.type,
              policy.size);
    return true;
  }
  return policy.dword != 0;
}

std::optional<ResultCode> CheckPackageSignature(sys::PackageTrust& trust, sys::Digests& digests,
                                                AppLog& log, bool& refusedByPolicy,
                                                CheckedProgram& program) {
  refusedByPolicy = false;
  SignatureFinding finding;
  if (program.file) {
    ProgramDigests digest(digests);
    finding =
        InspectSignature(*program.file, program.path, trust,
                         [&digest](std::span<const std::uint8_t> bytes) { digest.Update(bytes); });
    if (finding.status != sys::trust::kReadFault) digest.Finish(program);
    program.packageEnd = finding.certificateTable;
  } else {
    // Nothing vouches for a file that cannot be read: it is refused as a damaged one is.
    finding.state = SignatureState::kDamaged;
    finding.status = HresultFromWin32(program.openError);
  }

  bool refuse = false;
  switch (finding.state) {
    case SignatureState::kValid:
      log.Write(u"Package signature : %s", finding.signer);
      return std::nullopt;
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
  if (!refuse) {
    // Set by IT staff on the machine: a flag inside the package could be cleared by whoever
    // changes the package.
    refuse = RequireTrustedSignature(trust, log);
    refusedByPolicy = refuse;
  }
  if (!refuse) return std::nullopt;
  log.Write(u"Fail to Verify Package Signature : %08X", finding.status);
  return RETURN_FAIL_SIGNATURE;
}

}  // namespace tarvolin
