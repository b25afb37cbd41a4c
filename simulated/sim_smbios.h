#pragma once
// The simulated machine's SMBIOS source: a table built from a few described facts, a raw table
// given as bytes (hex text or a file captured from a machine), an answer without a table, or a
// source that cannot be reached.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/smbios_source.h"

namespace tarvolin::sim {

class Recorder;

// A structure is present when one of its fields is set; an empty text gives string number 0. An
// empty oemStrings list gives an OEM-strings structure with count 0, an absent one none (an empty
// OEM string would close the string set early, as it would in a firmware table).
struct SmbiosDescription {
  std::optional<std::string> biosVendor;               // type 0
  std::optional<std::string> biosVersion;              // type 0
  std::optional<std::string> biosReleaseDate;          // type 0, "mm/dd/yyyy"
  std::optional<std::string> productName;              // type 1
  std::optional<std::uint8_t> enclosureType;           // type 3, bit 7 the chassis lock
  std::optional<std::string> processorManufacturer;    // type 4
  std::optional<std::vector<std::string>> oemStrings;  // type 11
};

struct SmbiosConfig {
  bool reachable = true;
  std::optional<std::vector<std::uint8_t>> rawTable;  // used as given; wins over description
  std::optional<SmbiosDescription> description;       // neither: the source answers without a table
};

// Appends SMBIOS structures: a 4-byte header (type, length, handle numbered in order), the
// formatted bytes after the header, then the string set.
class SmbiosTableWriter {
 public:
  SmbiosTableWriter& Add(std::uint8_t type, std::span<const std::uint8_t> formatted,
                         const std::vector<std::string>& strings);
  SmbiosTableWriter& AddBytes(std::span<const std::uint8_t> bytes);
  SmbiosTableWriter& AddEnd();  // the end-of-table structure, type 127
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint16_t nextHandle_ = 0;
};

// Types 0, 1, 3, 4 and 11 in this order as described, then the end-of-table structure.
std::vector<std::uint8_t> BuildSmbiosTable(const SmbiosDescription& description);
// Hex digits, blanks and line breaks allowed between bytes; nullopt on anything else or an odd
// number of digits.
std::optional<std::vector<std::uint8_t>> ParseSmbiosHex(std::string_view hex);
// A raw structure table as a file (such as a dump of /sys/firmware/dmi/tables/DMI).
std::optional<std::vector<std::uint8_t>> ReadSmbiosTableFile(const std::string& path);

// The config is public, so a test may change the answer between loads.
class SimSmbiosSource : public sys::SmbiosSource {
 public:
  explicit SimSmbiosSource(SmbiosConfig initial = {}, Recorder* recorder = nullptr)
      : config(std::move(initial)), recorder_(recorder) {}

  sys::SmbiosRawTable ReadRawTable() override;

  SmbiosConfig config;

 private:
  Recorder* recorder_;
};

}  // namespace tarvolin::sim
