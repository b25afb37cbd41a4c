// The generated pictures at every scaling: sizes, colour depths, the key colour under the frames
// and the logos, the frames' motion and the roundness of their dots.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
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

// The frames and logos are drawn for 96 DPI and, under id + 1000 k, for 96 + 24 k DPI.
constexpr int kScaledSets = 4;
constexpr std::array<int, 8> kFrameOrder = {116, 117, 118, 103, 119, 120, 121, 122};
constexpr std::array<int, 3> kLogos = {138, 139, 141};

double ScaleOf(int step) {
  return 1 + step / 4.0;
}

int ScaledId(int id, int step) {
  return id + 1000 * step;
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
  for (int step = 0; step <= kScaledSets; ++step) {
    for (const Case& c : cases) {
      const int id = ScaledId(c.id, step);
      const auto picture = LoadBitmap(id);
      ASSERT_TRUE(picture) << id;
      EXPECT_EQ(picture->width, std::lround(c.width * ScaleOf(step))) << id;
      EXPECT_EQ(picture->height, std::lround(c.height * ScaleOf(step))) << id;
      EXPECT_EQ(picture->bits, c.bits) << id;
      std::map<Colour, int> used;
      for (Colour colour : picture->pixels) ++used[colour];
      EXPECT_GT(used.size(), 2u) << id << " is nearly blank";
    }
    EXPECT_NE(LoadBitmap(ScaledId(138, step))->pixels, LoadBitmap(ScaledId(141, step))->pixels);
  }
}

// The logos stand on the key colour, which the window replaces by its panel's: no background of
// their own shows as a box, and a picture for another scaling is the same picture, larger.
TEST(PicturesTest, LogosStandOnTheKeyColour) {
  for (const int logo : kLogos) {
    const auto base = LoadBitmap(logo);
    ASSERT_TRUE(base) << logo;
    for (int step = 0; step <= kScaledSets; ++step) {
      const int id = ScaledId(logo, step);
      const auto picture = LoadBitmap(id);
      ASSERT_TRUE(picture) << id;
      const int width = picture->width, height = picture->height;
      int key = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const Colour colour = picture->At(x, y);
          key += colour == kKeyColour;
          if (colour != 0xFFFFFF) continue;
          for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            const int nx = x + dx, ny = y + dy;
            const bool outside = nx < 0 || ny < 0 || nx >= width || ny >= height;
            EXPECT_FALSE(outside || picture->At(nx, ny) == kKeyColour)
                << id << ": white at " << x << "," << y << " meets the background";
          }
        }
      }
      EXPECT_GT(key, width * height / 3) << id << ": the key colour is not the background";
      // Left of the mark and right of the text the rows are background.
      for (int x : {0, width - 1}) {
        for (int y : {height / 4, height / 2}) EXPECT_EQ(picture->At(x, y), kKeyColour) << id;
      }

      // Sampled at the centres of the 96-DPI pixels, the picture is the 96-DPI one.
      int same = 0;
      for (int y = 0; y < base->height; ++y) {
        for (int x = 0; x < base->width; ++x) {
          const auto px = static_cast<int>((x + 0.5) * width / base->width);
          const auto py = static_cast<int>((y + 0.5) * height / base->height);
          same += picture->At(px, py) == base->At(x, y);
        }
      }
      EXPECT_GT(same, base->width * base->height * 9 / 10) << id << " is not logo " << logo;
    }
  }
}

// The highlighted dot of a frame: where it is, seen from the frame's centre.
struct Dot {
  double angle = 0;  // degrees, screen coordinates (y down), so clockwise is increasing
  double radius = 0;
  double spread = 0;  // farthest highlighted pixel from the dot's centre
};

TEST(PicturesTest, BusyFramesMoveOneDotClockwise) {
  for (int step = 0; step <= kScaledSets; ++step) {
    const double scale = ScaleOf(step);
    std::vector<Picture> frames;
    for (int id : kFrameOrder) {
      auto frame = LoadBitmap(ScaledId(id, step));
      ASSERT_TRUE(frame) << ScaledId(id, step);
      frames.push_back(*frame);
    }
    const int size = frames[0].width;
    const double centre = size / 2.0;

    // Every frame: key-colour background, the same ring, two dot colours; the rarer is the
    // highlight.
    std::vector<Colour> highlights;
    std::vector<Dot> dots;
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const Picture& frame = frames[f];
      const int id = ScaledId(kFrameOrder[f], step);
      const int last = size - 1, middle = size / 2;
      for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}, {middle, middle}}) {
        EXPECT_EQ(frame.At(x, y), kKeyColour) << id << " at " << x << "," << y;
      }
      for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        EXPECT_EQ(frame.pixels[i] == kKeyColour, frames[0].pixels[i] == kKeyColour)
            << id << ": the ring changed shape at pixel " << i;
      }
      std::map<Colour, int> counts;
      for (Colour colour : frame.pixels) {
        if (colour != kKeyColour) ++counts[colour];
      }
      ASSERT_EQ(counts.size(), 2u) << id;
      const Colour highlight = counts.begin()->second < counts.rbegin()->second
                                   ? counts.begin()->first
                                   : counts.rbegin()->first;
      highlights.push_back(highlight);

      double sumX = 0, sumY = 0;
      int count = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          if (frame.At(x, y) == highlight) sumX += x + 0.5, sumY += y + 0.5, ++count;
        }
      }
      Dot dot;
      const double cx = sumX / count, cy = sumY / count;
      dot.angle = std::atan2(cy - centre, cx - centre) * 180 / M_PI;
      dot.radius = std::hypot(cx - centre, cy - centre);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          if (frame.At(x, y) == highlight) {
            dot.spread = std::max(dot.spread, std::hypot(x + 0.5 - cx, y + 0.5 - cy));
          }
        }
      }
      dots.push_back(dot);
      EXPECT_GT(dot.radius, 8 * scale) << id;
      EXPECT_LT(dot.radius, 14 * scale) << id;
      EXPECT_LT(dot.spread, 5 * scale) << id << ": the highlight is more than one dot";
    }

    for (std::size_t f = 0; f < frames.size(); ++f) {
      const std::size_t next = (f + 1) % frames.size();
      const int id = ScaledId(kFrameOrder[f], step);
      EXPECT_EQ(highlights[next], highlights[f]);
      double turn = dots[next].angle - dots[f].angle;
      if (turn <= -180) turn += 360;
      if (turn > 180) turn -= 360;
      EXPECT_NEAR(turn, 45, 6) << id << " to the next frame";
      // Only the dot that lost the highlight and the dot that gained it change.
      for (std::size_t i = 0; i < frames[f].pixels.size(); ++i) {
        if (frames[f].pixels[i] != frames[next].pixels[i]) {
          EXPECT_TRUE(frames[f].pixels[i] == highlights[f] ||
                      frames[next].pixels[i] == highlights[next])
              << id << " to the next frame at pixel " << i;
        }
      }
    }
  }
}

// The dots of a frame: its pixels that are not the key colour, in 4-connected groups.
std::vector<std::set<std::pair<int, int>>> DotsOf(const Picture& frame) {
  std::vector<std::set<std::pair<int, int>>> dots;
  std::set<std::pair<int, int>> seen;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      if (frame.At(x, y) == kKeyColour || seen.contains({x, y})) continue;
      std::set<std::pair<int, int>> dot;
      std::vector<std::pair<int, int>> open = {{x, y}};
      seen.insert({x, y});
      while (!open.empty()) {
        const auto [px, py] = open.back();
        open.pop_back();
        dot.insert({px, py});
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= frame.width || ny >= frame.height) continue;
          if (frame.At(nx, ny) == kKeyColour || seen.contains({nx, ny})) continue;
          seen.insert({nx, ny});
          open.push_back({nx, ny});
        }
      }
      dots.push_back(dot);
    }
  }
  return dots;
}

// Every dot of every frame is one round shape: the same pixels for all eight, symmetric across
// both axes and the diagonal, each row one run, no pixel sticking out with a single neighbour and
// no edge row less than half as wide as the row inside it.
TEST(PicturesTest, RingDotsAreRoundWithoutSpurs) {
  for (int step = 0; step <= kScaledSets; ++step) {
    for (int frameId : kFrameOrder) {
      const int id = ScaledId(frameId, step);
      const auto frame = LoadBitmap(id);
      ASSERT_TRUE(frame) << id;
      const auto dots = DotsOf(*frame);
      ASSERT_EQ(dots.size(), 8u) << id << ": the dots touch or break apart";
      std::set<std::pair<int, int>> first;
      for (std::size_t d = 0; d < dots.size(); ++d) {
        int left = frame->width, top = frame->height, right = 0, bottom = 0;
        for (auto [x, y] : dots[d]) {
          left = std::min(left, x), top = std::min(top, y);
          right = std::max(right, x), bottom = std::max(bottom, y);
        }
        std::set<std::pair<int, int>> shape;
        for (auto [x, y] : dots[d]) shape.insert({x - left, y - top});
        if (d == 0) first = shape;
        EXPECT_EQ(shape, first) << id << ": dot " << d << " has another shape";
        const int width = right - left, height = bottom - top;  // last column and row
        EXPECT_EQ(width, height) << id << " dot " << d;
        std::vector<int> rows(static_cast<std::size_t>(height + 1));
        for (auto [x, y] : shape) {
          EXPECT_TRUE(shape.contains({width - x, y}) && shape.contains({x, height - y}) &&
                      shape.contains({y, x}))
              << id << " dot " << d << " is lopsided at " << x << "," << y;
          int neighbours = 0;
          for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            neighbours += shape.contains({x + dx, y + dy});
          }
          EXPECT_GE(neighbours, 2) << id << " dot " << d << " has a spur at " << x << "," << y;
          ++rows[static_cast<std::size_t>(y)];
        }
        for (int y = 0; y <= height; ++y) {
          const int run = rows[static_cast<std::size_t>(y)];
          EXPECT_TRUE(shape.contains({(width + 1 - run) / 2, y}) &&
                      shape.contains({(width + 1 - run) / 2 + run - 1, y}))
              << id << " dot " << d << ": row " << y << " is not one run";
        }
        EXPECT_GE(2 * rows.front(), rows[1]) << id << " dot " << d << ": a nub on top";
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
