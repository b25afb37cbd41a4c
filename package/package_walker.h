#pragma once
// The one walk over a package: the offset in the program head, the header behind it, and each
// member entry in turn, with the checks that decide whether a package is accepted at all. The
// updater walks its own program file with it and lpck a file of the build host, so both accept
// and refuse the same packages.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "package/lpck_format.h"

namespace tarvolin::lpck {

// Whatever holds the package, read at offsets.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads buffer.size() bytes at offset, fewer only where the source ends; false on a read error.
  virtual bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
                      std::size_t& bytesRead) = 0;
  // nullopt when the source cannot tell.
  virtual std::optional<std::uint64_t> Size() = 0;
};

enum class WalkStatus : std::uint8_t {
  kOk,
  kEnd,               // every member named by the header has been walked
  kHeadUnreadable,    // the program head could not be read
  kNoOffset,          // the source is too short to hold the package offset
  kHeaderUnreadable,  // the header could not be read at the package offset
  kBadHeader,         // HeaderProblem() tells why
  kEmpty,             // the header is whole but names no member
  kEntryCut,          // the source ends, or fails, inside a member entry
  kBadName,           // MemberNameProblem() tells why
  kDataCut,           // the member's data runs past the end of the source
};

struct WalkedMember {
  std::u16string name;  // as stored; checked only when Next returns kOk
  std::uint32_t storedSize = 0;
  std::uint64_t dataOffset = 0;  // in the source
};

class PackageWalker {
 public:
  explicit PackageWalker(ByteSource& source) : source_(source) {}

  // Reads the package offset and the header. Header() is filled on kOk and kEmpty.
  WalkStatus Start();
  // The next member entry, whose data follows it; kEnd after the last. Entries are read one at a
  // time, so a member's data may be used before the next entry is asked for. After a refusal every
  // further call refuses the same way.
  WalkStatus Next(WalkedMember& member);

  const PackageHeader& Header() const { return header_; }
  std::uint32_t PackageOffset() const { return packageOffset_; }
  // The 1-based number of the member Next walked or refused last.
  std::uint32_t MemberNumber() const { return walked_; }
  HeaderStatus HeaderProblem() const { return headerStatus_; }
  NameProblem MemberNameProblem() const { return nameProblem_; }

 private:
  ByteSource& source_;
  PackageHeader header_;
  std::uint32_t packageOffset_ = 0;
  HeaderStatus headerStatus_ = HeaderStatus::kOk;
  NameProblem nameProblem_ = NameProblem::kNone;
  std::optional<std::uint64_t> size_;
  std::uint64_t position_ = 0;  // of the next entry
  std::uint32_t walked_ = 0;
  std::optional<WalkStatus> refused_;
};

// One member's data, read in order and never past its stored size.
class MemberReader {
 public:
  MemberReader(ByteSource& source, const WalkedMember& member)
      : source_(source), position_(member.dataOffset), left_(member.storedSize) {}

  // Fills as much of buffer as the member still holds; bytesRead 0 once it is all read. False when
  // the source fails or ends before the member does.
  bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead);

 private:
  ByteSource& source_;
  std::uint64_t position_;
  std::uint64_t left_;
};

}  // namespace tarvolin::lpck
