#include "platform/smbios.h"

#include <algorithm>

#include "support/byte_reader.h"
#include "system/machine.h"
#include "system/smbios_source.h"

namespace tarvolin {
namespace {

constexpr std::uint8_t kTypeBiosInformation = 0;
constexpr std::uint8_t kTypeSystemInformation = 1;
constexpr std::uint8_t kTypeSystemEnclosure = 3;
constexpr std::uint8_t kTypeProcessorInformation = 4;
constexpr std::uint8_t kTypeOemStrings = 11;

// The NUL-terminated string starting at offset: its bytes (without the NUL) and the offset just
// past its NUL. A string that runs to the end of the data ends there.
struct StringAt {
  std::span<const std::uint8_t> bytes;
  std::size_t next = 0;
};

// Without a NUL, next lies one past the end: a string from offset 6 in 10 bytes has length 4 and
// next 11, so a following read falls outside the data.
StringAt ReadStringAt(const ByteReader& reader, std::size_t offset) {
  const std::span<const std::uint8_t> rest = reader.From(offset);
  const auto nul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  const auto length = static_cast<std::size_t>(nul - rest.begin());
  return {rest.first(length), offset + length + 1};
}

// The structure at position of the store's bytes, or nullopt when its header or its bytes do not
// fit the store. noPairFrom: once no closing pair follows an index, none follows any later one;
// remembering that keeps a table without pairs from being scanned to its end at every structure.
std::optional<SmbiosStructureBounds> StructureAt(std::span<const std::uint8_t> store,
                                                 std::size_t position, std::size_t& noPairFrom) {
  ByteReader table(store);
  const std::uint8_t structureType = table.U8(position);
  const std::uint8_t formattedLength = table.U8();
  if (!table.ok()) return std::nullopt;
  // The string set closes with two zero bytes; the walk ignores the end-of-table structure and
  // the delivered length, so the zero fill behind the table reads as empty type-0 structures.
  const std::size_t stringsStart = position + formattedLength;
  std::size_t stringSetSize = 0;
  if (stringsStart < noPairFrom) {
    std::size_t index = stringsStart;
    while (index < kSmbiosBufferSize - 1 && table.U16(index) != 0) ++index;
    if (index < kSmbiosBufferSize - 1) {
      stringSetSize = index - stringsStart + 2;
    } else {
      noPairFrom = stringsStart;
    }
  }
  const std::size_t structureSize = formattedLength + stringSetSize;
  const auto structure = table.Bytes(position, structureSize);
  if (!table.ok()) return std::nullopt;
  return SmbiosStructureBounds{position, structureType, formattedLength, structureSize, structure};
}

// The capacity counts a terminator, so 1000 keeps at most 999 units. It must be at least 1,
// because capacity - 1 would wrap at 0.
std::u16string Truncated(std::u16string text, std::size_t capacity) {
  if (text.size() >= capacity) text.resize(capacity - 1);
  return text;
}

}  // namespace

SmbiosTable::SmbiosTable() = default;

bool SmbiosTable::Load(sys::SmbiosSource& source) {
  if (loaded_) return true;
  buffer_.fill(0);
  cursor_ = 0;
  zeroFrom_ = 0;
  const sys::SmbiosRawTable raw = source.ReadRawTable();
  switch (raw.availability) {
    case sys::SmbiosAvailability::kUnreachable:
      return false;
    case sys::SmbiosAvailability::kNoTable:
      break;
    case sys::SmbiosAvailability::kTable:
      if (raw.bytes.size() >= kSmbiosBufferSize) return false;
      std::copy(raw.bytes.begin(), raw.bytes.end(), buffer_.begin());
      zeroFrom_ = static_cast<std::size_t>(
          std::find_if(raw.bytes.rbegin(), raw.bytes.rend(), [](auto byte) { return byte != 0; })
              .base() -
          raw.bytes.begin());
      break;
  }
  loaded_ = true;
  return true;
}

bool SmbiosTable::FindStructure(std::uint8_t type, std::span<std::uint8_t> buffer,
                                std::size_t& size, bool restart) {
  const std::size_t capacity = std::min(size, buffer.size());
  size = 0;
  std::size_t position = restart ? 0 : cursor_;
  std::size_t noPairFrom = kSmbiosBufferSize;
  while (true) {
    if (position >= zeroFrom_ && type != 0) {
      // From here on every structure is two zero bytes of type 0: where the walk would end.
      cursor_ = position + (kSmbiosBufferSize - std::min(position, kSmbiosBufferSize)) / 2 * 2;
      return false;
    }
    const auto structure = StructureAt(buffer_, position, noPairFrom);
    if (!structure) {
      cursor_ = position;
      return false;
    }
    if (structure->type == type) {
      cursor_ = position;
      if (structure->size >= capacity) return false;
      std::copy(structure->bytes.begin(), structure->bytes.end(), buffer.begin());
      size = structure->size;
      cursor_ = position + structure->size;
      return true;
    }
    position += structure->size;
    if (structure->size == 0) {
      cursor_ = position;
      return false;
    }
  }
}

SmbiosStructureWalk SmbiosTable::WalkStructures() const {
  SmbiosStructureWalk walk;
  if (!loaded_) return walk;
  std::size_t position = 0;
  std::size_t noPairFrom = kSmbiosBufferSize;
  while (position < zeroFrom_) {
    const auto structure = StructureAt(buffer_, position, noPairFrom);
    if (!structure) return walk;
    walk.structures.push_back(*structure);
    if (structure->size == 0) return walk;
    position += structure->size;
  }
  walk.reachedZeroFill = true;
  return walk;
}

std::u16string SmbiosTable::GetString(sys::SystemFacts& facts,
                                      std::span<const std::uint8_t> structure,
                                      std::uint8_t number) {
  ByteReader reader(structure);
  // Byte 1 is the formatted length, which is where the strings start. With length 4 and AB, 0, CD,
  // 0, 0 from offset 4 on, number 2 steps to offset 7 and gives CD, while number 3 meets the
  // closing zero at 10 and gives an empty text.
  std::size_t offset = reader.U8(1);
  const std::uint8_t first = reader.U8(offset);
  const std::uint8_t second = reader.U8();
  // Number 0 means that the field names no string, and two zeros at the start mean an empty set.
  if (!reader.ok() || number == 0 || (first == 0 && second == 0)) return {};
  for (std::size_t index = 1; index <= kSmbiosStringSlots; ++index) {
    if (!reader.Contains(offset, 1)) return {};
    const StringAt string = ReadStringAt(reader, offset);
    if (index == number) {
      // Cut in bytes before the conversion and in UTF-16 units after it.
      const auto kept = string.bytes.first(std::min(string.bytes.size(), kSmbiosStringBytes));
      return Truncated(facts.WideFromAnsi(kept), kSmbiosTextCapacity);
    }
    // Past the last string's NUL the set closes with one more zero byte.
    const std::uint8_t following = reader.U8(string.next);
    if (!reader.ok() || following == 0) return {};
    offset = string.next;
  }
  return {};
}

// The returned span points into work_, so the next call overwrites it. The search restarts each
// time, so a type with several structures gives its first.
std::optional<std::span<const std::uint8_t>> SmbiosTable::LoadStructure(sys::SmbiosSource& source,
                                                                        std::uint8_t type) {
  if (!Load(source)) return std::nullopt;
  work_.fill(0);
  std::size_t size = work_.size();
  if (!FindStructure(type, work_, size, true)) return std::nullopt;
  return std::span<const std::uint8_t>(work_.data(), size);
}

bool SmbiosTable::ReadBiosInformation(sys::SmbiosSource& source, sys::SystemFacts& facts,
                                      SmbiosBiosInformation& information) {
  const auto structure = LoadStructure(source, kTypeBiosInformation);
  if (!structure) return false;
  // A field past a short structure reads as 0, which names no string.
  ByteReader reader(*structure);
  const std::uint8_t vendor = reader.U8(0x04);
  const std::uint8_t version = reader.U8(0x05);
  const std::uint8_t releaseDate = reader.U8(0x08);
  information.vendor = GetString(facts, *structure, vendor);
  information.version = GetString(facts, *structure, version);
  information.releaseDate = GetString(facts, *structure, releaseDate);
  return true;
}

bool SmbiosTable::ReadSystemInformation(sys::SmbiosSource& source, sys::SystemFacts& facts,
                                        std::u16string& productName) {
  const auto structure = LoadStructure(source, kTypeSystemInformation);
  if (!structure) return false;
  productName = GetString(facts, *structure, ByteReader(*structure).U8(0x05));
  return true;
}

bool SmbiosTable::ReadSystemEnclosure(sys::SmbiosSource& source, std::uint8_t& enclosureType) {
  const auto structure = LoadStructure(source, kTypeSystemEnclosure);
  if (!structure) return false;
  // Handed over whole, bit 7 included; SystemInfo::Collect masks that bit off.
  enclosureType = ByteReader(*structure).U8(0x05);
  return true;
}

bool SmbiosTable::ReadProcessorInformation(sys::SmbiosSource& source, sys::SystemFacts& facts,
                                           std::u16string& manufacturer) {
  const auto structure = LoadStructure(source, kTypeProcessorInformation);
  if (!structure) return false;
  manufacturer = GetString(facts, *structure, ByteReader(*structure).U8(0x07));
  return true;
}

bool SmbiosTable::ReadOemStrings(sys::SmbiosSource& source, sys::SystemFacts& facts,
                                 SmbiosOemStrings& oemStrings) {
  const auto structure = LoadStructure(source, kTypeOemStrings);
  if (!structure) return false;
  ByteReader reader(*structure);
  oemStrings.count = reader.U8(0x04);
  oemStrings.strings.clear();
  // The walk follows the count, not the closing NUL; bytes past the structure read as empty.
  std::size_t offset = 0x05;
  // The stated count is kept even when it is larger: 200 stated gives count 200 but only 20
  // strings.
  const std::size_t kept = std::min<std::size_t>(oemStrings.count, kOemStringSlots);
  for (std::size_t index = 0; index < kept; ++index) {
    const StringAt string = ReadStringAt(reader, offset);
    // Empty strings are stored too, so each keeps its place in the list. The byte limit of
    // GetString does not apply here.
    oemStrings.strings.push_back(Truncated(facts.WideFromAnsi(string.bytes), kOemStringCapacity));
    offset = string.next;
  }
  return true;
}

}  // namespace tarvolin
