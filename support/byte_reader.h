#pragma once
// Little-endian reads and writes over byte spans that never leave the span.
//
// A ByteReader is a cursor whose failure sticks: a read that would leave the span returns 0 (or
// an empty span) and marks the reader failed, and every read after it fails the same way, in
// range or not. A decoder reads a whole group of fields and checks ok() once at the end.

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarvolin {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  // False once any read, skip or seek has left the span.
  bool ok() const { return ok_; }
  std::size_t Size() const { return data_.size(); }
  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return data_.size() - position_; }
  // Whether the span holds length bytes at offset; reads nothing and never fails the reader.
  bool Contains(std::size_t offset, std::size_t length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }

  // Reads at the cursor and moves it past what was read.
  std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4)); }
  std::uint64_t U64() { return Take(8); }
  std::span<const std::uint8_t> Bytes(std::size_t length) {
    if (!Claim(length)) return {};
    const auto bytes = data_.subspan(position_, length);
    position_ += length;
    return bytes;
  }
  void Skip(std::size_t length) {
    if (Claim(length)) position_ += length;
  }
  // Moves the cursor to offset; the end of the span itself is a valid place to stand.
  void Seek(std::size_t offset) {
    if (ok_ && offset <= data_.size()) {
      position_ = offset;
    } else {
      Fail();
    }
  }

  // Reads at an offset: a Seek followed by the read, so the cursor ends past what was read.
  std::uint8_t U8(std::size_t offset) {
    Seek(offset);
    return U8();
  }
  std::uint16_t U16(std::size_t offset) {
    Seek(offset);
    return U16();
  }
  std::uint32_t U32(std::size_t offset) {
    Seek(offset);
    return U32();
  }
  std::uint64_t U64(std::size_t offset) {
    Seek(offset);
    return U64();
  }
  std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t length) {
    Seek(offset);
    return Bytes(length);
  }

  // The bytes from offset to the end (empty when offset is at or past the end). A view of what is
  // there, not a read: it neither moves the cursor nor fails the reader.
  std::span<const std::uint8_t> From(std::size_t offset) const {
    if (offset >= data_.size()) return {};
    return data_.subspan(offset);
  }

 private:
  void Fail() {
    ok_ = false;
    position_ = data_.size();
  }
  bool Claim(std::size_t length) {
    if (ok_ && length <= data_.size() - position_) return true;
    Fail();
    return false;
  }
  std::uint64_t Take(std::size_t width) {
    if (!Claim(width)) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{data_[position_ + i]} << (8 * i);
    position_ += width;
    return value;
  }

  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

// Little-endian writes into a byte span, for request buffers and fixtures. A write that would
// leave the span writes nothing and returns false.
namespace detail {
[[nodiscard]] inline bool PutLittleEndian(std::span<std::uint8_t> out, std::size_t offset,
                                          std::uint64_t value, std::size_t width) {
  if (offset > out.size() || width > out.size() - offset) return false;
  for (std::size_t i = 0; i < width; ++i) {
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return true;
}
}  // namespace detail

[[nodiscard]] inline bool PutU16(std::span<std::uint8_t> out, std::size_t offset,
                                 std::uint16_t value) {
  return detail::PutLittleEndian(out, offset, value, 2);
}
[[nodiscard]] inline bool PutU32(std::span<std::uint8_t> out, std::size_t offset,
                                 std::uint32_t value) {
  return detail::PutLittleEndian(out, offset, value, 4);
}
[[nodiscard]] inline bool PutU64(std::span<std::uint8_t> out, std::size_t offset,
                                 std::uint64_t value) {
  return detail::PutLittleEndian(out, offset, value, 8);
}

// A group of writes into one span whose failure sticks, for layouts of many fields: a write that
// would leave the span writes nothing and marks the writer failed, and it writes nothing after.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> out) : out_(out) {}

  bool ok() const { return ok_; }
  void U8(std::size_t offset, std::uint8_t value) { Put(offset, value, 1); }
  void U16(std::size_t offset, std::uint16_t value) { Put(offset, value, 2); }
  void U32(std::size_t offset, std::uint32_t value) { Put(offset, value, 4); }
  void U64(std::size_t offset, std::uint64_t value) { Put(offset, value, 8); }

 private:
  void Put(std::size_t offset, std::uint64_t value, std::size_t width) {
    ok_ = ok_ && detail::PutLittleEndian(out_, offset, value, width);
  }

  std::span<std::uint8_t> out_;
  bool ok_ = true;
};

}  // namespace tarvolin
