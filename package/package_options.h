#pragma once
// The package header's settings and the command-line option word, shared by the whole run.

#include <cstdint>

#include "support/paths.h"
#include "support/text.h"
#include "support/update_flags.h"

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

struct PackageOptions {
  std::uint32_t optionBits = 0;
  std::uint32_t flags = 0;  // UpdateFlags, from the command line only
  std::uint32_t micomVendor = 0;
  UpdateMethod updateMethod = METHOD_CAPSULE;
  FixedText<kPathCapacity> extraFlashArgs;
};

}  // namespace tarvolin
