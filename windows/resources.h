#pragma once
// The program's own string tables, found by block and exact language.

#include "system/resources.h"

namespace tarvolin::win {

class StringResources : public sys::StringResources {
 public:
  std::optional<std::span<const std::uint8_t>> FindStringBlock(std::uint16_t block,
                                                               std::uint16_t language) override;
};

}  // namespace tarvolin::win
