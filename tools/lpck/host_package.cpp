/*
 * Walks a package once to collect its header and member entries, then reads member data on demand
 * at the offsets that walk recorded. Open has to succeed first; Expand and TrailerSize take an
 * entry from it and go back to the same open stream. That stream has a single position, so calls
 * may follow each other in any order but must not run at the same time. Expand feeds the stored
 * data through the gzip expander to the caller's sink, while TrailerSize looks at six bytes at
 * most.
 */
#include "tools/lpck/host_package.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

#include "support/text.h"

#ifdef _WIN32
#include <io.h>
#define LPCK_ISATTY _isatty
#define LPCK_FILENO _fileno
#else
#include <unistd.h>
#define LPCK_ISATTY isatty
#define LPCK_FILENO fileno
#endif

namespace tarvolin::lpck {

namespace {

// 4 MiB of stored data. Being above zero, the limit also keeps Advance from dividing by a zero
// total.
constexpr std::uint64_t kProgressThreshold = 4u << 20;
// Deflate cannot expand its input more than 1032-fold, so data this short cannot hold 4 GiB.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
// Ten bytes of fixed gzip header plus eight bytes of trailer.
constexpr std::uint64_t kGzipMinimumSize = 18;

// ReadAt reports a short read as success with a smaller count, so the count is compared too and a
// range past the end of the file fails.
bool ReadExactlyAt(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  return source.ReadAt(offset, buffer, got) && got == buffer.size();
}

}  // namespace

std::string Describe(const std::filesystem::path& path) {
  const std::u16string text = path.u16string();
  return ToUtf8(text);
}

std::string Utf8Name(std::u16string_view name) {
  return ToUtf8(name);
}

bool HostFileSource::Open(const std::filesystem::path& path) {
  file_.open(path, std::ios::binary);
  if (!file_) return false;
  file_.seekg(0, std::ios::end);
  const auto end = file_.tellg();
  if (end >= 0) size_ = static_cast<std::uint64_t>(end);
  file_.seekg(0);
  return true;
}

bool HostFileSource::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                            std::size_t& bytesRead) {
  // Reads that follow on skip the seek. After a short read position_ is empty and equals no
  // offset, so the stream's failed state is cleared here before seeking, which would otherwise
  // fail.
  if (position_ != offset) {
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
  }
  file_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  bytesRead = static_cast<std::size_t>(file_.gcount());
  // At the end the stream stops reading until it is cleared and sought again.
  position_ = file_ ? std::optional(offset + bytesRead) : std::nullopt;
  // Reaching the end is no error: the caller sees it as bytesRead below the buffer's size.
  return !file_.bad();
}

bool HostPackage::Open(const std::filesystem::path& path, std::string& error) {
  // A FIFO or a device would block the open or never end; a package is a file.
  std::error_code kind;
  const auto status = std::filesystem::status(path, kind);
  if (!kind && !std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return false;
  }
  if (!file_.Open(path)) {
    error = "cannot open the file";
    return false;
  }
  PackageWalker walker(file_);
  switch (walker.Start()) {
    case WalkStatus::kOk:
      break;
    case WalkStatus::kNoOffset:
      error = "not a valid packed file: too short to hold the package offset";
      return false;
    case WalkStatus::kBadHeader:
      switch (walker.HeaderProblem()) {
        case HeaderStatus::kShort:
          error = "not a valid packed file: the header is cut short";
          return false;
        case HeaderStatus::kUnterminatedText:
          error = "not a valid packed file: the extra flash arguments have no terminator";
          return false;
        case HeaderStatus::kOk:
        case HeaderStatus::kBadMagic:
          break;
      }
      error = "not a valid packed file: no \"LPCK\" at the package offset";
      return false;
    case WalkStatus::kEmpty:
      error = "archive empty; no files to extract";
      return false;
    default:
      error = "cannot read the file";
      return false;
  }
  header_ = walker.Header();
  packageOffset_ = walker.PackageOffset();

  WalkedMember member;
  // Every status other than kOk and kEnd fails the whole package. Entries collected before that
  // stay in members_, so the object is not to be used after a false return.
  for (WalkStatus walked; (walked = walker.Next(member)) != WalkStatus::kEnd;) {
    if (walked == WalkStatus::kOk) {
      members_.push_back(member);
      continue;
    }
    error = "member #" + std::to_string(walker.MemberNumber());
    if (walked == WalkStatus::kBadName) {
      error += ": " + std::string(NameProblemText(walker.MemberNameProblem()));
    } else {
      if (walked == WalkStatus::kDataCut) error += " (" + Utf8Name(member.name) + ")";
      error += ": the package ends before the member does";
    }
    return false;
  }
  return true;
}

ExpandStatus HostPackage::Expand(const WalkedMember& member, const ByteSink& sink) {
  MemberReader data(file_, member);
  // Progress counts stored bytes taken in, not expanded bytes given out, because only the stored
  // size is known beforehand.
  Progress progress("expanding " + Utf8Name(member.name), member.storedSize);
  return ExpandGzip(
      [&](std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
        if (!data.Read(buffer, bytesRead)) return false;
        progress.Advance(bytesRead);
        return true;
      },
      sink);
}

bool HostPackage::TrailerSize(const WalkedMember& member, std::uint64_t& size, bool& exact) {
  std::array<std::uint8_t, 2> magic{};
  // A member of zero or one byte is read only as far as it goes and then counts as plain data.
  const std::size_t head = std::min<std::size_t>(member.storedSize, magic.size());
  if (!ReadExactlyAt(file_, member.dataOffset, std::span(magic).first(head))) return false;
  // The updater passes data that is no gzip stream through unchanged.
  if (head < 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
    size = member.storedSize;
    exact = true;
    return true;
  }
  // Also keeps the trailer offset below from falling before the member's own data.
  if (member.storedSize < kGzipMinimumSize) return false;
  std::array<std::uint8_t, 4> isize{};
  if (!ReadExactlyAt(file_, member.dataOffset + member.storedSize - isize.size(), isize)) {
    return false;
  }
  // Little-endian: bytes 00 00 10 00 give 0x100000, or 1048576. Each byte is widened first so that
  // the shift by 24 cannot overflow an int.
  size = std::uint64_t{isize[0]} | std::uint64_t{isize[1]} << 8 | std::uint64_t{isize[2]} << 16 |
         std::uint64_t{isize[3]} << 24;
  // The field holds the size modulo 4 GiB.
  exact = std::uint64_t{member.storedSize} * kDeflateMaxRatio < (std::uint64_t{1} << 32);
  return true;
}

Progress::Progress(std::string label, std::uint64_t total)
    : label_(std::move(label)),
      total_(total),
      active_(total >= kProgressThreshold && LPCK_ISATTY(LPCK_FILENO(stderr)) != 0) {}

// Ends the line that Advance keeps rewriting, if it wrote one at all.
Progress::~Progress() {
  if (active_ && shown_ >= 0) std::fprintf(stderr, "\n");
}

void Progress::Advance(std::uint64_t bytes) {
  if (!active_) return;
  done_ += bytes;
  // With 8388608 bytes in total and 1048576 done this gives 12; the cap holds it at 100.
  const int percent = static_cast<int>(std::min<std::uint64_t>(done_ * 100 / total_, 100));
  // Writes only when the percentage changes, however small the reads are.
  if (percent == shown_) return;
  shown_ = percent;
  std::fprintf(stderr, "\rlpck: %s: %3d%%", label_.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace tarvolin::lpck
