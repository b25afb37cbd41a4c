#pragma once
// The package header's settings and the command-line option word, shared by the whole run.

#include <cstdint>

#include "support/text.h"

namespace tarvolin {

// Option bits of the package header.
inline constexpr std::uint32_t OPTION_FORCE = 0x01;
inline constexpr std::uint32_t OPTION_NO_POWER_CHECK = 0x04;
inline constexpr std::uint32_t OPTION_BIOS_PASSWORD = 0x08;

// Update methods of the package header; any other value behaves as METHOD_CAPSULE for the worker.
// The header's number is carried as it is, unknown values included.
enum UpdateMethod : std::uint32_t {
  METHOD_CAPSULE = 0,
  METHOD_DIRECT = 1,
  METHOD_EMMC_FOTA = 2,
};

// Command-line option bits (UpdateFlags).
inline constexpr std::uint32_t FLAG_UNATTENDED = 0x10000;
inline constexpr std::uint32_t FLAG_SILENT = 0x20000;
inline constexpr std::uint32_t FLAG_NOREBOOT = 0x40000;
inline constexpr std::uint32_t FLAG_AUTH = 0x80000;
inline constexpr std::uint32_t FLAG_OPTION = 0x100000;

inline constexpr std::size_t kPathCapacity = 260;  // UTF-16 units, terminator included

struct PackageOptions {
  std::uint32_t optionBits = 0;
  std::uint32_t flags = 0;  // UpdateFlags, from the command line only
  std::uint32_t micomVendor = 0;
  UpdateMethod updateMethod = METHOD_CAPSULE;
  FixedText<kPathCapacity> extraFlashArgs;
};

}  // namespace tarvolin
