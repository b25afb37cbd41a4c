#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "resources/localized_texts.h"
#include "simulated/sim_machine.h"
#include "support/byte_reader.h"
#include "support/text.h"
#include "support/update_flags.h"
#include "tool_paths.h"

namespace tarvolin {
namespace {

// The mapping is a list of exact ids, not a mask on the primary language: 0x180C shares its low
// bits with 0x040C, yet gets 0x0409 and not the French table. Ids without a table of their own,
// such as 0x0411 and 0, also end at 0x0409.
TEST(Strings, DisplayLanguagesMapToTheTableLanguages) {
  struct Case {
    std::uint16_t display, table;
  } const cases[] = {
      {0x0416, 0x0816}, {0x0816, 0x0816}, {0x1004, 0x0404}, {0x0404, 0x0404}, {0x0C04, 0x0404},
      {0x180C, 0x0409}, {0x540A, 0x0409}, {0x0804, 0x0804}, {0x0407, 0x0407}, {0x0807, 0x0407},
      {0x0C07, 0x0407}, {0x1007, 0x0407}, {0x1407, 0x0407}, {0x040C, 0x040C}, {0x080C, 0x040C},
      {0x0C0C, 0x040C}, {0x100C, 0x040C}, {0x140C, 0x040C}, {0x0412, 0x0412}, {0x0419, 0x0419},
      {0x040A, 0x0C0A}, {0x080A, 0x0C0A}, {0x0C0A, 0x0C0A}, {0x1C0A, 0x0C0A}, {0x2C0A, 0x0C0A},
      {0x400A, 0x0C0A}, {0x500A, 0x0C0A}, {0x0409, 0x0409}, {0x0809, 0x0409}, {0x0411, 0x0409},
      {0x0000, 0x0409}, {0x1404, 0x0409}, {0x0C0B, 0x0409},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TableLanguageFor(c.display), c.table) << std::hex << c.display;
  }
  sim::SimMachineConfig config;
  config.facts.uiLanguage = 0x0416;
  sim::SimMachine machine(config);
  // The machine's UI language goes through the same mapping: 0x0416 has no table and becomes
  // 0x0816.
  EXPECT_EQ(SelectStringLanguage(machine.facts), 0x0816);
}

// The conversions of a format in order ("%s", "%ld", "%%"), and its line breaks.
std::vector<std::u16string> Placeholders(std::u16string_view text) {
  std::vector<std::u16string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%') {
      std::size_t end = i + 1;
      // Skips length letters and digits, so end stops on the conversion letter. For "%ld" it stops
      // at 'd' and three characters are taken; for "%%" it stops at once and two are taken. If the
      // text ends first, substr cuts the piece short.
      while (end < text.size() &&
             std::u16string_view(u"l0123456789").find(text[end]) != std::u16string_view::npos) {
        ++end;
      }
      found.emplace_back(text.substr(i, end - i + 1));
      // Continues after the conversion, so the second '%' of "%%" does not start another one.
      i = end;
    } else if (text[i] == u'\n') {
      // The two kinds of line break are recorded differently, so a translation that swaps one for
      // the other fails the comparison.
      found.emplace_back(i > 0 && text[i - 1] == u'\r' ? u"\\r\\n" : u"\\n");
    }
  }
  return found;
}

TEST(Strings, EveryLanguageHasTheEnglishIdsWithTheSamePlaceholdersAndLines) {
  std::map<std::uint16_t, std::map<std::uint16_t, std::u16string_view>> byLanguage;
  for (const auto& entry : LocalizedTexts()) {
    EXPECT_TRUE(byLanguage[entry.language].emplace(entry.id, entry.text).second)
        << "id " << entry.id << " twice";
  }
  const auto& english = byLanguage[0x0409];
  ASSERT_EQ(english.size(), 37u);
  EXPECT_EQ(english.at(IDS_POWER_AC_AND_BATTERY),
            u"The AC adapter is not connected and there is no installed battery or the remaing "
            u"charge of the battery is lower than 30%%. \n\nCheck your adapter and battery.");
  EXPECT_EQ(english.at(IDS_NOT_ADMIN),
            u"Privilege not enough!\r\nYou must be logged in with administrator privilege in "
            u"order to update the BIOS.");
  ASSERT_EQ(byLanguage.size(), kTextLanguages.size());
  for (const auto language : kTextLanguages) {
    const auto& texts = byLanguage[language];
    ASSERT_EQ(texts.size(), english.size()) << std::hex << language;
    for (const auto& [id, text] : english) {
      ASSERT_TRUE(texts.contains(id)) << std::hex << language << " id " << std::dec << id;
      EXPECT_FALSE(texts.at(id).empty());
      EXPECT_EQ(Placeholders(texts.at(id)), Placeholders(text))
          << std::hex << language << " id " << std::dec << id << ": " << ToUtf8(texts.at(id));
    }
  }
}

TEST(Strings, LoadingGivesTheTableTextInExactlyThatLanguage) {
  sim::SimMachine machine;
  sys::StringResources& resources = machine.resources;
  for (const auto& entry : LocalizedTexts()) {
    EXPECT_EQ(LoadLocalizedString(resources, entry.id, entry.language), entry.text) << entry.id;
  }
  for (const auto language : kTextLanguages) {
    // Windows packs strings sixteen to a block, so id 5 is entry 5 of block 1 and id 100 would be
    // entry 4 of block 7. An unused entry and an absent block both load as an empty string.
    EXPECT_EQ(LoadLocalizedString(resources, 5, language), u"");
    EXPECT_EQ(LoadLocalizedString(resources, 100, language), u"");  // no such block
  }
  EXPECT_EQ(LoadLocalizedString(resources, IDS_CAPTION_WARNING, 0x0409), u"Warning");
  EXPECT_EQ(LoadLocalizedString(resources, IDS_CAPTION_WARNING, 0x0816), u"Aviso");
  EXPECT_EQ(LoadLocalizedString(resources, IDS_CAPTION_WARNING, 0x0411), u"");  // no fallback
  // The loader does not map languages; a caller has to pass the table language, here 0x0816 for
  // 0x0416.
  EXPECT_EQ(LoadLocalizedString(resources, IDS_CAPTION_WARNING, 0x0416), u"");
}

TEST(Strings, BlockWalkStaysInsideTheBlock) {
  // Entry 0 "AB", entry 1 empty, entry 2 claims 5 units but the block ends after 2.
  const std::uint8_t block[] = {2, 0, 'A', 0, 'B', 0, 0, 0, 5, 0, 'x', 0, 'y', 0};
  EXPECT_EQ(StringFromBlock(block, 0), u"AB");
  EXPECT_EQ(StringFromBlock(block, 1), u"");
  EXPECT_EQ(StringFromBlock(block, 2), u"");
  EXPECT_EQ(StringFromBlock(block, 3), u"");
  // One byte cannot even hold a length.
  EXPECT_EQ(StringFromBlock(std::span(block, 1), 0), u"");
}

TEST(Strings, MessageBoxFormatShowsTheFormattedTextUnlessUnattended) {
  sim::SimMachine machine;
  sys::StringResources& resources = machine.resources;
  MessageBoxView view{machine.messageBoxes, 0};
  machine.messageBoxes.Script({2});
  const std::u16string caption = LoadLocalizedString(resources, IDS_CAPTION_POWER, 0x0409);
  EXPECT_EQ(MessageBoxFormat(view, 0x10, caption,
                             LoadLocalizedString(resources, IDS_POWER_BATTERY, 0x0409)),
            2);
  MessageBoxFormat(view, 0x10, u"Fail : Disk Space",
                   LoadLocalizedString(resources, IDS_DISK_SPACE, 0x0409), std::uint64_t{12}, 20);
  ASSERT_EQ(machine.recorder.messageBoxes.size(), 2u);
  const auto& battery = machine.recorder.messageBoxes[0];
  EXPECT_EQ(battery.caption, u"Fail : Power");
  EXPECT_EQ(battery.style, 0x10u);
  // The text has no arguments but still goes through the formatter, which turns "%%" into a single
  // '%'.
  EXPECT_NE(battery.text.find(u"lower than 30%.\n\nCheck"), std::u16string::npos);
  EXPECT_EQ(battery.text.find(u"%%"), std::u16string::npos);
  EXPECT_EQ(machine.recorder.messageBoxes[1].text,
            u"Insufficient free disk space.\n\n Remaining free disk space: 12Mbytes\n"
            u" Required free disk space: 20Mbytes");

  view.flags |= FLAG_UNATTENDED;
  machine.messageBoxes.Script({2});
  // The scripted answer is 2, so a result of 1 shows that it did not come from a box; the count of
  // recorded boxes stays at 2 as well.
  EXPECT_EQ(MessageBoxFormat(view, 0x41, u"Warning", u"Question"), 1);
  EXPECT_EQ(machine.recorder.messageBoxes.size(), 2u);
}

// The Windows string tables are compiled from the same lists; when the resource compiler is at
// hand, its blocks must equal the simulated ones byte for byte.
TEST(Strings, WindowsStringTablesEqualTheSimulatedBlocks) {
  const std::string source = fixture::SourceDir();
  if (std::system("i686-w64-mingw32-windres --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no resource compiler";
  }
  const auto output = std::filesystem::temp_directory_path() /
                      ("tarvolin-strings-" +
                       std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".res");
  const std::string command = "i686-w64-mingw32-windres -O res -i \"" + std::string(source) +
                              "/resources/strings.rc\" -o \"" + output.string() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(output, std::ios::binary);
  const std::vector<std::uint8_t> res((std::istreambuf_iterator<char>(in)), {});
  // The bytes are already in memory, so the file can go before a failed assertion ends the test
  // early.
  std::filesystem::remove(output);

  sim::SimStringResources simulated;
  ByteReader reader(res);
  std::size_t offset = 0, blocks = 0;
  while (offset < res.size()) {
    // Calls without an offset go on from the last read, so the order of these reads matters.
    const std::uint32_t dataSize = reader.U32(offset), headerSize = reader.U32();
    const std::uint32_t type = reader.U32(), name = reader.U32();
    // The language follows the two sizes (8 bytes), type and name (8), data version (4) and memory
    // flags (2). This offset holds for entries whose type and name are numbers.
    const std::uint16_t language = reader.U16(offset + 8 + 8 + 4 + 2);
    ASSERT_TRUE(reader.ok());
    // A numeric type or name is the marker 0xFFFF in the low half and the number in the high half,
    // which is why the block number is name >> 16.
    if (type == 0x0006FFFF) {  // numbered string-table block
      const auto data = reader.Bytes(offset + headerSize, dataSize);
      ASSERT_TRUE(reader.ok());
      const auto block =
          simulated.FindStringBlock(static_cast<std::uint16_t>(name >> 16), language);
      ASSERT_TRUE(block) << "block " << (name >> 16) << " language " << std::hex << language;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), block->begin(), block->end()))
          << "block " << (name >> 16) << " language " << std::hex << language;
      ++blocks;
    }
    // Entries start on 4-byte boundaries. A 32-byte header with 50 bytes of data takes 82 bytes,
    // rounded up to 84.
    offset += (headerSize + dataSize + 3) & ~std::size_t{3};
  }
  // Without this count, a file in which no string block was recognised would pass.
  EXPECT_EQ(blocks, 5 * kTextLanguages.size());
}

}  // namespace
}  // namespace tarvolin
