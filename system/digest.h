#pragma once
// Message digests from the system's own implementation: the run history keeps the SHA-256 of the
// package it ran, and the whole package passes through it on every run.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarvolin::sys {

// Outcomes: 0 is success; anything else is the implementation's own status (an NTSTATUS on
// Windows), kept for the log.
namespace digest {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kUnavailable = 0xC0000225;  // STATUS_NOT_FOUND: no such algorithm
inline constexpr std::uint32_t kFailed = 0xC0000001;       // STATUS_UNSUCCESSFUL
inline constexpr std::size_t kSha256Size = 32;
}  // namespace digest

using Sha256Value = std::array<std::uint8_t, digest::kSha256Size>;

// One digest, fed its input in pieces in order; spent once finished.
class Hash {
 public:
  virtual ~Hash() = default;
  virtual std::uint32_t Update(std::span<const std::uint8_t> bytes) = 0;
  virtual std::uint32_t Finish(Sha256Value& value) = 0;
};

class Digests {
 public:
  virtual ~Digests() = default;
  // Sets hash to a fresh SHA-256 on success.
  virtual std::uint32_t StartSha256(std::unique_ptr<Hash>& hash) = 0;
};

inline std::string LowercaseHex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// The SHA-256 of bytes as lowercase hex, into hex on success only.
inline std::uint32_t Sha256Hex(Digests& digests, std::span<const std::uint8_t> bytes,
                               std::string& hex) {
  std::unique_ptr<Hash> hash;
  std::uint32_t outcome = digests.StartSha256(hash);
  if (outcome != digest::kOk) return outcome;
  if (!hash) return digest::kFailed;
  outcome = hash->Update(bytes);
  if (outcome != digest::kOk) return outcome;
  Sha256Value value{};
  outcome = hash->Finish(value);
  if (outcome != digest::kOk) return outcome;
  hex = LowercaseHex(value);
  return digest::kOk;
}

}  // namespace tarvolin::sys
