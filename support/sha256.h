#pragma once
// SHA-256 of bytes given in pieces, as lowercase hex: the digest the run history keeps of the
// package it ran. One implementation for both builds, so both write the same text.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tarvolin {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> data);
  // The digest of everything given; the object is spent afterwards.
  std::string HexDigest();

 private:
  void Block(std::span<const std::uint8_t, 64> block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t totalBytes_ = 0;
};

}  // namespace tarvolin
