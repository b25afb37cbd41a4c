#pragma once
// Bounds-checked little-endian reads over a byte span. Every read that would leave the span fails
// instead of reading past it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t Size() const { return data_.size(); }
  bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }

  std::optional<std::uint8_t> U8(std::size_t offset) const {
    if (!Contains(offset, 1)) return std::nullopt;
    return data_[offset];
  }
  std::optional<std::uint16_t> U16(std::size_t offset) const {
    if (!Contains(offset, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::optional<std::uint32_t> U32(std::size_t offset) const {
    if (!Contains(offset, 4)) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{data_[offset + i]} << (8 * i);
    return value;
  }
  std::optional<std::uint64_t> U64(std::size_t offset) const {
    if (!Contains(offset, 8)) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{data_[offset + i]} << (8 * i);
    return value;
  }
  std::optional<std::span<const std::uint8_t>> Bytes(std::size_t offset, std::size_t length) const {
    if (!Contains(offset, length)) return std::nullopt;
    return data_.subspan(offset, length);
  }
  // The bytes from offset to the end (empty when offset is at or past the end).
  std::span<const std::uint8_t> From(std::size_t offset) const {
    if (offset >= data_.size()) return {};
    return data_.subspan(offset);
  }

 private:
  std::span<const std::uint8_t> data_;
};

// Little-endian writes into a byte span, for request buffers and fixtures.
inline void PutU16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void PutU32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void PutU64(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tarvolin
