/*
 * Checks bounds-checked, little-endian reading and writing on eight-byte buffers, at the last
 * place where a field fits and one byte beyond it. The tables run each row's lambda on a fresh
 * reader or buffer, then compare the result with the state left behind. A failed read gives zero
 * or an empty span, puts the position at the end and makes later reads fail as well. A refused
 * write changes no byte, and a ByteWriter that has refused one write refuses those after it.
 */
#include "support/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

namespace tarvolin {
namespace {

// The largest offset, used to make offset plus size wrap around. Four bytes at kFar - 1 would end
// at 2, and kFar bytes from 1 would end at 0; a check that adds first would take both for in
// range.
constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
// The byte at offset i is i + 1, so a value shows where it was read and in what order: U16(6)
// takes 0x07 and 0x08 and gives 0x0807.
constexpr std::array<std::uint8_t, 8> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteReader, ReadsAtAndPastTheEnd) {
  struct Case {
    const char* name;
    std::function<std::uint64_t(ByteReader&)> read;
    // The value read, widened to 64 bits; for the rows that call Bytes it is the size of the span,
    // and for a lone Seek or Skip it is a plain 0.
    std::uint64_t value;
    bool ok;
    // A read at an offset also moves the cursor to just behind the field. A failure leaves it at
    // 8, wherever the read began.
    std::size_t position;  // after the read
  };
  const Case cases[] = {
      {"u8 at the last byte", [](ByteReader& r) { return r.U8(7); }, 0x08, true, 8},
      {"u8 at the end", [](ByteReader& r) { return r.U8(8); }, 0, false, 8},
      {"u16 ending at the end", [](ByteReader& r) { return r.U16(6); }, 0x0807, true, 8},
      {"u16 one byte short", [](ByteReader& r) { return r.U16(7); }, 0, false, 8},
      {"u32 ending at the end", [](ByteReader& r) { return r.U32(4); }, 0x08070605, true, 8},
      {"u32 one byte short", [](ByteReader& r) { return r.U32(5); }, 0, false, 8},
      {"u64 of the whole span", [](ByteReader& r) { return r.U64(0); }, 0x0807060504030201, true,
       8},
      {"u64 one byte short", [](ByteReader& r) { return r.U64(1); }, 0, false, 8},
      {"offset that would wrap", [](ByteReader& r) { return r.U32(kFar - 1); }, 0, false, 8},
      {"cursor reads in order",
       [](ByteReader& r) {
         // Two statements fix the order of the reads, which the operands of one expression would
         // not. The first gives 0x0201, the second 0x06050403, and shifting that by 16 bits gives
         // 0x060504030201.
         const std::uint64_t low = r.U16();
         const std::uint64_t high = r.U32();
         return low | high << 16;
       },
       0x060504030201, true, 6},
      {"cursor read past the end",
       [](ByteReader& r) {
         // The two reads use up all eight bytes without failing, so it is the single byte after
         // them that fails.
         r.U32();
         r.U32();
         return std::uint64_t{r.U8()};
       },
       0, false, 8},
      {"bytes up to the end", [](ByteReader& r) { return std::uint64_t{r.Bytes(3, 5).size()}; }, 5,
       true, 8},
      {"no bytes at the end", [](ByteReader& r) { return std::uint64_t{r.Bytes(8, 0).size()}; }, 0,
       true, 8},
      {"bytes one past the end", [](ByteReader& r) { return std::uint64_t{r.Bytes(3, 6).size()}; },
       0, false, 8},
      {"length that would wrap",
       [](ByteReader& r) { return std::uint64_t{r.Bytes(1, kFar).size()}; }, 0, false, 8},
      {"seek to the end, then read",
       [](ByteReader& r) {
         // The end itself is a valid position, and taking no bytes there succeeds.
         r.Seek(8);
         return std::uint64_t{r.Bytes(0).size()};
       },
       0, true, 8},
      {"seek past the end",
       [](ByteReader& r) {
         // The seek fails by itself, with no read after it.
         r.Seek(9);
         return std::uint64_t{0};
       },
       0, false, 8},
      {"skip to the end",
       [](ByteReader& r) {
         r.Skip(8);
         return std::uint64_t{0};
       },
       0, true, 8},
      {"skip past the end",
       [](ByteReader& r) {
         // The cursor is at 1 after this read, so skipping 8 would lead to 9, one past the end.
         r.U8();
         r.Skip(8);
         return std::uint64_t{0};
       },
       0, false, 8},
  };
  for (const Case& c : cases) {
    // A failure sticks to its reader, so a shared one would spoil the rows that follow.
    ByteReader reader(kBytes);
    EXPECT_EQ(c.read(reader), c.value) << c.name;
    EXPECT_EQ(reader.ok(), c.ok) << c.name;
    EXPECT_EQ(reader.Position(), c.position) << c.name;
  }
}

TEST(ByteReader, AFailedReadFailsEveryLaterRead) {
  ByteReader reader(kBytes);
  EXPECT_EQ(reader.U16(0), 0x0201);
  // Needs offsets 6 to 9 and so fails, although two of the four bytes exist.
  EXPECT_EQ(reader.U32(6), 0u);
  // Everything after the failure reads as nothing, even where the bytes are there.
  EXPECT_EQ(reader.U8(0), 0);
  EXPECT_EQ(reader.U64(0), 0u);
  EXPECT_TRUE(reader.Bytes(0, 1).empty());
  // Going back to a valid position does not clear the failure.
  reader.Seek(0);
  EXPECT_EQ(reader.U8(), 0);
  EXPECT_FALSE(reader.ok());
  EXPECT_EQ(reader.Remaining(), 0u);

  // Views and queries are not reads: they neither fail a reader nor depend on its state.
  ByteReader fresh(kBytes);
  EXPECT_FALSE(fresh.Contains(4, 5));
  EXPECT_TRUE(fresh.From(9).empty());
  EXPECT_TRUE(fresh.ok());
  // This reader has failed, yet its view from 6 still holds the two bytes up to the end.
  EXPECT_EQ(reader.From(6).size(), 2u);
  EXPECT_TRUE(reader.Contains(0, 8));
}

TEST(ByteWriters, WritesAtTheEdgeAndPastIt) {
  struct Case {
    const char* name;
    std::function<bool(std::span<std::uint8_t>)> write;
    bool written;
    std::array<std::uint8_t, 8> after;
  };
  constexpr std::uint8_t E = 0xEE;  // the fill, which a refused write leaves as it is
  const Case cases[] = {
      {"u16 ending at the end",
       [](auto out) { return PutU16(out, 6, 0x0102); },
       true,
       {E, E, E, E, E, E, 0x02, 0x01}},
      {"u16 one byte short",
       [](auto out) { return PutU16(out, 7, 0x0102); },
       false,
       {E, E, E, E, E, E, E, E}},
      {"u32 ending at the end",
       [](auto out) { return PutU32(out, 4, 0x01020304); },
       true,
       {E, E, E, E, 0x04, 0x03, 0x02, 0x01}},
      {"u32 one byte short",
       [](auto out) { return PutU32(out, 5, 0x01020304); },
       false,
       {E, E, E, E, E, E, E, E}},
      {"u64 of the whole span",
       [](auto out) { return PutU64(out, 0, 0x0102030405060708); },
       true,
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"u64 one byte short",
       [](auto out) { return PutU64(out, 1, 0x0102030405060708); },
       false,
       {E, E, E, E, E, E, E, E}},
      {"offset that would wrap",
       [](auto out) { return PutU32(out, kFar - 1, 1); },
       false,
       {E, E, E, E, E, E, E, E}},
      {"offset past the end",
       [](auto out) { return PutU16(out, 9, 1); },
       false,
       {E, E, E, E, E, E, E, E}},
      {"writer: in range, then past the end, then in range",
       [](auto out) {
         ByteWriter writer(out);
         writer.U8(0, 0x01);
         // Refused whole: offsets 6 and 7 exist but keep the fill. The write at 2 would fit and is
         // refused too, because the writer has already failed.
         writer.U32(6, 0x02020202);
         writer.U16(2, 0x0303);
         return writer.ok();
       },
       false,
       {0x01, E, E, E, E, E, E, E}},
      {"writer: every field in range",
       [](auto out) {
         ByteWriter writer(out);
         writer.U16(0, 0x0102);
         writer.U32(2, 0x03040506);
         writer.U16(6, 0x0708);
         return writer.ok();
       },
       true,
       {0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x08, 0x07}},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 8> out;
    out.fill(E);
    EXPECT_EQ(c.write(out), c.written) << c.name;
    // Compares the whole buffer, so a byte written outside the field is caught as well.
    EXPECT_EQ(out, c.after) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin
