// The capture's serial-number blanking over an arbitrary raw SMBIOS table: it keeps the table's
// size, stays inside it and changes bytes only to blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/capture/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> table(data, data + size);
  tarvolin::capture::RedactSerialNumbers(table);
  if (table.size() != size) std::abort();
  for (std::size_t index = 0; index < size; ++index) {
    if (table[index] != data[index] && table[index] != ' ') std::abort();
  }
  return 0;
}
