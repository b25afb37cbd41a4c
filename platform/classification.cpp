#include "platform/classification.h"

#include <array>

namespace tarvolin {
namespace {

constexpr std::array<std::u16string_view, 5> kBiosVendorNames = {
    u"BIOS_VENDOR_NOT_DEFINED", u"BIOS_VENDOR_PHOENIX_LEGACY", u"BIOS_VENDOR_PHOENIX_EFI",
    u"BIOS_VENDOR_AMI_LEGACY",  u"BIOS_VENDOR_AMI_EFI",
};

// Indexed by the SMBIOS enclosure type; only the kinds the update tells apart carry a name.
constexpr std::array<std::u16string_view, 14> kSystemTypeNames = {
    u"", u"", u"", u"SYSTEM_TYPE_DT",       u"",
    u"", u"", u"", u"SYSTEM_TYPE_PORTABLE", u"SYSTEM_TYPE_LAPTOP",
    u"", u"", u"", u"SYSTEM_TYPE_AIO",
};

// "MICOM_NOT_USE," keeps its comma: the log has always shown it that way.
constexpr std::array<std::u16string_view, 6> kMicomVendorNames = {
    u"MICOM_VENDOR_SMSC",    u"MICOM_VENDOR_ENE_KB9010", u"MICOM_VENDOR_ENE_KB3930",
    u"MICOM_VENDOR_RENESAS", u"MICOM_NOT_USE,",          u"MICOM_VENDOR_NOT_DEFINED",
};

template <std::size_t N>
std::u16string_view Lookup(const std::array<std::u16string_view, N>& table, std::uint32_t value) {
  return value < N ? table[value] : std::u16string_view();
}

}  // namespace

std::u16string_view BiosVendorName(BiosVendor value) {
  return Lookup(kBiosVendorNames, ToNumber(value));
}
std::u16string_view SystemTypeName(SystemType value) {
  return Lookup(kSystemTypeNames, ToNumber(value));
}
std::u16string_view MicomVendorName(MicomVendor value) {
  return Lookup(kMicomVendorNames, ToNumber(value));
}

}  // namespace tarvolin
