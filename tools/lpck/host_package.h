#pragma once
// A package file on the build host, walked by the updater's own walker: lpck list and extract
// accept exactly the packages the updater accepts.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/gzip_stream.h"
#include "package/lpck_format.h"
#include "package/package_walker.h"

namespace tarvolin::lpck {

// A file of the build host read at offsets.
class HostFileSource : public ByteSource {
 public:
  bool Open(const std::filesystem::path& path);
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer,
              std::size_t& bytesRead) override;
  std::optional<std::uint64_t> Size() override { return size_; }

 private:
  std::ifstream file_;
  std::optional<std::uint64_t> size_;
  std::optional<std::uint64_t> position_;  // where the next read starts, when it reads on
};

class HostPackage {
 public:
  // Reads the header and every member entry; false with a message naming what is wrong.
  bool Open(const std::filesystem::path& path, std::string& error);

  const PackageHeader& Header() const { return header_; }
  std::uint32_t PackageOffset() const { return packageOffset_; }
  const std::vector<WalkedMember>& Members() const { return members_; }

  // Expands one member into sink.
  ExpandStatus Expand(const WalkedMember& member, const ByteSink& sink);

  // The member's expanded size as its data's first two and last four bytes tell it, without
  // expanding anything; false when those bytes cannot be read.
  bool TrailerSize(const WalkedMember& member, std::uint64_t& size, bool& exact);

 private:
  HostFileSource file_;
  PackageHeader header_;
  std::uint32_t packageOffset_ = 0;
  std::vector<WalkedMember> members_;
};

std::string Describe(const std::filesystem::path& path);
std::string Utf8Name(std::u16string_view name);

// Progress on standard error for long members, only when it is a terminal.
class Progress {
 public:
  Progress(std::string label, std::uint64_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Advance(std::uint64_t bytes);

 private:
  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int shown_ = -1;
  bool active_;
};

}  // namespace tarvolin::lpck
