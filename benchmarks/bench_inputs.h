#pragma once
// Generated inputs of the benchmarks: images of alternating 64 KiB runs of random bytes and of
// zeros, so that their compression ratio is fixed, with the marker blocks of a Phoenix EFI image
// in the last (zero) run, where a search finds them last.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string_view>
#include <vector>

namespace tarvolin::bench {

inline constexpr std::size_t kRun = 64 * 1024;

// The markers sit in the last run; the block layouts are those the image readers read.
inline void PutMarkers(std::span<std::uint8_t> image) {
  if (image.size() < kRun) return;
  const std::size_t base = image.size() - kRun / 2;
  auto put = [&](std::size_t at, std::string_view text) {
    std::memcpy(image.subspan(base + at, text.size()).data(), text.data(), text.size());
  };
  put(0, "CMDB");
  put(32, "Version 2.2.0.312");
  put(1024, "QVLWUP");
  put(1024 + 10, "P05XYZ");
  put(1024 + 35, "QX500");
  put(1024 + 45, "XYZ");
  put(2048, "$FID\x03");
  put(2048 + 9, "XYZ");
  put(2048 + 44, "P05X");
  put(2048 + 52, "20261218");
  put(4096, "DEVELXYZ");
  put(8192, "$Revision:");
  put(8192 + 30, "P05XYZ");
}

inline std::vector<std::uint8_t> MakeImage(std::size_t size, bool markers) {
  std::vector<std::uint8_t> image(size);
  std::mt19937_64 random(20261218);
  for (std::size_t run = 0; run * kRun < size; run += 2) {
    const std::size_t end = std::min(size, (run + 1) * kRun);
    for (std::size_t at = run * kRun; at < end; at += 8) {
      const std::uint64_t word = random();
      std::memcpy(image.data() + at, &word, std::min<std::size_t>(8, end - at));
    }
  }
  if (markers) PutMarkers(image);
  return image;
}

// Every marker the three image readers look for, in the order they look.
inline constexpr std::string_view kReaderMarkers[] = {"CMDB", "Version", "QVLFID",    "QVLWUP",
                                                      "$FID", "DEVEL",   "$Revision:"};

}  // namespace tarvolin::bench
