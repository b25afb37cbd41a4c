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

constexpr std::uint64_t kProgressThreshold = 4u << 20;
// Deflate cannot expand its input more than 1032-fold, so data this short cannot hold 4 GiB.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
constexpr std::uint64_t kGzipMinimumSize = 18;

bool ReadExactly(std::ifstream& file, std::span<std::uint8_t> buffer) {
  file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  return static_cast<std::size_t>(file.gcount()) == buffer.size();
}

}  // namespace

std::string Describe(const std::filesystem::path& path) {
  const std::u16string text = path.u16string();
  return ToUtf8(text);
}

std::string Utf8Name(std::u16string_view name) {
  return ToUtf8(name);
}

bool HostPackage::Open(const std::filesystem::path& path, std::string& error) {
  // A FIFO or a device would block the open or never end; a package is a file.
  std::error_code kind;
  const auto status = std::filesystem::status(path, kind);
  if (!kind && !std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return false;
  }
  file_.open(path, std::ios::binary);
  if (!file_) {
    error = "cannot open the file";
    return false;
  }
  file_.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(file_.tellg());
  file_.seekg(0);

  std::array<std::uint8_t, kProgramHeadSize> head{};
  file_.read(reinterpret_cast<char*>(head.data()), head.size());
  const auto offset =
      ReadPackageOffset(std::span(head).first(static_cast<std::size_t>(file_.gcount())));
  if (!offset) {
    error = "not a valid packed file: too short to hold the package offset";
    return false;
  }
  packageOffset_ = *offset;
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(packageOffset_));

  std::array<std::uint8_t, kHeaderSize> headerBytes{};
  file_.read(reinterpret_cast<char*>(headerBytes.data()), headerBytes.size());
  const auto headerSize = static_cast<std::size_t>(file_.gcount());
  switch (ParseHeader(std::span(headerBytes).first(headerSize), header_)) {
    case HeaderStatus::kOk:
      break;
    case HeaderStatus::kBadMagic:
      error = "not a valid packed file: no \"LPCK\" at the package offset";
      return false;
    case HeaderStatus::kShort:
      error = "not a valid packed file: the header is cut short";
      return false;
    case HeaderStatus::kUnterminatedText:
      error = "not a valid packed file: the extra flash arguments have no terminator";
      return false;
  }
  if (header_.memberCount == 0) {
    error = "archive empty; no files to extract";
    return false;
  }

  std::uint64_t position = std::uint64_t{packageOffset_} + kHeaderSize;
  for (std::uint32_t index = 0; index < header_.memberCount; ++index) {
    const std::string where = "member #" + std::to_string(index + 1);
    std::array<std::uint8_t, kMemberEntrySize> entryBytes{};
    MemberEntry entry;
    if (!ReadExactly(file_, entryBytes) || !ParseMemberEntry(entryBytes, entry)) {
      error = where + ": the package ends before the member does";
      return false;
    }
    const NameProblem problem = CheckMemberName(entry.name);
    if (problem != NameProblem::kNone) {
      error = where + ": " + std::string(NameProblemText(problem));
      return false;
    }
    position += kMemberEntrySize;
    if (entry.size > fileSize - std::min(fileSize, position)) {
      error = where + " (" + Utf8Name(entry.name) + "): the package ends before the member does";
      return false;
    }
    members_.push_back({entry.name, entry.size, position});
    position += entry.size;
    file_.seekg(static_cast<std::streamoff>(position));
  }
  return true;
}

ExpandStatus HostPackage::Expand(const HostMember& member, const ByteSink& sink) {
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(member.dataOffset));
  std::uint64_t left = member.storedSize;
  Progress progress("expanding " + Utf8Name(member.name), member.storedSize);
  return ExpandGzip(
      [&](std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        bytesRead = 0;
        if (wanted == 0) return true;
        if (!ReadExactly(file_, buffer.first(wanted))) return false;
        bytesRead = wanted;
        left -= wanted;
        progress.Advance(wanted);
        return true;
      },
      sink);
}

bool HostPackage::TrailerSize(const HostMember& member, std::uint64_t& size, bool& exact) {
  std::array<std::uint8_t, 2> magic{};
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(member.dataOffset));
  const std::size_t head = std::min<std::size_t>(member.storedSize, magic.size());
  if (!ReadExactly(file_, std::span(magic).first(head))) return false;
  // The updater passes data that is no gzip stream through unchanged.
  if (head < 2 || magic[0] != 0x1F || magic[1] != 0x8B) {
    size = member.storedSize;
    exact = true;
    return true;
  }
  if (member.storedSize < kGzipMinimumSize) return false;
  std::array<std::uint8_t, 4> isize{};
  file_.seekg(static_cast<std::streamoff>(member.dataOffset + member.storedSize - isize.size()));
  if (!ReadExactly(file_, isize)) return false;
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

Progress::~Progress() {
  if (active_ && shown_ >= 0) std::fprintf(stderr, "\n");
}

void Progress::Advance(std::uint64_t bytes) {
  if (!active_) return;
  done_ += bytes;
  const int percent = static_cast<int>(std::min<std::uint64_t>(done_ * 100 / total_, 100));
  if (percent == shown_) return;
  shown_ = percent;
  std::fprintf(stderr, "\rlpck: %s: %3d%%", label_.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace tarvolin::lpck
