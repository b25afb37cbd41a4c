// lpck's own reader of a package file on the build host: list, the trailer sizes and expansion.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "tools/lpck/host_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The process id keeps fuzzers that run side by side off each other's file. Being static, the
  // path is reused, and each input overwrites the last.
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("lpck-reader-fuzz-" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, which flushes the bytes to disk, before Open reads the
    // same path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tarvolin::lpck::HostPackage package;
  std::string error;
  if (!package.Open(path, error)) {
    if (error.empty()) tarvolin::fuzz::Fault("a refusal without a message");
    return 0;
  }
  for (const auto& member : package.Members()) {
    if (member.dataOffset + member.storedSize > size) tarvolin::fuzz::Fault("member past the end");
    std::uint64_t expanded = 0;
    bool exact = false;
    package.TrailerSize(member, expanded, exact);
    std::uint64_t written = 0;
    package.Expand(member, [&](std::span<const std::uint8_t> out) {
      // The count starts anew for each member. Once it reaches 16 MiB the sink returns false, so a
      // tiny input that expands enormously cannot hold up the run.
      written += out.size();
      return written < (16u << 20);
    });
  }
  return 0;
}
