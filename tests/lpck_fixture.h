#pragma once
// Builds LPCK packages in memory, member by member, with any name units and sizes, so that tests
// can make the malformed packages the packer refuses to write.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/lpck_format.h"
#include "support/byte_reader.h"

namespace tarvolin::testing {

// One gzip stream (RFC 1952) of data, as the packer writes it.
inline std::string Gzip(std::string_view data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct FixtureMember {
  std::u16string name;  // written unit by unit; 260 units or more leave no terminator
  std::string data;
  std::optional<std::uint32_t> declaredSize;  // the size field, when it should lie
};

struct FixturePackage {
  std::uint32_t optionBits = 0;
  std::uint32_t reserved = 0;
  std::uint32_t micomVendor = 0;
  std::uint32_t updateMethod = 0;
  std::u16string extraFlashArgs;  // 260 units or more leave no terminator
  std::vector<FixtureMember> members;
  std::optional<std::uint32_t> memberCount;  // default: members.size()
  std::string magic = "LPCK";
  std::size_t stubSize = lpck::kProgramHeadSize;  // the program in front, at least 64 bytes
  std::optional<std::uint32_t> offsetWord;        // default: stubSize
  std::string trailer;                            // bytes after the last member

  static void PutText(std::string& out, std::size_t at, std::u16string_view text) {
    for (std::size_t unit = 0; unit < text.size() && unit < lpck::kTextUnits; ++unit) {
      out[at + unit * 2] = static_cast<char>(text[unit] & 0xFF);
      out[at + unit * 2 + 1] = static_cast<char>(text[unit] >> 8);
    }
  }
  static void PutWord(std::string& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
  }

  std::string Bytes() const {
    std::string out(stubSize, '\0');
    out[0] = 'M';
    out[1] = 'Z';
    PutWord(out, lpck::kPackageOffsetField,
            offsetWord.value_or(static_cast<std::uint32_t>(stubSize)));
    const std::size_t start = out.size();
    out.resize(start + lpck::kHeaderSize, '\0');
    out.replace(start, magic.size(), magic);
    PutWord(out, start + lpck::kOptionBitsOffset, optionBits);
    PutWord(out, start + lpck::kReservedOffset, reserved);
    PutWord(out, start + lpck::kMicomVendorOffset, micomVendor);
    PutWord(out, start + lpck::kUpdateMethodOffset, updateMethod);
    PutText(out, start + lpck::kExtraFlashArgsOffset, extraFlashArgs);
    PutWord(out, start + lpck::kMemberCountOffset,
            memberCount.value_or(static_cast<std::uint32_t>(members.size())));
    for (const auto& member : members) {
      const std::size_t entry = out.size();
      out.resize(entry + lpck::kMemberEntrySize, '\0');
      PutText(out, entry, member.name);
      PutWord(out, entry + lpck::kMemberSizeOffset,
              member.declaredSize.value_or(static_cast<std::uint32_t>(member.data.size())));
      out += member.data;
    }
    return out + trailer;
  }
};

}  // namespace tarvolin::testing
