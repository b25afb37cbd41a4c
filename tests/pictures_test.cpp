// The generated pictures: sizes, colour depths, the busy frames' key colour and their motion.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/byte_reader.h"
#include "tool_paths.h"

namespace tarvolin {
namespace {

using Colour = std::uint32_t;  // 0xRRGGBB
constexpr Colour kKeyColour = 0x0000FF;

// Palette indexes are already resolved here: pixels holds width * height colours row by row, so At
// finds (x, y) at y * width + x. At checks no bounds, so callers must stay inside the picture.
struct Picture {
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<Colour> palette;
  std::vector<Colour> pixels;  // top row first
  Colour At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A file that can't be opened gives an empty vector, which the callers then notice as a failed
// header read.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A palette bitmap from its BITMAPINFOHEADER on (at info), uncompressed, rows bottom-up.
std::optional<Picture> ParsePaletteImage(std::span<const std::uint8_t> bytes, std::size_t info,
                                         std::size_t pixelOffset, int rowsStored) {
  ByteReader reader(bytes);
  const std::uint32_t headerSize = reader.U32(info);
  const std::uint32_t width = reader.U32(info + 4);
  const std::uint16_t planes = reader.U16(info + 12);
  const std::uint16_t bits = reader.U16(info + 14);
  const std::uint32_t compression = reader.U32(info + 16);
  const std::uint32_t coloursUsed = reader.U32(info + 32);
  // Testing reader.ok() once after the header reads covers all of them. The limits of 4096 keep
  // the later size arithmetic and the pixel count small.
  if (!reader.ok() || headerSize != 40 || width == 0 || width > 4096 || planes != 1 ||
      (bits != 4 && bits != 8) || compression != 0 || rowsStored <= 0 || rowsStored > 4096) {
    return std::nullopt;
  }
  Picture picture;
  picture.width = static_cast<int>(width);
  picture.height = rowsStored;
  picture.bits = bits;
  // A stored count of 0 means the full palette: 16 colours at 4 bits, 256 at 8. A larger count
  // than the depth can index is refused before the loop reads it.
  const std::size_t colours = coloursUsed == 0 ? (1u << bits) : coloursUsed;
  if (colours > (1u << bits)) return std::nullopt;
  reader.Seek(info + 40);
  // Entries are stored as blue, green, red and a spare byte, so a little-endian read gives
  // 0xRRGGBB once the top byte is masked off.
  for (std::size_t i = 0; i < colours; ++i) picture.palette.push_back(reader.U32() & 0xFFFFFF);
  if (!reader.ok()) return std::nullopt;
  // Rows are padded to a multiple of four bytes. A 225-pixel row at 8 bits takes (1800 + 31) / 32
  // = 57 words, or 228 bytes; a 32-pixel row at 4 bits takes 16.
  const std::size_t stride = ((width * bits + 31) / 32) * 4;
  // The last stored row is the top of the picture, so y = 0 reads row rowsStored - 1 and the
  // pixels come out top row first.
  for (int y = 0; y < rowsStored; ++y) {
    const auto row =
        reader.Bytes(pixelOffset + stride * static_cast<std::size_t>(rowsStored - 1 - y), stride);
    if (!reader.ok()) return std::nullopt;
    for (int x = 0; x < picture.width; ++x) {
      const std::size_t bit = static_cast<std::size_t>(x) * bits;
      const std::uint8_t byte = row[bit / 8];
      // At 4 bits the left pixel sits in the high half of the byte: x = 0 shifts by 4, x = 1 has
      // bit = 4 and shifts by 0.
      const std::size_t index = bits == 8 ? byte : (byte >> (4 - bit % 8)) & 0x0F;
      // A palette may be shorter than the depth allows, so an index can point past its end even
      // when the file is otherwise well formed.
      if (index >= picture.palette.size()) return std::nullopt;
      picture.pixels.push_back(picture.palette[index]);
    }
  }
  return picture;
}

std::optional<Picture> LoadBitmap(int resourceId) {
  const auto bytes =
      ReadBytes(fixture::PicturesDir() + "/bitmap_" + std::to_string(resourceId) + ".bmp");
  ByteReader reader(bytes);
  const std::uint16_t magic = reader.U16(0);
  const std::uint32_t fileSize = reader.U32(2);
  const std::uint32_t pixelOffset = reader.U32(10);
  const std::uint32_t height = reader.U32(14 + 8);
  // A negative height marks a bitmap stored top row first. It is refused because the parser always
  // flips the rows.
  if (!reader.ok() || magic != 0x4D42 || fileSize != bytes.size() ||
      static_cast<std::int32_t>(height) <= 0) {
    return std::nullopt;
  }
  // The info header follows the 14-byte file header, while the pixel offset counts from the start
  // of the file.
  return ParsePaletteImage(bytes, 14, pixelOffset, static_cast<int>(height));
}

TEST(PicturesTest, SizesAndColourDepths) {
  struct Case {
    int id;
    int width;
    int height;
    int bits;
  };
  const Case cases[] = {{103, 32, 32, 4},  {116, 32, 32, 4},  {117, 32, 32, 4}, {118, 32, 32, 4},
                        {119, 32, 32, 4},  {120, 32, 32, 4},  {121, 32, 32, 4}, {122, 32, 32, 4},
                        {138, 154, 64, 8}, {141, 154, 64, 8}, {139, 225, 64, 8}};
  for (const Case& c : cases) {
    const auto picture = LoadBitmap(c.id);
    ASSERT_TRUE(picture) << c.id;
    EXPECT_EQ(picture->width, c.width) << c.id;
    EXPECT_EQ(picture->height, c.height) << c.id;
    EXPECT_EQ(picture->bits, c.bits) << c.id;
    // Counting distinct colours catches a picture that has the right size but only a background
    // and one drawing colour.
    std::map<Colour, int> used;
    for (Colour colour : picture->pixels) ++used[colour];
    EXPECT_GT(used.size(), 2u) << c.id << " is nearly blank";
  }
  // Both dereferences rely on the loop above, whose ASSERT_TRUE ends the test if either picture
  // fails to load. The two share size and depth, so only their pixels can tell them apart.
  EXPECT_NE(LoadBitmap(138)->pixels, LoadBitmap(141)->pixels);
}

// The highlighted dot of a frame: where it is, seen from the frame's centre.
struct Dot {
  double angle = 0;  // degrees, screen coordinates (y down), so clockwise is increasing
  double radius = 0;
  double spread = 0;  // farthest highlighted pixel from the dot's centre
};

TEST(PicturesTest, BusyFramesMoveOneDotClockwise) {
  // The order of motion, not of number: 103 is the fourth frame. The last frame is followed by the
  // first again.
  constexpr std::array<int, 8> kOrder = {116, 117, 118, 103, 119, 120, 121, 122};
  std::vector<Picture> frames;
  for (int id : kOrder) {
    auto frame = LoadBitmap(id);
    ASSERT_TRUE(frame) << id;
    frames.push_back(*frame);
  }

  // Every frame: key-colour background, the same ring, two dot colours; the rarer is the highlight.
  std::vector<Colour> highlights;
  std::vector<Dot> dots;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Picture& frame = frames[f];
    // The four corners and the middle must show the key colour, so the dots leave both the outside
    // and the centre of the ring free.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {16, 16}}) {
      EXPECT_EQ(frame.At(x, y), kKeyColour) << kOrder[f] << " at " << x << "," << y;
    }
    for (int i = 0; i < 32 * 32; ++i) {
      // Only key against non-key is compared with the first frame, since the highlight may
      // recolour dots but not move or resize them.
      EXPECT_EQ(frame.pixels[i] == kKeyColour, frames[0].pixels[i] == kKeyColour)
          << kOrder[f] << ": the ring changed shape at pixel " << i;
    }
    std::map<Colour, int> counts;
    for (Colour colour : frame.pixels) {
      if (colour != kKeyColour) ++counts[colour];
    }
    ASSERT_EQ(counts.size(), 2u) << kOrder[f];
    // With exactly two entries, begin and rbegin are the two dot colours, and the smaller count
    // belongs to the single highlighted dot.
    const Colour highlight = counts.begin()->second < counts.rbegin()->second
                                 ? counts.begin()->first
                                 : counts.rbegin()->first;
    highlights.push_back(highlight);

    double sumX = 0, sumY = 0;
    int count = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Adding 0.5 measures from pixel centres, which puts the middle of a 32-pixel frame at
        // exactly 16. The highlight was taken from the counts, so count can't be zero.
        if (frame.At(x, y) == highlight) sumX += x + 0.5, sumY += y + 0.5, ++count;
      }
    }
    Dot dot;
    const double cx = sumX / count, cy = sumY / count;
    dot.angle = std::atan2(cy - 16, cx - 16) * 180 / M_PI;
    dot.radius = std::hypot(cx - 16, cy - 16);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (frame.At(x, y) == highlight) {
          dot.spread = std::max(dot.spread, std::hypot(x + 0.5 - cx, y + 0.5 - cy));
        }
      }
    }
    dots.push_back(dot);
    // The radius places the dot on the ring. The spread is needed too, because two separate
    // highlights could average to a point at a plausible radius.
    EXPECT_GT(dot.radius, 8) << kOrder[f];
    EXPECT_LT(dot.radius, 14) << kOrder[f];
    EXPECT_LT(dot.spread, 5) << kOrder[f] << ": the highlight is more than one dot";
  }

  for (std::size_t f = 0; f < frames.size(); ++f) {
    const std::size_t next = (f + 1) % frames.size();
    EXPECT_EQ(highlights[next], highlights[f]);
    double step = dots[next].angle - dots[f].angle;
    // Angles from atan2 jump from 180 to -180, so a step across that border is brought back into
    // range: from 157.5 to -157.5 gives -315, and adding 360 gives 45.
    if (step <= -180) step += 360;
    if (step > 180) step -= 360;
    // Eight steps of 45 degrees close the circle; the tolerance of 6 allows for dots drawn on
    // whole pixels.
    EXPECT_NEAR(step, 45, 6) << kOrder[f] << " to " << kOrder[next];
    // Only the dot that lost the highlight and the dot that gained it change.
    for (int i = 0; i < 32 * 32; ++i) {
      if (frames[f].pixels[i] != frames[next].pixels[i]) {
        EXPECT_TRUE(frames[f].pixels[i] == highlights[f] ||
                    frames[next].pixels[i] == highlights[next])
            << kOrder[f] << " to " << kOrder[next] << " at pixel " << i;
      }
    }
  }
}

TEST(PicturesTest, IconHoldsLargeAndSmallImages) {
  const auto bytes = ReadBytes(fixture::PicturesDir() + "/icon_128.ico");
  ByteReader reader(bytes);
  ASSERT_EQ(reader.U16(0), 0);
  ASSERT_EQ(reader.U16(2), 1);  // an icon, not a cursor
  const std::uint16_t count = reader.U16(4);
  ASSERT_TRUE(reader.ok());
  std::vector<int> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    // The directory starts after a 6-byte header and has 16 bytes per image, so the second entry
    // is at 22.
    const std::size_t entry = 6 + 16 * i;
    const std::uint8_t size = reader.U8(entry);
    const std::uint32_t length = reader.U32(entry + 8);
    const std::uint32_t offset = reader.U32(entry + 12);
    ASSERT_TRUE(reader.ok()) << i;
    // The image's range is checked against the file before its header is read through the offset.
    ASSERT_TRUE(reader.Contains(offset, length)) << i;
    // An icon image stores its colour rows and then its mask rows: twice the height.
    EXPECT_EQ(reader.U32(offset + 8), 2u * size) << i;
    // The colour rows are expected after a 40-byte header and 256 palette entries of 4 bytes, so
    // at offset + 1064. Passing size rather than the stored double height leaves the mask rows
    // out.
    const auto image = ParsePaletteImage(bytes, offset, offset + 40 + 4 * 256, size);
    ASSERT_TRUE(image) << i;
    EXPECT_EQ(image->width, size) << i;
    sizes.push_back(size);
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
}

}  // namespace
}  // namespace tarvolin
