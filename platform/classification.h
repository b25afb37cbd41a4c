#pragma once
// The BIOS, system and embedded-controller kinds of a machine, with the names the log shows.

#include <cstdint>
#include <string_view>

#include "support/to_number.h"

namespace tarvolin {

// Every kind keeps its number, one outside the names included.
enum class BiosVendor : std::uint32_t {
  BIOS_VENDOR_NOT_DEFINED = 0,
  BIOS_VENDOR_PHOENIX_LEGACY = 1,
  BIOS_VENDOR_PHOENIX_EFI = 2,
  BIOS_VENDOR_AMI_LEGACY = 3,
  BIOS_VENDOR_AMI_EFI = 4,
};
using enum BiosVendor;

// The SMBIOS enclosure type with the chassis-lock bit cleared; any other enclosure type is held
// as its number and matches none of the named kinds.
enum class SystemType : std::uint32_t {
  SYSTEM_TYPE_DT = 3,
  SYSTEM_TYPE_PORTABLE = 8,
  SYSTEM_TYPE_LAPTOP = 9,
  SYSTEM_TYPE_AIO = 13,
};
using enum SystemType;

// The package header's MICOM field: a file-format value, an unknown number kept as it is.
enum class MicomVendor : std::uint32_t {
  MICOM_VENDOR_SMSC = 0,
  MICOM_VENDOR_ENE_KB9010 = 1,
  MICOM_VENDOR_ENE_KB3930 = 2,
  MICOM_VENDOR_RENESAS = 3,
  MICOM_NOT_USE = 4,
  MICOM_VENDOR_NOT_DEFINED = 5,
};
using enum MicomVendor;

// Names of the tables; an empty text for a value outside its table.
std::u16string_view BiosVendorName(BiosVendor value);
std::u16string_view SystemTypeName(SystemType value);
std::u16string_view MicomVendorName(MicomVendor value);

// Notebook and all-in-one kinds, which carry an embedded controller and get the input lock.
constexpr bool IsPortableOrAio(SystemType type) {
  return type == SYSTEM_TYPE_PORTABLE || type == SYSTEM_TYPE_LAPTOP || type == SYSTEM_TYPE_AIO;
}

}  // namespace tarvolin
