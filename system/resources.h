#pragma once
// The program's own string-table resources.

#include <cstdint>
#include <optional>
#include <span>

namespace tarvolin::sys {

class StringResources {
 public:
  virtual ~StringResources() = default;
  // The string-table block of that number in exactly that language: 16 entries back to back, each
  // a little-endian u16 length in UTF-16 units followed by the units. nullopt when the language
  // has no such block. The bytes stay valid while the object lives.
  virtual std::optional<std::span<const std::uint8_t>> FindStringBlock(std::uint16_t block,
                                                                       std::uint16_t language) = 0;
};

}  // namespace tarvolin::sys
