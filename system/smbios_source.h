#pragma once
// The firmware's raw SMBIOS structure table, as the machine hands it out: the structures from the
// first one on, without any entry-point or transport header.

#include <cstdint>
#include <vector>

namespace tarvolin::sys {

enum class SmbiosAvailability : std::uint8_t {
  kTable,        // the source answered; bytes holds the table
  kNoTable,      // the source answered without a table (no instance, no data): an empty table
  kUnreachable,  // the source could not be reached at all; a later attempt may succeed
};

struct SmbiosRawTable {
  SmbiosAvailability availability = SmbiosAvailability::kUnreachable;
  std::vector<std::uint8_t> bytes;
};

class SmbiosSource {
 public:
  virtual ~SmbiosSource() = default;
  virtual SmbiosRawTable ReadRawTable() = 0;
};

}  // namespace tarvolin::sys
