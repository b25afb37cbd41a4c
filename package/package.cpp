#include "package/package.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package/gzip_stream.h"
#include "package/lpck_format.h"
#include "package/package_walker.h"
#include "package/preflight.h"
#include "support/log.h"
#include "support/paths.h"
#include "support/text.h"
#include "system/files.h"

namespace tarvolin {

namespace {

// Marks the program image as one that carries a package; nothing in the program reads it.
[[gnu::used]] constexpr char kPackageImageMarker[] = "TaRvOlInSiG@";

// One fixed piece, on the heap rather than on the worker's stack.
constexpr std::size_t kCopyPiece = 128 * 1024;

constexpr std::array<std::u16string_view, 7> kPackageErrorTexts = {
    u"Success",
    u"Archive empty; no files to extract",
    u"Error in supplied Path",
    u"Could not create output archive file",
    u"Not a valid packed file",
    u"Failed while extracting one of the files",
    u"Input archive file failed to open",
};

// The program may well be started through a link; reading it writes nothing anywhere.
constexpr sys::OpenRequest kReadProgram{sys::Access::kRead, sys::Share::kRead,
                                        sys::Disposition::kOpenExisting, false};
constexpr sys::OpenRequest kReadShared{sys::Access::kRead, sys::Share::kRead,
                                       sys::Disposition::kOpenExisting, true};
// Never over a file that survived the clean-up, nor through a link under a member's name.
constexpr sys::OpenRequest kCreateShared{sys::Access::kWrite, sys::Share::kRead,
                                         sys::Disposition::kCreateNew, true};

// The extraction leaves at least what the pre-flight check asked for free on the disk.
constexpr std::uint64_t kFreeSpaceFloor = kRequiredFreeMegabytes << 20;
constexpr std::u16string_view kBelowFloor = u"the disk would fall below its free-space floor";
constexpr std::u16string_view kCutShort = u"package ends before the member does";

// Bytes that may still be written before the disk's free space reaches the floor.
std::uint64_t WriteBudget(const ExtractionTarget& target) {
  const auto free = target.freeDiskBytes;
  // The floor is 20 << 20 = 20,971,520 bytes: with 100 MiB free, 80 MiB may be written, with 20
  // MiB or less nothing. Unknown free space also gives 0, which refuses any data.
  return free && *free > kFreeSpaceFloor ? *free - kFreeSpaceFloor : 0;
}

// A sink that refuses what would pass the budget; overrun tells why it refused.
class BoundedWriter {
 public:
  BoundedWriter(sys::File& file, std::uint64_t& budget) : file_(file), budget_(budget) {}
  bool Write(std::span<const std::uint8_t> data) {
    // A piece is refused whole, before a byte of it reaches the file; one that exactly equals the
    // budget passes. The charge is made before the write and is not given back if the write fails.
    if (data.size() > budget_) {
      overrun_ = true;
      return false;
    }
    budget_ -= data.size();
    return file_.Write(data);
  }
  bool overrun() const { return overrun_; }

 private:
  sys::File& file_;
  std::uint64_t& budget_;
  bool overrun_ = false;
};

bool ExpandWithin(const ExtractionTarget& target, std::u16string_view name, std::uint64_t& budget);

class Extraction {
 public:
  Extraction(const ExtractionTarget& target, sys::File& program,
             std::optional<std::uint64_t> packageEnd, PackageOptions& options)
      : target_(target),
        files_(target.files),
        folder_(target.workFolder),
        program_(program),
        packageEnd_(packageEnd),
        options_(options) {}

  PackageError Run() {
    if (folder_.empty() || !files_.SetCurrentDirectory(folder_)) return PACKAGE_BAD_PATH;
    ProgramSource source(program_, packageEnd_);
    lpck::PackageWalker walker(source);
    switch (walker.Start()) {
      case lpck::WalkStatus::kOk:
      case lpck::WalkStatus::kEmpty:
        break;
      case lpck::WalkStatus::kHeadUnreadable:
        return PACKAGE_OPEN_FAILED;
      default:
        return PACKAGE_NOT_PACKED;
    }
    const lpck::PackageHeader& header = walker.Header();
    options_.optionBits |= OptionBits::FromBits(header.optionBits);
    options_.micomVendor = static_cast<MicomVendor>(header.micomVendor);
    options_.updateMethod = static_cast<UpdateMethod>(header.updateMethod);
    options_.extraFlashArgs.Assign(header.extraFlashArgs);
    if (header.memberCount == 0) return PACKAGE_EMPTY;

    budget_ = WriteBudget(target_);
    lpck::WalkedMember member;
    for (lpck::WalkStatus status; (status = walker.Next(member)) != lpck::WalkStatus::kEnd;) {
      if (status != lpck::WalkStatus::kOk) {
        Refused(walker, status, member);
        return PACKAGE_EXTRACT_FAILED;
      }
      if (!ExtractMember(source, member)) return PACKAGE_EXTRACT_FAILED;
    }
    return PACKAGE_SUCCESS;
  }

 private:
  bool Fail(std::u16string_view member, std::u16string_view reason) {
    target_.log.Write(u"Fail to extract package member %s : %s", member, reason);
    return false;
  }

  void Refused(const lpck::PackageWalker& walker, lpck::WalkStatus status,
               const lpck::WalkedMember& member) {
    // A bad name or a cut entry leaves no accepted name to log, so the number stands in, such as
    // #3. kDataCut is found after the name check, so there the name is used.
    const std::u16string number = Format(u"#%u", walker.MemberNumber());
    if (status == lpck::WalkStatus::kBadName) {
      Fail(number, Widen(lpck::NameProblemText(walker.MemberNameProblem())));
    } else {
      Fail(status == lpck::WalkStatus::kDataCut ? std::u16string_view(member.name)
                                                : std::u16string_view(number),
           kCutShort);
    }
  }

  bool ExtractMember(lpck::ByteSource& source, const lpck::WalkedMember& member) {
    const std::u16string path = PathInFolder(folder_, member.name);
    if (!FitsPath(path)) return Fail(member.name, u"path too long");

    std::uint32_t error = 0;
    auto out = files_.OpenFile(path, kCreateShared, error);
    if (!out) return Fail(member.name, Format(u"cannot create the file (%u)", error));
    if (const auto failure = CopyData(source, member, *out)) {
      // A cut member must not stay as if it were whole.
      out.reset();
      files_.DeleteFile(path);
      return Fail(member.name, *failure);
    }
    // Closed first, because this handle writes and ExpandWithin reopens the same file sharing only
    // reads, which Windows refuses while a writer is open.
    out.reset();
    return ExpandWithin(target_, member.name, budget_);
  }

  // Copies the member's data in pieces; the reason when it could not be copied whole.
  std::optional<std::u16string_view> CopyData(lpck::ByteSource& source,
                                              const lpck::WalkedMember& member, sys::File& out) {
    // Left unfilled: only what a read wrote is copied.
    const auto store = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyPiece);
    const std::span<std::uint8_t> piece(store.get(), kCopyPiece);
    lpck::MemberReader data(source, member);
    for (;;) {
      std::size_t got = 0;
      if (!data.Read(piece, got)) return kCutShort;
      if (got == 0) return std::nullopt;
      BoundedWriter writer(out, budget_);
      if (!writer.Write(std::span(piece).first(got))) {
        return writer.overrun() ? kBelowFloor : u"cannot write the file";
      }
    }
  }

  const ExtractionTarget& target_;
  sys::FileSystem& files_;
  std::u16string_view folder_;
  sys::File& program_;
  std::optional<std::uint64_t> packageEnd_;
  PackageOptions& options_;
  std::uint64_t budget_ = 0;
};

}  // namespace

std::u16string_view PackageErrorText(PackageError error) {
  if (error < 0 || static_cast<std::size_t>(error) >= kPackageErrorTexts.size()) return u"";
  return kPackageErrorTexts[static_cast<std::size_t>(error)];
}

std::unique_ptr<sys::File> OpenOwnProgram(sys::FileSystem& files, std::uint32_t& error) {
  const std::u16string program = files.GetModuleFileName();
  if (program.empty()) {
    error = sys::error::kFileNotFound;
    return nullptr;
  }
  return files.OpenFile(program, kReadProgram, error);
}

bool ProgramSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                           std::size_t& bytesRead) {
  bytesRead = 0;
  if (end_) {
    const std::uint64_t left = *end_ - std::min(*end_, offset);
    buffer = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size())));
    if (buffer.empty()) return true;
  }
  if (position_ != offset && !file_.Seek(offset)) {
    position_.reset();
    return false;
  }
  if (!ReadFully(file_, buffer, bytesRead)) {
    position_.reset();
    return false;
  }
  position_ = offset + bytesRead;
  return true;
}

std::optional<std::uint64_t> ProgramSource::Size() {
  const auto size = file_.Size();
  if (!end_) return size;
  return size ? std::min(*size, *end_) : *end_;
}

PackageError ExtractPackage(const ExtractionTarget& target, sys::File& program,
                            std::optional<std::uint64_t> packageEnd, PackageOptions& options) {
  Extraction extraction(target, program, packageEnd, options);
  return extraction.Run();
}

bool ExpandMember(const ExtractionTarget& target, std::u16string_view name) {
  // The budget starts afresh from target.freeDiskBytes, so what earlier calls wrote counts only if
  // the caller has updated that figure.
  std::uint64_t budget = WriteBudget(target);
  return ExpandWithin(target, name, budget);
}

namespace {

// Serves both the extraction and ExpandMember, whose name comes straight from its caller and is
// therefore checked here. The compressed file is kept whether or not the expansion works.
bool ExpandWithin(const ExtractionTarget& target, std::u16string_view name, std::uint64_t& budget) {
  const std::u16string_view folder = target.workFolder;
  if (folder.empty() || lpck::CheckMemberName(name) != lpck::NameProblem::kNone) return false;
  sys::FileSystem& files = target.files;
  const std::u16string outputPath = PathInFolder(folder, lpck::ExpandedName(name));
  std::uint32_t error = 0;
  auto output = files.OpenFile(outputPath, kCreateShared, error);
  if (!output) {
    target.log.Write(u"Fail to extract package member %s : cannot create the file (%u)", name,
                     error);
    return false;
  }
  auto input = files.OpenFile(PathInFolder(folder, name), kReadShared, error);
  // Stands when the input cannot be opened, so that case shares the clean-up below and is logged
  // as a read error.
  ExpandStatus status = ExpandStatus::kReadError;
  BoundedWriter writer(*output, budget);
  if (input) {
    status = ExpandGzip([&](std::span<std::uint8_t> buffer,
                            std::size_t& bytesRead) { return input->Read(buffer, bytesRead); },
                        [&](std::span<const std::uint8_t> data) { return writer.Write(data); });
  }
  if (status == ExpandStatus::kOk) return true;
  // A half-expanded image must not be found later as if it were whole.
  output.reset();
  files.DeleteFile(outputPath);
  // The writer is asked first, because ExpandGzip sees only a failed write and cannot tell a spent
  // budget from a file error.
  target.log.Write(
      u"Fail to extract package member %s : %s", name,
      writer.overrun() ? std::u16string(kBelowFloor) : Widen(ExpandStatusText(status)));
  return false;
}

}  // namespace

// A single read may bring fewer bytes than asked, hence the loop. The end of the file is no error:
// asking for 64 bytes of a 40-byte file returns true with total 40, so callers must compare.
bool ReadFully(sys::File& file, std::span<std::uint8_t> buffer, std::size_t& total) {
  total = 0;
  while (total < buffer.size()) {
    std::size_t bytesRead = 0;
    if (!file.Read(buffer.subspan(total), bytesRead)) return false;
    if (bytesRead == 0) break;
    total += bytesRead;
  }
  return true;
}

}  // namespace tarvolin
