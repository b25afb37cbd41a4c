#include "support/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvolin {
namespace {

std::string Hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    const auto byte = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::string Units(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%s%04X", out.empty() ? "" : " ", unsigned{unit});
    out += hex;
  }
  return out;
}

TEST(Text, Utf16ToUtf8EncodesEachLengthAndReplacesLoneSurrogates) {
  const struct {
    std::u16string_view text;
    std::string_view utf8;
  } cases[] = {
      {u"A\u007F", "\x41\x7F"},
      {u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
      {u"\u0800\uD7FF\uE000\uFFFF", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
      {u"\U00010000", "\xF0\x90\x80\x80"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      // Lone surrogates, each a U+FFFD: at the end, alone, in the wrong order, doubled.
      {u"a\xD83D", "a\xEF\xBF\xBD"},
      {u"\xDBFF", "\xEF\xBF\xBD"},
      {u"\xDC00z", "\xEF\xBF\xBDz"},
      {u"\xDFFF", "\xEF\xBF\xBD"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D"
       u"a",
       "\xEF\xBF\xBD"
       "a"},
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(Units(entry.text));
    EXPECT_EQ(Hex(ToUtf8(entry.text)), Hex(entry.utf8));
  }
}

TEST(Text, Utf8ToUtf16DecodesEachLengthAndReplacesEachBadByte) {
  const struct {
    std::string_view utf8;
    std::u16string_view text;
  } cases[] = {
      {"A\x7F", u"A\u007F"},
      {"\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF", u"\u0800\uD7FF\uE000\uFFFF"},
      {"\xF0\x90\x80\x80\xF0\x9F\x98\x80", u"\U00010000\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      // Cut short at the end.
      {"a\xC3", u"a\uFFFD"},
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
      // A lead byte without its continuation, and continuations without a lead.
      {"\xC3"
       "A",
       u"\uFFFDA"},
      {"\xE2\x82"
       "A",
       u"\uFFFD\uFFFDA"},
      {"\x80\xBF", u"\uFFFD\uFFFD"},
      // Overlong forms, encoded surrogates, values above U+10FFFF and bytes that start nothing.
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xC1\xBF", u"\uFFFD\uFFFD"},
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF7\xBF\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(Hex(entry.utf8));
    EXPECT_EQ(Units(FromUtf8(entry.utf8)), Units(entry.text));
  }
}

// The conversions read only the view they are given, even where the units behind its end would
// complete what it ends with.
TEST(Text, ConversionsStopAtTheEndOfTheView) {
  const std::u16string pair = u"a\U0001F600";
  EXPECT_EQ(Hex(ToUtf8(std::u16string_view(pair).substr(0, 2))), Hex("a\xEF\xBF\xBD"));
  const std::string four = "a\xF0\x9F\x98\x80";
  EXPECT_EQ(Units(FromUtf8(std::string_view(four).substr(0, 4))), Units(u"a\uFFFD\uFFFD\uFFFD"));
  const std::string two = "\xC3\xA9";
  EXPECT_EQ(Units(FromUtf8(std::string_view(two).substr(0, 1))), Units(u"\uFFFD"));
}

TEST(Text, CaseFoldCoversAsciiAndLatin1Letters) {
  const struct {
    char16_t lower;
    char16_t upper;
  } letters[] = {{u'a', u'A'}, {u'z', u'Z'}, {0xE0, 0xC0},
                 {0xF6, 0xD6}, {0xF8, 0xD8}, {0xFE, 0xDE}};
  for (const auto& letter : letters) {
    SCOPED_TRACE(Units(std::u16string(1, letter.lower)));
    EXPECT_EQ(ToUpper(letter.lower), letter.upper);
    EXPECT_EQ(ToLower(letter.upper), letter.lower);
    EXPECT_EQ(ToUpper(letter.upper), letter.upper);
    EXPECT_EQ(ToLower(letter.lower), letter.lower);
  }
  // Neighbours that are no letter pair: the multiplication and division signs, sharp s, y with
  // diaeresis (its capital lies outside Latin-1), and the ASCII signs beside the letters.
  for (const char16_t unchanged :
       {u'@', u'[', u'`', u'{', char16_t{0xBF}, char16_t{0xD7}, char16_t{0xDF}, char16_t{0xF7},
        char16_t{0xFF}, char16_t{0x100}}) {
    SCOPED_TRACE(Units(std::u16string(1, unchanged)));
    EXPECT_EQ(ToUpper(unchanged), unchanged);
    EXPECT_EQ(ToLower(unchanged), unchanged);
  }
  EXPECT_TRUE(EqualsIgnoreCase(u"\u00C0BC", u"\u00E0bc"));
  EXPECT_FALSE(EqualsIgnoreCase(u"\u00D7", u"\u00F7"));
  EXPECT_EQ(ToUpper(u"\u00E0 la carte"), u"\u00C0 LA CARTE");
}

}  // namespace
}  // namespace tarvolin
