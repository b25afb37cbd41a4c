/*
 * Builds raw SMBIOS tables from a description, loads them from hex text or a file, and serves one
 * as the machine's table. BuildSmbiosTable fills a Fields object and a string list for most
 * structures and passes them to SmbiosTableWriter, which adds the header, a running handle and the
 * string set. ReadRawTable picks its source in a fixed order: unreachable comes before raw bytes,
 * and raw bytes before a description.
 */
#include "simulated/sim_smbios.h"

#include <array>
#include <fstream>
#include <iterator>

#include "simulated/recorder.h"

namespace tarvolin::sim {
namespace {

// Formatted-area sizes after the 4-byte header, as SMBIOS 2.x tables carry them.
constexpr std::size_t kBiosInformationFields = 0x18 - 4;
// 0x1B is 27 bytes in all, so 23 remain for the fields; Add puts the 4 back when it writes the
// length.
constexpr std::size_t kSystemInformationFields = 0x1B - 4;
constexpr std::size_t kSystemEnclosureFields = 0x0D - 4;
constexpr std::size_t kProcessorInformationFields = 0x1A - 4;

// Fields are given at their offsets in the structure (header included), as tables document them.
class Fields {
 public:
  // Fields that are not set stay 0, which for a string field means no string.
  explicit Fields(std::size_t count) : bytes_(count, 0) {}
  void Set(std::size_t structureOffset, std::uint8_t value) {
    // Offset 0x05 is index 1 here. An offset past the structure throws, and so does one inside the
    // header, because the subtraction wraps to a huge index.
    bytes_.at(structureOffset - 4) = value;
  }
  // Puts a string in the set and its number at the offset; an empty text is string number 0, as
  // a zero-length string cannot stand in a string set.
  void SetString(std::size_t structureOffset, const std::optional<std::string>& text,
                 std::vector<std::string>& strings) {
    if (!text || text->empty()) return;
    strings.push_back(*text);
    // Numbers count from 1, hence the push first. With a vendor and a release date but no version,
    // the vendor is 1, the version stays 0 and the date is 2.
    Set(structureOffset, static_cast<std::uint8_t>(strings.size()));
  }
  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

SmbiosTableWriter& SmbiosTableWriter::Add(std::uint8_t type,
                                          std::span<const std::uint8_t> formatted,
                                          const std::vector<std::string>& strings) {
  bytes_.push_back(type);
  // The length covers the header and the formatted area but not the strings.
  bytes_.push_back(static_cast<std::uint8_t>(formatted.size() + 4));
  // The handle goes in low byte first: 0x0102 is written as 02 01.
  bytes_.push_back(static_cast<std::uint8_t>(nextHandle_));
  bytes_.push_back(static_cast<std::uint8_t>(nextHandle_ >> 8));
  ++nextHandle_;
  bytes_.insert(bytes_.end(), formatted.begin(), formatted.end());
  for (const std::string& text : strings) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
  }
  // An empty string set is two zero bytes; otherwise one more zero closes the last string.
  if (strings.empty()) bytes_.push_back(0);
  bytes_.push_back(0);
  return *this;
}

// Appends the bytes as they are, with no header or closing zeros, and uses up no handle.
SmbiosTableWriter& SmbiosTableWriter::AddBytes(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

SmbiosTableWriter& SmbiosTableWriter::AddEnd() {
  // Type 127 marks the end of the table. It takes six bytes: 7F, 04, two for the handle and two
  // zeros for the empty string set.
  return Add(127, {}, {});
}

// An absent value leaves its structure out, while a present but empty text keeps the structure
// with string number 0. An empty description still gives the end structure.
std::vector<std::uint8_t> BuildSmbiosTable(const SmbiosDescription& description) {
  SmbiosTableWriter writer;
  if (description.biosVendor || description.biosVersion || description.biosReleaseDate) {
    Fields fields(kBiosInformationFields);
    std::vector<std::string> strings;
    fields.SetString(0x04, description.biosVendor, strings);
    fields.SetString(0x05, description.biosVersion, strings);
    fields.SetString(0x08, description.biosReleaseDate, strings);
    writer.Add(0, fields.Bytes(), strings);
  }
  if (description.productName) {
    Fields fields(kSystemInformationFields);
    std::vector<std::string> strings;
    fields.SetString(0x05, description.productName, strings);
    writer.Add(1, fields.Bytes(), strings);
  }
  if (description.enclosureType) {
    Fields fields(kSystemEnclosureFields);
    fields.Set(0x05, *description.enclosureType);
    writer.Add(3, fields.Bytes(), {});
  }
  if (description.processorManufacturer) {
    Fields fields(kProcessorInformationFields);
    std::vector<std::string> strings;
    fields.SetString(0x07, description.processorManufacturer, strings);
    writer.Add(4, fields.Bytes(), strings);
  }
  if (description.oemStrings) {
    // The count is this structure's only field; its strings are found by position, so no field
    // holds a string number.
    const std::array<std::uint8_t, 1> count = {
        static_cast<std::uint8_t>(description.oemStrings->size())};
    writer.Add(11, count, *description.oemStrings);
  }
  writer.AddEnd();
  return writer.Bytes();
}

// Turns pairs of hex digits into bytes: in 5F, high holds 5 until F makes 5 * 16 + 15 = 95.
// Whitespace may stand between pairs but not within one, so "5 F" is refused. Text without digits
// gives an empty vector, not a failure.
std::optional<std::vector<std::uint8_t>> ParseSmbiosHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : hex) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (high >= 0) return std::nullopt;
      continue;
    }
    const int value = HexValue(c);
    if (value < 0) return std::nullopt;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
      high = -1;
    }
  }
  // A digit is still waiting for its partner, so the number of digits was odd.
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> ReadSmbiosTableFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

sys::SmbiosRawTable SimSmbiosSource::ReadRawTable() {
  sys::SmbiosRawTable raw;
  if (!config.reachable) {
    raw.availability = sys::SmbiosAvailability::kUnreachable;
  } else if (config.rawTable) {
    raw.availability = sys::SmbiosAvailability::kTable;
    raw.bytes = *config.rawTable;
  } else if (config.description) {
    raw.availability = sys::SmbiosAvailability::kTable;
    // Built anew on each read, so a change to the description shows at the next one.
    raw.bytes = BuildSmbiosTable(*config.description);
  } else {
    raw.availability = sys::SmbiosAvailability::kNoTable;
  }
  // The recorder is optional. A machine without a table is logged as 0 bytes; only an unreachable
  // one gets its own wording.
  if (recorder_ != nullptr) {
    recorder_->Event(raw.availability == sys::SmbiosAvailability::kUnreachable
                         ? "smbios.read unreachable"
                         : "smbios.read " + std::to_string(raw.bytes.size()) + " bytes");
  }
  return raw;
}

}  // namespace tarvolin::sim
