#pragma once
// A package file on the build host, read with the updater's own checks: lpck list and extract
// accept exactly the packages the updater accepts.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/gzip_stream.h"
#include "package/lpck_format.h"

namespace tarvolin::lpck {

struct HostMember {
  std::u16string name;
  std::uint32_t storedSize = 0;
  std::uint64_t dataOffset = 0;
};

class HostPackage {
 public:
  // Reads the header and every member entry; false with a message naming what is wrong.
  bool Open(const std::filesystem::path& path, std::string& error);

  const PackageHeader& Header() const { return header_; }
  std::uint32_t PackageOffset() const { return packageOffset_; }
  const std::vector<HostMember>& Members() const { return members_; }

  // Expands one member into sink.
  ExpandStatus Expand(const HostMember& member, const ByteSink& sink);

  // The member's expanded size as its data's first two and last four bytes tell it, without
  // expanding anything; false when those bytes cannot be read.
  bool TrailerSize(const HostMember& member, std::uint64_t& size, bool& exact);

 private:
  std::ifstream file_;
  PackageHeader header_;
  std::uint32_t packageOffset_ = 0;
  std::vector<HostMember> members_;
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
