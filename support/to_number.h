#pragma once
// The number behind a typed value, for the places where it is seen: log lines, reports, exit
// codes, files. Everywhere else the value keeps its type.

#include <type_traits>

namespace tarvolin {

template <typename Enum>
requires std::is_enum_v<Enum>
constexpr std::underlying_type_t<Enum> ToNumber(Enum value) {
  return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace tarvolin
