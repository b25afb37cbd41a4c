#pragma once
// The process-wide store of the raw SMBIOS structure table and the walk over its structures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/text.h"

namespace tarvolin {

namespace sys {
class SmbiosSource;
class SystemFacts;
}  // namespace sys

inline constexpr std::size_t kSmbiosBufferSize = 64000;
inline constexpr std::size_t kSmbiosStringSlots = 25;     // strings kept per structure
inline constexpr std::size_t kSmbiosStringBytes = 999;    // bytes kept of one string
inline constexpr std::size_t kSmbiosTextCapacity = 1000;  // UTF-16 units, terminator included
inline constexpr std::size_t kOemStringSlots = 20;        // OEM strings kept
inline constexpr std::size_t kOemStringCapacity = 2000;   // UTF-16 units, terminator included

struct SmbiosBiosInformation {
  std::u16string vendor;
  std::u16string version;
  std::u16string releaseDate;
};

struct SmbiosOemStrings {
  std::uint8_t count = 0;               // as the structure states it
  std::vector<std::u16string> strings;  // the first count strings, at most kOemStringSlots
};

// One structure as the update's walk delimits it.
struct SmbiosStructureBounds {
  std::size_t offset = 0;
  std::uint8_t type = 0;
  std::uint8_t formattedLength = 0;
  // The formatted area and the string set with its closing pair; only the formatted area when no
  // pair follows, so 0 for a formatted length of 0 without a pair.
  std::size_t size = 0;
  std::span<const std::uint8_t> bytes;
};

// The structures of a loaded table as the update's walk meets them from the start.
struct SmbiosStructureWalk {
  std::vector<SmbiosStructureBounds> structures;
  // True when the walk went on to the zero fill behind the table: every byte before it lies in
  // one of the structures. False when it stopped at a structure that does not fit the store or
  // cannot be stepped over.
  bool reachedZeroFill = false;
};

class SmbiosTable {
 public:
  SmbiosTable();

  // True when the table is available (possibly empty); a true result is remembered.
  bool Load(sys::SmbiosSource& source);
  // Copies the next structure of a type into buffer; size is the capacity on entry and the bytes
  // copied on return (0 when nothing was found).
  bool FindStructure(std::uint8_t type, std::span<std::uint8_t> buffer, std::size_t& size,
                     bool restart);
  // String number of a structure's string set, widened in the ANSI code page; empty when there
  // is none.
  static std::u16string GetString(sys::SystemFacts& facts, std::span<const std::uint8_t> structure,
                                  std::uint8_t number);

  // Each loads the table from source first; false when the load fails or no structure of its
  // type exists. Texts are widened through facts.
  bool ReadBiosInformation(sys::SmbiosSource& source, sys::SystemFacts& facts,
                           SmbiosBiosInformation& information);  // type 0
  bool ReadSystemInformation(sys::SmbiosSource& source, sys::SystemFacts& facts,
                             std::u16string& productName);                           // type 1
  bool ReadSystemEnclosure(sys::SmbiosSource& source, std::uint8_t& enclosureType);  // type 3
  bool ReadProcessorInformation(sys::SmbiosSource& source, sys::SystemFacts& facts,
                                std::u16string& manufacturer);  // type 4
  bool ReadOemStrings(sys::SmbiosSource& source, sys::SystemFacts& facts,
                      SmbiosOemStrings& oemStrings);  // type 11

  // The walk FindStructure follows for a type other than 0, over the loaded table; empty when
  // nothing is loaded.
  SmbiosStructureWalk WalkStructures() const;

  bool loaded() const { return loaded_; }

 private:
  // Loads the table and copies the first structure of a type into work_; its bytes, or nullopt.
  std::optional<std::span<const std::uint8_t>> LoadStructure(sys::SmbiosSource& source,
                                                             std::uint8_t type);

  std::array<std::uint8_t, kSmbiosBufferSize> buffer_{};
  bool loaded_ = false;
  std::size_t cursor_ = 0;
  std::size_t zeroFrom_ = 0;  // where the zero fill behind the loaded table starts
  std::array<std::uint8_t, kSmbiosBufferSize> work_{};
};

}  // namespace tarvolin
