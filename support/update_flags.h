#pragma once
// The command-line option word (UpdateFlags): read by every layer, set only by the command line.

#include <cstdint>

namespace tarvolin {

inline constexpr std::uint32_t FLAG_UNATTENDED = 0x10000;
inline constexpr std::uint32_t FLAG_SILENT = 0x20000;
inline constexpr std::uint32_t FLAG_NOREBOOT = 0x40000;
inline constexpr std::uint32_t FLAG_AUTH = 0x80000;
inline constexpr std::uint32_t FLAG_OPTION = 0x100000;

}  // namespace tarvolin
