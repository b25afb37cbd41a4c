#pragma once
// The package header's settings and the command-line option word, shared by the whole run.

#include <cstdint>

#include "platform/classification.h"
#include "support/bit_set.h"
#include "support/paths.h"
#include "support/text.h"
#include "support/update_flags.h"

namespace tarvolin {

// Option bits of the package header.
using OptionBits = BitSet<struct OptionBitsKind>;

inline constexpr OptionBits OPTION_FORCE = OptionBits::FromBits(0x01);
inline constexpr OptionBits OPTION_NO_POWER_CHECK = OptionBits::FromBits(0x04);
inline constexpr OptionBits OPTION_BIOS_PASSWORD = OptionBits::FromBits(0x08);

// Update methods of the package header; any other value behaves as METHOD_CAPSULE for the worker.
// The header's number is carried as it is, unknown values included.
enum class UpdateMethod : std::uint32_t {
  METHOD_CAPSULE = 0,
  METHOD_DIRECT = 1,
  METHOD_EMMC_FOTA = 2,
};
using enum UpdateMethod;

struct PackageOptions {
  OptionBits optionBits;
  UpdateFlags flags;  // from the command line only
  MicomVendor micomVendor = MICOM_VENDOR_SMSC;
  UpdateMethod updateMethod = METHOD_CAPSULE;
  FixedText<kPathCapacity> extraFlashArgs;
};

}  // namespace tarvolin
