#include "support/byte_reader.h"
#include "tools/capture/capture.h"

namespace tarvolin::capture {
namespace {

constexpr std::uint8_t kEndOfTable = 127;
constexpr std::size_t kHeaderSize = 4;
// The serial number is the string at 07h in the system, baseboard and enclosure structures.
constexpr std::size_t kSerialNumberOffset = 0x07;

bool HoldsSerialNumber(std::uint8_t type) {
  return type == 1 || type == 2 || type == 3;
}

}  // namespace

bool RedactSerialNumbers(std::span<std::uint8_t> table) {
  ByteReader reader(table);
  std::size_t position = 0;
  while (position < table.size()) {
    const std::uint8_t type = reader.U8(position);
    const std::uint8_t length = reader.U8();
    if (!reader.ok() || length < kHeaderSize || !reader.Contains(position, length)) return false;
    // The string set runs from the end of the formatted area to two zero bytes in a row.
    const std::size_t strings = position + length;
    std::size_t end = strings;
    while (true) {
      const std::uint8_t first = reader.U8(end);
      const std::uint8_t second = reader.U8();
      if (!reader.ok()) return false;
      if (first == 0 && second == 0) break;
      ++end;
    }
    if (HoldsSerialNumber(type) && length > kSerialNumberOffset) {
      const std::uint8_t number = table[position + kSerialNumberOffset];
      std::size_t start = strings;
      for (std::uint8_t index = 1; number != 0 && start < end; ++index) {
        std::size_t stop = start;
        while (table[stop] != 0) ++stop;
        if (index == number) {
          for (std::size_t at = start; at < stop; ++at) table[at] = ' ';
          break;
        }
        start = stop + 1;
      }
    }
    position = end + 2;
    // The update's walk does not stop at the end structure; neither may a redaction, unless only
    // the zero fill follows.
    if (type == kEndOfTable) {
      bool zeros = true;
      for (std::size_t at = position; at < table.size() && zeros; ++at) zeros = table[at] == 0;
      if (zeros) return true;
    }
  }
  return true;
}

}  // namespace tarvolin::capture
