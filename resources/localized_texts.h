#pragma once
// The localized texts of every language, as one table compiled from the same lists that the
// Windows string-table resources are built from.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "resources/string_ids.h"

namespace tarvolin {

struct LocalizedText {
  std::uint16_t language;  // LANGID of the table
  std::uint16_t id;
  std::u16string_view text;
};

inline constexpr std::array<std::uint16_t, 9> kTextLanguages = {
    0x0404, 0x0407, 0x0409, 0x040C, 0x0412, 0x0419, 0x0804, 0x0816, 0x0C0A};

std::span<const LocalizedText> LocalizedTexts();

}  // namespace tarvolin
