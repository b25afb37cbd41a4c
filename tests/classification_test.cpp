#include "platform/classification.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

TEST(Classification, NameTables) {
  EXPECT_EQ(BiosVendorName(BiosVendor{0}), u"BIOS_VENDOR_NOT_DEFINED");
  EXPECT_EQ(BiosVendorName(BiosVendor{1}), u"BIOS_VENDOR_PHOENIX_LEGACY");
  EXPECT_EQ(BiosVendorName(BiosVendor{2}), u"BIOS_VENDOR_PHOENIX_EFI");
  EXPECT_EQ(BiosVendorName(BiosVendor{3}), u"BIOS_VENDOR_AMI_LEGACY");
  EXPECT_EQ(BiosVendorName(BiosVendor{4}), u"BIOS_VENDOR_AMI_EFI");

  EXPECT_EQ(MicomVendorName(MicomVendor{0}), u"MICOM_VENDOR_SMSC");
  EXPECT_EQ(MicomVendorName(MicomVendor{1}), u"MICOM_VENDOR_ENE_KB9010");
  EXPECT_EQ(MicomVendorName(MicomVendor{2}), u"MICOM_VENDOR_ENE_KB3930");
  EXPECT_EQ(MicomVendorName(MicomVendor{3}), u"MICOM_VENDOR_RENESAS");
  EXPECT_EQ(MicomVendorName(MicomVendor{4}), u"MICOM_NOT_USE,");
  EXPECT_EQ(MicomVendorName(MicomVendor{5}), u"MICOM_VENDOR_NOT_DEFINED");

  for (std::uint32_t type = 0; type <= 13; ++type) {
    const std::u16string_view name = SystemTypeName(SystemType{type});
    switch (type) {
      case 3:
        EXPECT_EQ(name, u"SYSTEM_TYPE_DT");
        break;
      case 8:
        EXPECT_EQ(name, u"SYSTEM_TYPE_PORTABLE");
        break;
      case 9:
        EXPECT_EQ(name, u"SYSTEM_TYPE_LAPTOP");
        break;
      case 13:
        EXPECT_EQ(name, u"SYSTEM_TYPE_AIO");
        break;
      default:
        EXPECT_TRUE(name.empty()) << type;
    }
  }
}

TEST(Classification, ValuesOutsideTheTablesHaveNoName) {
  EXPECT_TRUE(BiosVendorName(BiosVendor{5}).empty());
  EXPECT_TRUE(SystemTypeName(SystemType{14}).empty());
  EXPECT_TRUE(SystemTypeName(SystemType{0x89}).empty());
  EXPECT_TRUE(MicomVendorName(MicomVendor{6}).empty());
  EXPECT_TRUE(MicomVendorName(MicomVendor{7}).empty());
  EXPECT_TRUE(MicomVendorName(MicomVendor{0xFFFFFFFF}).empty());
}

}  // namespace
}  // namespace tarvolin
