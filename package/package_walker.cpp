/*
 * Finds the package through the offset in the program head, then steps from entry to entry by
 * adding up sizes. Start must run before Next, which uses the header and position it leaves
 * behind. A refusal is remembered in refused_ and repeated by later Next calls. MemberReader then
 * reads the data of an accepted member on its own position.
 */
#include "package/package_walker.h"

#include <algorithm>
#include <array>

namespace tarvolin::lpck {

WalkStatus PackageWalker::Start() {
  const auto refuse = [this](WalkStatus status) {
    refused_ = status;
    return status;
  };
  std::array<std::uint8_t, kProgramHeadSize> head{};
  std::size_t got = 0;
  if (!source_.ReadAt(0, head, got)) return refuse(WalkStatus::kHeadUnreadable);
  const auto offset = ReadPackageOffset(std::span(head).first(got));
  if (!offset) return refuse(WalkStatus::kNoOffset);
  packageOffset_ = *offset;

  std::array<std::uint8_t, kHeaderSize> header{};
  if (!source_.ReadAt(packageOffset_, header, got)) return refuse(WalkStatus::kHeaderUnreadable);
  headerStatus_ = ParseHeader(std::span(header).first(got), header_);
  if (headerStatus_ != HeaderStatus::kOk) return refuse(WalkStatus::kBadHeader);
  if (header_.memberCount == 0) return refuse(WalkStatus::kEmpty);
  size_ = source_.Size();
  // Widened before adding: an offset of 0xFFFFFFFF gives 0x10000021F instead of wrapping round in
  // 32 bits.
  position_ = std::uint64_t{packageOffset_} + kHeaderSize;
  return WalkStatus::kOk;
}

WalkStatus PackageWalker::Next(WalkedMember& member) {
  if (refused_) return *refused_;
  if (walked_ >= header_.memberCount) return WalkStatus::kEnd;
  const auto refuse = [this](WalkStatus status) {
    refused_ = status;
    return status;
  };
  ++walked_;
  member = WalkedMember{};
  std::array<std::uint8_t, kMemberEntrySize> bytes{};
  std::size_t got = 0;
  MemberEntry entry;
  if (!source_.ReadAt(position_, bytes, got) ||
      !ParseMemberEntry(std::span(bytes).first(got), entry)) {
    return refuse(WalkStatus::kEntryCut);
  }
  member.name = std::move(entry.name);
  nameProblem_ = CheckMemberName(member.name);
  if (nameProblem_ != NameProblem::kNone) return refuse(WalkStatus::kBadName);
  position_ += kMemberEntrySize;
  member.storedSize = entry.size;
  member.dataOffset = position_;
  // With 10,000 bytes in the source and data starting at 9,000, a size of 1,000 passes and 1,001
  // is refused. The min keeps the subtraction from going below zero. Without a known size,
  // MemberReader finds the cut.
  if (size_ && entry.size > *size_ - std::min(*size_, position_)) {
    return refuse(WalkStatus::kDataCut);
  }
  position_ += entry.size;
  return WalkStatus::kOk;
}

bool MemberReader::Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
  bytesRead = 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer.size()));
  if (wanted == 0) return true;
  std::size_t got = 0;
  if (!source_.ReadAt(position_, buffer.first(wanted), got) || got != wanted) return false;
  position_ += got;
  left_ -= got;
  bytesRead = got;
  return true;
}

}  // namespace tarvolin::lpck
