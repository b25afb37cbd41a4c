#include <memory>

#include "platform/smbios.h"
#include "system/smbios_source.h"
#include "tools/capture/capture.h"

namespace tarvolin::capture {
namespace {

constexpr std::size_t kHeaderSize = 4;
// The serial number is the string at 07h in the system, baseboard and enclosure structures.
constexpr std::size_t kSerialNumberOffset = 0x07;

bool HoldsSerialNumber(std::uint8_t type) {
  return type == 1 || type == 2 || type == 3;
}

// The captured bytes handed to the update's own table store.
class CapturedTable : public sys::SmbiosSource {
 public:
  explicit CapturedTable(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  sys::SmbiosRawTable ReadRawTable() override {
    return {sys::SmbiosAvailability::kTable, {bytes_.begin(), bytes_.end()}};
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

bool RedactSerialNumbers(std::span<std::uint8_t> table) {
  // The structures are those the update's walk meets, so that what is blanked is what the update
  // and the simulated machine would read as a serial. A table the update cannot load is read by
  // none of them, and one whose walk stops short leaves bytes no walk accounts for.
  auto store = std::make_unique<SmbiosTable>();
  CapturedTable source(table);
  if (!store->Load(source)) return false;
  const SmbiosStructureWalk walk = store->WalkStructures();
  if (!walk.reachedZeroFill) return false;
  for (const SmbiosStructureBounds& structure : walk.structures) {
    // Where the update reads a structure differently from what its header and closing pair say
    // (a formatted area shorter than the header, a structure that needs the zero fill to close),
    // a serial may sit where neither reading looks: nothing is written.
    if (structure.formattedLength < kHeaderSize ||
        structure.offset + structure.size > table.size()) {
      return false;
    }
  }
  for (const SmbiosStructureBounds& structure : walk.structures) {
    if (!HoldsSerialNumber(structure.type) || structure.formattedLength <= kSerialNumberOffset) {
      continue;
    }
    // The string set runs from the end of the formatted area to the closing pair.
    const std::uint8_t number = table[structure.offset + kSerialNumberOffset];
    const std::size_t end = structure.offset + structure.size - 2;
    std::size_t start = structure.offset + structure.formattedLength;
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
  return true;
}

}  // namespace tarvolin::capture
