#pragma once
// Synthetic BIOS images: a filled byte block with marker blocks written at chosen offsets, so a
// test states where each block lies and what its fields hold. Text fields are written as given
// and zero-padded to their field width (a longer text spills into what follows, as it would in
// an image).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::fixture {

class ImageBuilder {
 public:
  explicit ImageBuilder(std::size_t size, std::uint8_t fill = 0x00) : bytes_(size, fill) {}

  // Raw bytes at an offset; the image must already be large enough.
  ImageBuilder& Put(std::size_t offset, std::string_view bytes) {
    if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
      throw std::out_of_range("ImageBuilder: bytes beyond the image");
    }
    for (std::size_t index = 0; index < bytes.size(); ++index) {
      bytes_[offset + index] = static_cast<std::uint8_t>(bytes[index]);
    }
    return *this;
  }
  // A text in a field of a width: the text, then zero bytes up to the width.
  ImageBuilder& Field(std::size_t offset, std::string_view text, std::size_t width) {
    Put(offset, text);
    if (text.size() < width) Put(offset + text.size(), std::string(width - text.size(), '\0'));
    return *this;
  }

  // "QVLFID" (version field 5 wide) or "QVLWUP" (7 wide) at offset: version at +10, model name at
  // +35 (10 wide), part number at +45 (4 wide).
  ImageBuilder& QvlFid(std::size_t offset, std::string_view version, std::string_view product,
                       std::string_view part) {
    return Qvl(offset, "QVLFID", 5, version, product, part);
  }
  ImageBuilder& QvlWup(std::size_t offset, std::string_view version, std::string_view product,
                       std::string_view part) {
    return Qvl(offset, "QVLWUP", 7, version, product, part);
  }

  // "$FID" with a format byte up to 3: part number at +9, version at +44, date "yyyymmdd" at +52.
  ImageBuilder& Fid(std::size_t offset, std::int8_t format, std::string_view part,
                    std::string_view version, std::string_view date) {
    Put(offset, "$FID").Put(offset + 4, std::string(1, static_cast<char>(format)));
    return Field(offset + 9, part, 3).Field(offset + 44, version, 4).Put(offset + 52, date);
  }
  // "$FID" with format byte 4: version at -20, date "yyyymmdd" at -12, part number at +10.
  ImageBuilder& Fid4(std::size_t offset, std::string_view part, std::string_view version,
                     std::string_view date) {
    if (offset < 20) throw std::out_of_range("ImageBuilder: format 4 needs 20 bytes before");
    Field(offset - 20, version, 3).Put(offset - 12, date);
    return Put(offset, "$FID").Put(offset + 4, "\x04").Field(offset + 10, part, 3);
  }

  // "DEVEL" directly followed by the part number.
  ImageBuilder& Devel(std::size_t offset, std::string_view part) {
    return Put(offset, "DEVEL").Put(offset + 5, part);
  }
  // "$Revision:" with its zero-terminated version text 30 bytes after the marker's first byte.
  ImageBuilder& Revision(std::size_t offset, std::string_view version) {
    Put(offset, "$Revision:").Put(offset + 30, version);
    return Put(offset + 30 + version.size(), std::string(1, '\0'));
  }

  // A Phoenix "CMDB" table at offset, "Version" gap bytes later, one separator byte and the
  // dotted version text (such as "2.2.0.312").
  ImageBuilder& CoreVersion(std::size_t offset, std::size_t gap, std::string_view version) {
    Put(offset, "CMDB").Put(offset + gap, "Version ");
    return Put(offset + gap + 8, version);
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  ImageBuilder& Qvl(std::size_t offset, std::string_view marker, std::size_t versionWidth,
                    std::string_view version, std::string_view product, std::string_view part) {
    Put(offset, marker).Field(offset + 10, version, versionWidth);
    return Field(offset + 35, product, 10).Field(offset + 45, part, 4);
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace tarvolin::fixture
