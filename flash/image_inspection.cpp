#include "flash/image_inspection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "flash/bios_updater.h"
#include "support/byte_reader.h"
#include "support/log.h"
#include "system/files.h"

namespace tarvolin {
namespace {

constexpr std::string_view kQvlFid = "QVLFID";
constexpr std::string_view kQvlWup = "QVLWUP";
constexpr std::string_view kFid = "$FID";
constexpr std::string_view kDevel = "DEVEL";
constexpr std::string_view kRevision = "$Revision:";

// The searches stop short of the last offsets a marker could take; a marker there would leave no
// room for its block anyway.
std::size_t LimitBelow(std::size_t size, std::size_t margin) {
  // An image smaller than the margin gives 0 instead of a wrapped huge number, and a limit of 0
  // makes the search find nothing.
  return size > margin ? size - margin : 0;
}

// A text field: bytes widened one by one, up to its length or a zero byte. nullopt when the image
// ends before either.
std::optional<std::u16string> TextField(std::span<const std::uint8_t> image, std::size_t offset,
                                        std::size_t maxLength) {
  ByteReader reader(image);
  reader.Seek(offset);
  std::u16string text;
  for (std::size_t index = 0; index < maxLength; ++index) {
    const std::uint8_t byte = reader.U8();
    // Checked before the byte is used: running off the end fails the whole field, while a zero
    // byte at once gives an empty text, which counts as read.
    if (!reader.ok()) return std::nullopt;
    if (byte == 0) break;
    text.push_back(static_cast<char16_t>(byte));
  }
  return text;
}

// A digit field: every byte counts as its value minus '0', whatever it is.
std::optional<int> DigitField(std::span<const std::uint8_t> image, std::size_t offset,
                              std::size_t count) {
  ByteReader reader(image);
  const auto digits = reader.Bytes(offset, count);
  if (!reader.ok()) return std::nullopt;
  int value = 0;
  // "2015" gives 2015; a space counts as -16, so " 7" gives -16 * 10 + 7 = -153.
  for (const std::uint8_t byte : digits) value = value * 10 + (static_cast<int>(byte) - 0x30);
  return value;
}

bool IsCLocaleSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c, int base) {
  // 36 is above every base in use, so a character that is no letter or digit gives -1. In base 10
  // 'e' is 14 and gives -1 too, which ends the mantissa at the exponent mark; in base 16 'p' does
  // the same.
  int value = 36;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// Only text is folded to lower case, so word has to be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t index = 0; index < word.size(); ++index) {
    const char c = text[index];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    if (lower != word[index]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::size_t> FindFirstMarker(std::span<const std::uint8_t> data,
                                           std::string_view marker, std::size_t limit) {
  if (marker.empty() || data.size() < marker.size()) return std::nullopt;
  // Counts the start offsets to try: limit is exclusive, and the other bound is the last place the
  // marker fits. Ten bytes and a six-byte marker leave offsets 0 to 4.
  const std::size_t offsets = std::min(limit, data.size() - marker.size() + 1);
  // memchr finds candidates for the first byte at memory speed; only those are compared whole.
  const auto first = static_cast<unsigned char>(marker.front());
  const auto rest =
      std::span(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size()).subspan(1);
  for (std::size_t at = 0; at < offsets;) {
    const auto window = data.subspan(at, offsets - at);
    const void* hit = std::memchr(window.data(), first, window.size());
    if (hit == nullptr) return std::nullopt;
    at += static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - window.data());
    // Stays inside data, because at is below offsets and so leaves room for the whole marker.
    const auto candidate = data.subspan(at + 1, rest.size());
    if (std::equal(rest.begin(), rest.end(), candidate.begin())) return at;
    // Moves on by one byte only, so that "QQVLFID" still matches at 1 after the first Q fails.
    ++at;
  }
  return std::nullopt;
}

std::uint32_t FindMarker(std::span<const std::uint8_t> data, std::string_view marker) {
  // Sizes up to the marker's own are turned away here, so the subtraction below stays above 0. The
  // limit leaves out the very last fitting offset: in ten bytes "CMDB" is looked for at 0 to 5,
  // not at 6.
  if (data.empty() || marker.empty() || data.size() <= marker.size()) return 0;
  return static_cast<std::uint32_t>(
      FindFirstMarker(data, marker, data.size() - marker.size()).value_or(0));
}

// Reads the number at the start of the text and ignores what follows it, in the manner of strtod;
// 0.0 when there is none. Infinity and NaN are possible results, and a NaN later selects the tool
// for newer cores.
double LeadingFloat(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size() && IsCLocaleSpace(text[index])) ++index;
  bool negative = false;
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
    negative = text[index] == '-';
    ++index;
  }
  const std::string_view rest = text.substr(index);
  const double sign = negative ? -1.0 : 1.0;
  if (StartsWithNoCase(rest, "inf")) return sign * std::numeric_limits<double>::infinity();
  if (StartsWithNoCase(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();

  int base = 10;
  std::size_t position = 0;
  // The prefix counts only with a hexadecimal digit behind it; a bare "0x" is read as the decimal
  // 0 that stops at the x.
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X') &&
      (DigitValue(rest[2], 16) >= 0 ||
       (rest.size() > 3 && rest[2] == '.' && DigitValue(rest[3], 16) >= 0))) {
    base = 16;
    position = 2;
  }
  // Texts here are a few characters long, so the mantissa is exact in a double and one division
  // or multiplication by an exact power gives the correctly rounded value.
  double mantissa = 0.0;
  int fractionDigits = 0;
  bool anyDigit = false;
  bool inFraction = false;
  for (; position < rest.size(); ++position) {
    const char c = rest[position];
    // Only the first point is taken; a second one is no digit and ends the number.
    if (c == '.' && !inFraction) {
      inFraction = true;
      continue;
    }
    const int digit = DigitValue(c, base);
    if (digit < 0) break;
    mantissa = mantissa * base + digit;
    anyDigit = true;
    if (inFraction) ++fractionDigits;
  }
  if (!anyDigit) return 0.0;

  int exponent = 0;
  const char exponentMark = base == 10 ? 'e' : 'p';
  if (position < rest.size() && (rest[position] | 0x20) == exponentMark) {
    std::size_t look = position + 1;
    bool exponentNegative = false;
    if (look < rest.size() && (rest[look] == '+' || rest[look] == '-')) {
      exponentNegative = rest[look] == '-';
      ++look;
    }
    // Without a digit behind it the mark is ignored, so "1e" is 1.
    if (look < rest.size() && DigitValue(rest[look], 10) >= 0) {
      for (; look < rest.size() && DigitValue(rest[look], 10) >= 0; ++look) {
        exponent = exponent * 10 + DigitValue(rest[look], 10);
      }
      if (exponentNegative) exponent = -exponent;
    }
  }
  const double radix = base == 10 ? 10.0 : 2.0;
  // Each fraction digit shifts by one power of ten, or by four powers of two in base 16. "2.1"
  // gives mantissa 21 and scale -1, so 21 / 10; "0x.8" gives 8 and -4, so 8 / 16 = 0.5.
  const int scale = base == 10 ? exponent - fractionDigits : exponent - 4 * fractionDigits;
  const double power = std::pow(radix, std::abs(scale));
  return sign * (scale < 0 ? mantissa / power : mantissa * power);
}

CoreVersionReading ReadPhoenixCoreVersion(std::span<const std::uint8_t> image) {
  CoreVersionReading reading;
  reading.cmdbIndex = FindMarker(image, "CMDB");
  reading.versionIndex = FindMarker(ByteReader(image).From(reading.cmdbIndex), "Version");
  // versionIndex counts from the CMDB marker, and 8 skips the seven letters of "Version" and one
  // separator: indexes 0x1000 and 0x20 lead to 0x1028. A marker that is not found counts as 0 in
  // this sum.
  const std::size_t start = std::size_t{reading.cmdbIndex} + reading.versionIndex + 8;
  const auto bytes = ByteReader(image).From(start);
  // Three characters hold a version such as "2.1"; fewer are taken at the image's end, and none
  // reads as 0.0.
  const auto kept = bytes.first(std::min<std::size_t>(bytes.size(), 3));
  reading.value = LeadingFloat(std::string(kept.begin(), kept.end()));
  return reading;
}

bool ReadQvlBlock(std::span<const std::uint8_t> image, BiosFileInfo& info) {
  const std::size_t limit = LimitBelow(image.size(), 7);
  const auto fid = FindFirstMarker(image, kQvlFid, limit);
  const auto wup = FindFirstMarker(image, kQvlWup, limit);
  if (!fid && !wup) return false;
  const bool isFid = fid && (!wup || *fid < *wup);
  const std::size_t at = isFid ? *fid : *wup;

  const auto version = TextField(image, at + 10, isFid ? 5 : 7);
  const auto product = TextField(image, at + 35, 10);
  const auto part = TextField(image, at + 45, 4);
  if (!version || !product || !part) return false;
  info.biosVersion.Assign(*version);
  info.productName.Assign(*product);
  info.partNumber.Assign(*part);
  info.markerKind = isFid ? MARKER_QVLFID : MARKER_QVLWUP;
  return true;
}

bool ReadFidBlock(std::span<const std::uint8_t> image, SystemType systemType, BiosFileInfo& info) {
  const auto found = FindFirstMarker(image, kFid, LimitBelow(image.size(), 4));
  if (!found) return false;
  if (systemType != SYSTEM_TYPE_PORTABLE && systemType != SYSTEM_TYPE_LAPTOP) return true;

  const std::size_t at = *found;
  const auto format = static_cast<std::int8_t>(ByteReader(image).U8(at + 4));
  std::optional<std::u16string> part, version;
  std::optional<int> year, month, day;
  std::uint32_t kind = 0;
  if (format <= 3) {
    kind = MARKER_FID;
    part = TextField(image, at + 9, 3);
    version = TextField(image, at + 44, 4);
    year = DigitField(image, at + 52, 4);
    month = DigitField(image, at + 56, 2);
    day = DigitField(image, at + 58, 2);
  } else if (format == 4) {
    // This layout keeps the version and the date in front of the marker.
    if (at < 20) return false;
    kind = MARKER_FID4;
    version = TextField(image, at - 20, 3);
    year = DigitField(image, at - 12, 4);
    month = DigitField(image, at - 8, 2);
    day = DigitField(image, at - 6, 2);
    part = TextField(image, at + 10, 3);
  } else {
    return false;
  }
  if (!part || !version || !year || !month || !day) return false;
  info.partNumber.Assign(*part);
  info.biosVersion.Assign(*version);
  info.releaseYear = static_cast<std::uint16_t>(*year);
  info.releaseMonth = static_cast<std::uint8_t>(*month);
  info.releaseDay = static_cast<std::uint8_t>(*day);
  info.markerKind = kind;
  return true;
}

bool ReadDevelRevision(std::span<const std::uint8_t> image, BiosFileInfo& info) {
  std::optional<std::u16string> part, version;
  if (const auto devel = FindFirstMarker(image, kDevel, LimitBelow(image.size(), 5))) {
    part = TextField(image, *devel + kDevel.size(), 3);
  }
  if (const auto revision = FindFirstMarker(image, kRevision, LimitBelow(image.size(), 10))) {
    version = TextField(image, *revision + 30, 256);
  }
  if (part) info.partNumber.Assign(*part);
  if (version) info.biosVersion.Assign(*version);
  info.markerKind = MARKER_DEVEL;
  return part && version;
}

MachineKind KindOf(const SystemInfo& machine) {
  return {machine.biosVendor, machine.systemType, machine.micomVendor};
}

std::u16string_view ImageRefusalText(ImageRefusal refusal) {
  switch (refusal) {
    case ImageRefusal::kNoMicomFile:
      return u"There is no MICOM file";
    case ImageRefusal::kNoReader:
      return u"Fail to Get Any of BIOS File Information";
    case ImageRefusal::kNone:
      break;
  }
  return {};
}

bool MachineReadsImage(const MachineKind& machine) {
  // A desktop's image is read whatever its MICOM vendor; other machines are refused only for this
  // one vendor.
  return machine.systemType == SYSTEM_TYPE_DT || machine.micomVendor != MICOM_VENDOR_RENESAS;
}

ImageDescription DescribeImage(std::span<const std::uint8_t> image, std::u16string_view fileName,
                               const MachineKind& machine) {
  ImageDescription description;
  description.image.fileName.Assign(fileName);
  if (!MachineReadsImage(machine)) {
    description.refusal = ImageRefusal::kNoMicomFile;
    return description;
  }
  const bool readable = !image.empty();
  if (readable && machine.biosVendor == BIOS_VENDOR_PHOENIX_EFI) {
    description.coreVersion = ReadPhoenixCoreVersion(image);
  }
  description.qvlBlockRead = readable && ReadQvlBlock(image, description.image);
  if (description.qvlBlockRead) return description;
  switch (machine.biosVendor) {
    case BIOS_VENDOR_PHOENIX_EFI:
      if (readable) ReadDevelRevision(image, description.image);
      break;
    case BIOS_VENDOR_AMI_EFI:
      if (readable) ReadFidBlock(image, machine.systemType, description.image);
      break;
    default:
      description.refusal = ImageRefusal::kNoReader;
      break;
  }
  return description;
}

namespace {

// An empty file has no mapping to look at, so it is no image: no reader logs or fills anything.
std::unique_ptr<sys::FileView> MapImage(sys::FileSystem& files, std::u16string_view fileName) {
  auto view = files.MapReadOnly(fileName);
  if (view && view->Bytes().empty()) return nullptr;
  return view;
}

}  // namespace

ImageDescription BiosUpdater::DescribeNewImage(std::u16string_view fileName) {
  const MachineKind machine = KindOf(currentSystem);
  // The machine is checked before mapping, so an image that will be refused is not opened;
  // DescribeImage repeats the check to record the refusal. The view must live until the
  // description is built, as the span points into it.
  const auto view = MachineReadsImage(machine) ? MapImage(ports_.tools.files, fileName) : nullptr;
  return DescribeImage(view ? view->Bytes() : std::span<const std::uint8_t>(), fileName, machine);
}

void BiosUpdater::TakeCoreVersion(const CoreVersionReading& reading) {
  ports_.tools.log.Write(u"Phoenix core version CMDB index : %x", reading.cmdbIndex);
  ports_.tools.log.Write(u"Phoenix core version Version. Index : %x", reading.versionIndex);
  // Kept in the member that RunPhoenixEfiFlash later reads to choose its tool.
  phoenixCoreVersion = reading.value;
  ports_.tools.log.Write(u"Phoenix core version : %f", phoenixCoreVersion);
}

bool BiosUpdater::GetQvlEfiBiosInfo() {
  const auto view = MapImage(ports_.tools.files, newBios.fileName.View());
  if (!view) return false;
  const std::span<const std::uint8_t> image = view->Bytes();
  if (currentSystem.biosVendor == BIOS_VENDOR_PHOENIX_EFI) {
    TakeCoreVersion(ReadPhoenixCoreVersion(image));
  }
  return tarvolin::ReadQvlBlock(image, newBios);
}

bool BiosUpdater::ReadFidBlock() {
  const auto view = MapImage(ports_.tools.files, newBios.fileName.View());
  if (!view) return false;
  return tarvolin::ReadFidBlock(view->Bytes(), currentSystem.systemType, newBios);
}

bool BiosUpdater::ReadDevelRevision() {
  const auto view = MapImage(ports_.tools.files, newBios.fileName.View());
  if (!view) return false;
  return tarvolin::ReadDevelRevision(view->Bytes(), newBios);
}

}  // namespace tarvolin
