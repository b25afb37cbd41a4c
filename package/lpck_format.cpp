/*
 * Translates between the bytes of a package and its header and member structures, and judges which
 * member names are acceptable. Parsers go through ByteReader and test ok() before they report
 * success, so short input ends in a status. Text sits in fixed fields of 16-bit units closed by a
 * zero, which ReadTextField and WriteTextField handle for both structures. Parsing a member entry
 * does not vet its name: an unterminated one is still delivered, and CheckMemberName is what
 * refuses it.
 */
#include "package/lpck_format.h"

#include <algorithm>
#include <array>

#include "support/byte_reader.h"
#include "support/text.h"
#include "support/work_folder.h"

namespace tarvolin::lpck {

namespace {

// The Windows device names, which open a device instead of a file whatever extension follows.
constexpr std::array<std::u16string_view, 4> kDevices = {u"CON", u"PRN", u"AUX", u"NUL"};
constexpr std::array<std::u16string_view, 2> kNumberedDevices = {u"COM", u"LPT"};
// Windows also reserves the port names that end in a superscript one, two or three. These
// characters lie below 0x100, so the 8-bit test does not stop them.
constexpr std::u16string_view kDeviceDigits = u"123456789\u00B9\u00B2\u00B3";

// Compares the part before the first dot without its trailing blanks: "con .txt.gz" is reduced to
// "con" and matches. A name without a dot is compared whole.
bool IsDeviceName(std::u16string_view name) {
  std::u16string_view base = name.substr(0, std::min(name.find(u'.'), name.size()));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (const auto device : kDevices) {
    if (EqualsIgnoreCase(base, device)) return true;
  }
  // Exactly four units are needed: "COM1" goes on to the loop, "COM" and "COM10" do not.
  if (base.size() != 4 || kDeviceDigits.find(base[3]) == std::u16string_view::npos) return false;
  for (const auto device : kNumberedDevices) {
    if (EqualsIgnoreCase(base.substr(0, 3), device)) return true;
  }
  return false;
}

// The length is tested first because the subtraction would wrap around for a shorter name.
bool EndsWithGz(std::u16string_view name) {
  return name.size() >= kMemberSuffix.size() &&
         EqualsIgnoreCase(name.substr(name.size() - kMemberSuffix.size()), kMemberSuffix);
}

}  // namespace

// Empty when the head is too short to hold the field. The offset itself is returned as found, so
// its range is for the caller to check.
std::optional<std::uint32_t> ReadPackageOffset(std::span<const std::uint8_t> programHead) {
  ByteReader reader(programHead);
  const std::uint32_t offset = reader.U32(kPackageOffsetField);
  if (!reader.ok()) return std::nullopt;
  return offset;
}

// Stops at the first zero unit and ignores what lies behind it. A field filled to the last unit
// without a zero gives no value, as does one that is too short.
std::optional<std::u16string> ReadTextField(std::span<const std::uint8_t> bytes) {
  ByteReader reader(bytes);
  std::u16string text;
  for (std::size_t unit = 0; unit < kTextUnits; ++unit) {
    const std::uint16_t value = reader.U16();
    if (!reader.ok()) return std::nullopt;
    if (value == 0) return text;
    text.push_back(static_cast<char16_t>(value));
  }
  return std::nullopt;
}

// The limit is strict to leave a unit for the terminator, and a zero inside the text would cut it
// short when read back.
bool ExtraFlashArgsFit(std::u16string_view text) {
  return text.size() < kTextUnits && text.find(u'\0') == std::u16string_view::npos;
}

// The fields are gathered in a local header and moved out last, so on any failure the caller's
// header is unchanged. Input under four bytes counts as a bad magic, not as a short header.
HeaderStatus ParseHeader(std::span<const std::uint8_t> bytes, PackageHeader& header) {
  ByteReader reader(bytes);
  const std::uint32_t magic = reader.U32(0);
  if (!reader.ok() || magic != kMagic) return HeaderStatus::kBadMagic;
  ByteReader fields(reader.Bytes(0, kHeaderSize));
  if (!reader.ok()) return HeaderStatus::kShort;
  PackageHeader read;
  read.optionBits = fields.U32(kOptionBitsOffset);
  read.micomVendor = fields.U32(kMicomVendorOffset);
  read.updateMethod = fields.U32(kUpdateMethodOffset);
  const auto textBytes = fields.Bytes(kExtraFlashArgsOffset, kTextBytes);
  read.memberCount = fields.U32(kMemberCountOffset);
  if (!fields.ok()) return HeaderStatus::kShort;
  auto text = ReadTextField(textBytes);
  if (!text) return HeaderStatus::kUnterminatedText;
  read.extraFlashArgs = std::move(*text);
  header = std::move(read);
  return HeaderStatus::kOk;
}

namespace {

// Writes the text and zero-fills the rest of the field; out is the field's kTextBytes.
void WriteTextField(std::u16string_view text, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  // One unit is held back so that the field ends in a zero. Longer text is cut without notice, so
  // callers that must not lose any have to check its length first.
  const std::size_t units = std::min(text.size(), kTextUnits - 1);
  for (std::size_t unit = 0; unit < units; ++unit) {
    if (!PutU16(out, unit * 2, text[unit])) return;
  }
}

}  // namespace

bool WriteHeader(const PackageHeader& header, std::span<std::uint8_t> out) {
  if (out.size() < kHeaderSize) return false;
  // Bytes that belong to no field are then zero and not whatever the buffer held before.
  std::fill(out.begin(), out.begin() + kHeaderSize, std::uint8_t{0});
  WriteTextField(header.extraFlashArgs, out.subspan(kExtraFlashArgsOffset, kTextBytes));
  return PutU32(out, 0, kMagic) && PutU32(out, kOptionBitsOffset, header.optionBits) &&
         PutU32(out, kMicomVendorOffset, header.micomVendor) &&
         PutU32(out, kUpdateMethodOffset, header.updateMethod) &&
         PutU32(out, kMemberCountOffset, header.memberCount);
}

bool ParseMemberEntry(std::span<const std::uint8_t> bytes, MemberEntry& entry) {
  ByteReader reader(bytes);
  ByteReader fields(reader.Bytes(0, kMemberEntrySize));
  const auto nameBytes = fields.Bytes(kMemberNameOffset, kTextBytes);
  const std::uint32_t size = fields.U32(kMemberSizeOffset);
  // The outer reader fails when the entry is too short, the inner one when a field lies outside
  // the entry.
  if (!reader.ok() || !fields.ok()) return false;
  auto name = ReadTextField(nameBytes);
  entry.terminated = name.has_value();
  if (name) {
    entry.name = std::move(*name);
  } else {
    entry.name.clear();
    // Keeps all units of the unterminated field. The name is then kTextUnits long, which
    // CheckMemberName reports as unterminated, while a message can still show it.
    ByteReader units(nameBytes);
    for (std::size_t unit = 0; unit < kTextUnits; ++unit) {
      entry.name.push_back(static_cast<char16_t>(units.U16()));
    }
  }
  entry.size = size;
  return true;
}

bool WriteMemberEntry(std::u16string_view name, std::uint32_t size, std::span<std::uint8_t> out) {
  if (out.size() < kMemberEntrySize) return false;
  WriteTextField(name, out.subspan(kMemberNameOffset, kTextBytes));
  return PutU32(out, kMemberSizeOffset, size);
}

// Cuts by length alone: "a.cap.gz" becomes "a.cap", but the ending is not verified. A name shorter
// than the suffix becomes empty instead of wrapping around.
std::u16string_view ExpandedName(std::u16string_view memberName) {
  return memberName.substr(0,
                           memberName.size() - std::min(memberName.size(), kMemberSuffix.size()));
}

// Returns the first problem found, so the order decides which message a name with several gets.
// The ending has to be checked before the stem is taken, because ExpandedName removes the last
// units unseen.
NameProblem CheckMemberName(std::u16string_view name) {
  if (name.size() >= kTextUnits || name.find(u'\0') != std::u16string_view::npos) {
    return NameProblem::kUnterminated;
  }
  for (const char16_t c : name) {
    if (c == u'\\' || c == u'/') return NameProblem::kFolderPart;
    // A colon would name a drive, as in "C:a.gz", or an alternate data stream, as in "a.txt:b.gz".
    if (c == u':') return NameProblem::kDrive;
    if (c < 0x20 || std::u16string_view(u"<>\"|?*").find(c) != std::u16string_view::npos) {
      return NameProblem::kReservedCharacter;
    }
    // 0xE9 passes, while 0x20AC and the control range from 0x7F to 0x9F are refused.
    if ((c >= 0x7F && c <= 0x9F) || c > 0xFF) return NameProblem::kNot8Bit;
  }
  // Refused anywhere in the name, so "a..b.gz" fails as well.
  if (name.find(u"..") != std::u16string_view::npos) return NameProblem::kDotDot;
  if (!EndsWithGz(name)) return NameProblem::kNoGzEnding;
  const std::u16string_view stem = ExpandedName(name);
  // Covers ".gz" and " .gz", whose stems have nothing left once blanks and dots are dropped.
  if (stem.find_last_not_of(u". ") == std::u16string_view::npos) return NameProblem::kEmpty;
  // One call covers both the member's name and the expanded one, since they share the part before
  // the first dot.
  if (IsDeviceName(name)) return NameProblem::kDeviceName;
  // Windows drops trailing blanks and dots, so "DebugAppLog.txt .gz" would open the log too.
  if (EqualsIgnoreCase(stem.substr(0, stem.find_last_not_of(u". ") + 1), kLogFileName)) {
    return NameProblem::kLogName;
  }
  // Windows also opens a file by its generated 8.3 name ("DEBUGA~1.TXT"). The stem of either name
  // (the expanded one is the stem of the member's) holding "~" and a digit could be such a name.
  for (std::size_t tilde = stem.find(u'~'); tilde != std::u16string_view::npos;
       tilde = stem.find(u'~', tilde + 1)) {
    // The search goes past a "~" without a digit: "a~b~1.gz" is refused at its second one. The
    // bound matters when "~" ends the stem.
    if (tilde + 1 < stem.size() && stem[tilde + 1] >= u'0' && stem[tilde + 1] <= u'9') {
      return NameProblem::kShortName;
    }
  }
  return NameProblem::kNone;
}

std::string_view NameProblemText(NameProblem problem) {
  switch (problem) {
    case NameProblem::kNone:
      return "valid";
    case NameProblem::kUnterminated:
      return "name has no terminator within 260 units";
    case NameProblem::kNoGzEnding:
      return "name does not end with \".gz\"";
    case NameProblem::kEmpty:
      return "name is empty before \".gz\"";
    case NameProblem::kFolderPart:
      return "name has a folder part";
    case NameProblem::kDrive:
      return "name has a drive or stream part";
    case NameProblem::kDotDot:
      return "name contains \"..\"";
    case NameProblem::kReservedCharacter:
      return "name contains a character not allowed in file names";
    case NameProblem::kNot8Bit:
      return "name contains a character without an 8-bit form";
    case NameProblem::kDeviceName:
      return "name is a device name";
    case NameProblem::kLogName:
      return "name would replace the diagnostic log";
    case NameProblem::kShortName:
      return "name could be the 8.3 short name of another file";
  }
  // Reached only by a value that is none of the enumerators.
  return "invalid";
}

}  // namespace tarvolin::lpck
