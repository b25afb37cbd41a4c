#include "support/format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/text.h"

namespace tarvolin {
namespace {

TEST(Format, ConversionsUsedByTheLogAndTheTexts) {
  EXPECT_EQ(Format(u"Command line parameter : %08X", std::uint32_t{0x30000}),
            u"Command line parameter : 00030000");
  EXPECT_EQ(Format(u"Enabled option in Packer : %x", std::uint32_t{0x0D}),
            u"Enabled option in Packer : d");
  EXPECT_EQ(Format(u"%04d-%02d-%02d %02d:%02d", 2026, 1, 2, 3, 4), u"2026-01-02 03:04");
  EXPECT_EQ(Format(u"%02x ", std::uint8_t{0xA}), u"0a ");
  EXPECT_EQ(Format(u"Phoenix core version : %f", 2.2), u"Phoenix core version : 2.200000");
  EXPECT_EQ(Format(u"remaining %ldMbytes, required %dMbytes", std::uint32_t{12}, std::uint32_t{20}),
            u"remaining 12Mbytes, required 20Mbytes");
  EXPECT_EQ(Format(u"Part number : %s", u"XYZ"), u"Part number : XYZ");
  EXPECT_EQ(Format(u"lower than 30%%."), u"lower than 30%.");
}

TEST(Format, SignedAndUnsignedKeepTheirWidth) {
  EXPECT_EQ(Format(u"%d", std::uint32_t{0x80000013}), u"-2147483629");
  EXPECT_EQ(Format(u"%x", -1), u"ffffffff");
  EXPECT_EQ(Format(u"%X", std::uint64_t{0x1F0000000}), u"1F0000000");
  EXPECT_EQ(Format(u"%d", std::int64_t{-5}), u"-5");
}

TEST(Format, MismatchedPlaceholdersNeverReadPastTheArguments) {
  // Too few arguments: the missing ones print nothing.
  EXPECT_EQ(Format(u"%s(%s) and %d", u"A"), u"A() and ");
  // A number where text is wanted and text where a number is wanted print as text.
  EXPECT_EQ(Format(u"%s|%d|%x", 42, u"text", u"more"), u"42|text|more");
  // Extra arguments are ignored; unknown conversions and a trailing percent stay as written.
  EXPECT_EQ(Format(u"plain %q %", 1, 2), u"plain %q %");
}

TEST(Format, WidthPrecisionAndFlags) {
  EXPECT_EQ(Format(u"[%5s|%-5s|%.2s]", u"ab", u"ab", u"abcdef"), u"[   ab|ab   |ab]");
  EXPECT_EQ(Format(u"[%+d|%5d|%-4d|%.3d]", 7, -42, 3, 5), u"[+7|  -42|3   |005]");
  EXPECT_EQ(Format(u"%#x %.1f", 255u, 0.25), u"0xff 0.2");
}

TEST(Text, FixedTextKeepsItsCapacityAndComparesUnits) {
  FixedText<4> text(u"ABCDEF");
  EXPECT_EQ(text.View(), u"ABC");
  text.Assign(u"Z");
  EXPECT_EQ(text.View(), u"Z");
  EXPECT_EQ(text.Units()[1], u'\0');

  EXPECT_EQ(CompareUnits(u"P09", u"P10", 3), -1);
  EXPECT_EQ(CompareUnits(u"AB", u"ABC", 3), -1);  // the text that ends first is smaller
  EXPECT_EQ(CompareUnits(u"ABX", u"ABY", 2), 0);
  EXPECT_TRUE(EqualsIgnoreCase(u"DebugAppLog.txt", u"debugapplog.TXT"));
  EXPECT_EQ(ToUpper(u"-auth=c:\\keys"), u"-AUTH=C:\\KEYS");
  EXPECT_EQ(ToUtf8(FromUtf8("Grüße 中文")), "Grüße 中文");
}

}  // namespace
}  // namespace tarvolin
