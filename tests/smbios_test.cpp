#include "platform/smbios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_run.h"
#include "simulated/sim_smbios.h"

namespace tarvolin {
namespace {

using fixture::SimRun;
using sim::SmbiosTableWriter;

// The braces become a vector of bytes, and the parentheses of the call keep their commas from
// splitting a test macro's arguments.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint8_t> bytes) {
  return bytes;
}

sim::SimMachineConfig RawTable(std::vector<std::uint8_t> table) {
  sim::SimMachineConfig config;
  config.smbios.rawTable = std::move(table);
  return config;
}

// The outcome of one search. The bytes hold the structure with its string set, and the tests
// expect them to be empty when nothing was found.
struct Found {
  bool found = false;
  std::vector<std::uint8_t> bytes;
};

Found Find(SmbiosTable& table, std::uint8_t type, std::size_t capacity = kSmbiosBufferSize,
           bool restart = true) {
  // The buffer has its full size whatever capacity is claimed, so a test can announce a small
  // capacity without risking a write past the end.
  std::vector<std::uint8_t> buffer(kSmbiosBufferSize);
  // Goes in as the capacity and comes back as the size of the structure. The resize below cuts the
  // buffer to that size, which leaves nothing after a search that failed.
  std::size_t size = capacity;
  Found result;
  result.found = table.FindStructure(type, buffer, size, restart);
  buffer.resize(size);
  result.bytes = buffer;
  return result;
}

TEST(SmbiosWalk, OemStructuresBeforeTheWantedOneAreSteppedOver) {
  const auto table = SmbiosTableWriter()
                         .Add(0x80, Bytes({1, 2, 0, 0}), {"vendor data", "more"})
                         .Add(0xC0, Bytes({}), {})
                         .Add(1, Bytes({0, 1}), {"Q7M21A"})
                         .AddEnd()
                         .Bytes();
  SimRun run(RawTable(table));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  ASSERT_TRUE(smbios.Load(*run.runState.system.smbios));
  const Found system = Find(smbios, 1);
  ASSERT_TRUE(system.found);
  EXPECT_EQ(system.bytes, Bytes({1, 6, 2, 0, 0, 1, 'Q', '7', 'M', '2', '1', 'A', 0, 0}));
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, system.bytes, 1), u"Q7M21A");
}

TEST(SmbiosWalk, CursorCapacityAndAbsentTypes) {
  const auto table = SmbiosTableWriter()
                         .Add(4, Bytes({0, 0, 0, 1}), {"First"})
                         .Add(4, Bytes({0, 0, 0, 1}), {"Second"})
                         .AddEnd()
                         .Bytes();
  SimRun run(RawTable(table));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  ASSERT_TRUE(smbios.Load(*run.runState.system.smbios));

  const Found first = Find(smbios, 4);
  ASSERT_TRUE(first.found);
  const Found second = Find(smbios, 4, kSmbiosBufferSize, false);
  ASSERT_TRUE(second.found);
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, second.bytes, 1), u"Second");
  EXPECT_EQ(Find(smbios, 4, kSmbiosBufferSize, true).bytes, first.bytes);

  // 8 formatted bytes and "First\0\0": 15 bytes need a capacity above 15.
  EXPECT_EQ(first.bytes.size(), 15u);
  const Found tight = Find(smbios, 4, 15);
  EXPECT_FALSE(tight.found);
  EXPECT_TRUE(tight.bytes.empty());
  EXPECT_TRUE(Find(smbios, 4, 16).found);

  const Found absent = Find(smbios, 11);
  EXPECT_FALSE(absent.found);
  EXPECT_TRUE(absent.bytes.empty());
}

TEST(SmbiosWalk, TheZeroFillReadsAsEmptyTypeZeroStructures) {
  sim::SimMachineConfig config;  // the source answers without a table
  SimRun run(std::move(config));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  ASSERT_TRUE(smbios.Load(*run.runState.system.smbios));
  const Found bios = Find(smbios, 0);
  ASSERT_TRUE(bios.found);
  EXPECT_EQ(bios.bytes, Bytes({0, 0}));
  EXPECT_FALSE(Find(smbios, 1).found);
}

// Behind the last structure the walk goes on through the fill to the end of the store, from an
// odd offset as from an even one, and a search that goes on from there finds nothing.
TEST(SmbiosWalk, AfterTheLastStructureTheFillIsWalkedToTheStoreEnd) {
  for (const char* text : {"A", "AB"}) {
    SCOPED_TRACE(text);
    SimRun run(RawTable(SmbiosTableWriter().Add(0x80, Bytes({}), {text}).Bytes()));
    SmbiosTable& smbios = *run.runState.smbiosTable;
    ASSERT_TRUE(smbios.Load(*run.runState.system.smbios));
    EXPECT_FALSE(Find(smbios, 1).found);
    EXPECT_FALSE(Find(smbios, 0, kSmbiosBufferSize, false).found);
    EXPECT_EQ(Find(smbios, 0).bytes, Bytes({0, 0}));
    EXPECT_FALSE(Find(smbios, 0x80, kSmbiosBufferSize, false).found);
  }
}

TEST(SmbiosWalk, AStructureRunningIntoTheBufferEndIsNotFound) {
  // One long string fills the store up to 14 bytes before its end; the structure behind it
  // claims 64 formatted bytes.
  const auto table = SmbiosTableWriter()
                         .Add(0x80, Bytes({}), {std::string(kSmbiosBufferSize - 20, 'A')})
                         .AddBytes(Bytes({0x41, 0x40, 0, 0, 1, 1, 1, 1}))
                         .Bytes();
  ASSERT_EQ(table.size(), kSmbiosBufferSize - 6);
  SimRun run(RawTable(table));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  ASSERT_TRUE(smbios.Load(*run.runState.system.smbios));
  EXPECT_FALSE(Find(smbios, 0x41).found);
  EXPECT_FALSE(Find(smbios, 1).found);
  EXPECT_TRUE(Find(smbios, 0x80).found);
}

TEST(SmbiosWalk, ATableWithoutAnyClosingPairIsWalkedInSteps) {
  // The largest table the store takes, without two zero bytes anywhere: every structure is its
  // formatted area alone, and the walk steps through all of them once.
  SimRun run(RawTable(std::vector<std::uint8_t>(kSmbiosBufferSize - 1, 2)));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  ASSERT_TRUE(smbios.Load(*run.runState.system.smbios));
  EXPECT_FALSE(Find(smbios, 1).found);
  EXPECT_EQ(Find(smbios, 2).bytes, Bytes({2, 2}));
}

TEST(SmbiosStrings, NumbersOutsideTheSetGiveEmptyTexts) {
  SimRun run;
  const auto twoStrings = SmbiosTableWriter().Add(1, Bytes({1, 2}), {"Alpha", "Beta"}).Bytes();
  const auto noStrings = SmbiosTableWriter().Add(1, Bytes({1, 2}), {}).Bytes();
  struct Case {
    const std::vector<std::uint8_t>& structure;
    std::uint8_t number;
    std::u16string expected;
  };
  const Case cases[] = {
      {twoStrings, 0, u""}, {twoStrings, 1, u"Alpha"}, {twoStrings, 2, u"Beta"},
      {twoStrings, 3, u""}, {twoStrings, 255, u""},    {noStrings, 0, u""},
      {noStrings, 1, u""},  {noStrings, 2, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, c.structure, c.number), c.expected)
        << int{c.number};
  }
}

TEST(SmbiosStrings, LimitsPassOverWhatLiesBeyond) {
  SimRun run;
  std::vector<std::string> strings;
  for (int index = 1; index <= 26; ++index) strings.push_back("S" + std::to_string(index));
  const auto many = SmbiosTableWriter().Add(11, Bytes({26}), strings).Bytes();
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, many, 25), u"S25");
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, many, 26), u"");

  const auto longString =
      SmbiosTableWriter().Add(1, Bytes({0, 1}), {std::string(1500, 'L'), "after"}).Bytes();
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, longString, 1),
            std::u16string(999, u'L'));
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, longString, 2), u"after");

  // A set whose last string has no closing NUL before the structure ends.
  const auto unterminated = Bytes({1, 4, 0, 0, 'A', 'B'});
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, unterminated, 1), u"AB");
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, unterminated, 2), u"");
  // Firmware texts are widened through the machine's code page.
  const auto ansi = SmbiosTableWriter().Add(1, Bytes({0, 1}), {"Caf\xE9 \x80"}).Bytes();
  EXPECT_EQ(SmbiosTable::GetString(*run.runState.system.facts, ansi, 1), u"Caf\u00e9 \u20ac");
}

// Every structure of up to six bytes from a few telling values, each exactly its size on the heap,
// so a read past its end shows under the address sanitizer.
TEST(SmbiosStrings, NeverReadPastTheStructure) {
  SimRun run;
  const std::uint8_t values[] = {0, 1, 4, 'A'};
  const std::u16string allowed = {u'\x01', u'\x04', u'A'};  // what a string may be made of
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t combinations = 1;
    for (std::size_t index = 0; index < length; ++index) combinations *= std::size(values);
    for (std::size_t pattern = 0; pattern < combinations; ++pattern) {
      std::vector<std::uint8_t> structure;
      for (std::size_t rest = pattern, index = 0; index < length; ++index, rest /= 4) {
        structure.push_back(values[rest % 4]);
      }
      for (std::uint8_t number = 0; number <= 3; ++number) {
        const std::u16string text =
            SmbiosTable::GetString(*run.runState.system.facts, structure, number);
        EXPECT_EQ(text.find_first_not_of(allowed), std::u16string::npos);
        EXPECT_LE(text.size(), length);
      }
    }
  }
}

TEST(SmbiosStrings, TheOemStringsFollowTheCountNotTheClosingZero) {
  struct Case {
    const char* name;
    std::uint8_t count;
    std::vector<std::string> strings;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"count past the closing pair", 3, {"One"}, {u"One", u"", u""}},
      {"count below the set", 1, {"One", "Two"}, {u"One"}},
      {"count of none", 0, {"One"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRun run(RawTable(SmbiosTableWriter()
                            .Add(11, Bytes({c.count}), c.strings)
                            .Add(1, Bytes({0, 1}), {"Q7M21A"})
                            .AddEnd()
                            .Bytes()));
    SmbiosOemStrings oem;
    ASSERT_TRUE(run.runState.smbiosTable->ReadOemStrings(*run.runState.system.smbios,
                                                         *run.runState.system.facts, oem));
    EXPECT_EQ(oem.count, c.count);
    EXPECT_EQ(oem.strings, c.expected);
  }
}

TEST(SmbiosLoad, AnUnreachableSourceIsTriedAgainByEveryReader) {
  sim::SimMachineConfig config;
  config.smbios.reachable = false;
  SimRun run(std::move(config));
  SmbiosTable& smbios = *run.runState.smbiosTable;
  SmbiosBiosInformation bios;
  std::u16string text;
  std::uint8_t enclosure = 0;
  SmbiosOemStrings oem;
  EXPECT_FALSE(smbios.ReadOemStrings(*run.runState.system.smbios, *run.runState.system.facts, oem));
  EXPECT_FALSE(
      smbios.ReadBiosInformation(*run.runState.system.smbios, *run.runState.system.facts, bios));
  EXPECT_FALSE(
      smbios.ReadSystemInformation(*run.runState.system.smbios, *run.runState.system.facts, text));
  EXPECT_FALSE(smbios.ReadSystemEnclosure(*run.runState.system.smbios, enclosure));
  EXPECT_FALSE(smbios.ReadProcessorInformation(*run.runState.system.smbios,
                                               *run.runState.system.facts, text));
  EXPECT_FALSE(smbios.loaded());
  EXPECT_EQ(run.CountEvents("smbios.read"), 5);

  // Once the source answers, the table is loaded and kept: later changes are not seen.
  run.machine.smbios.config.reachable = true;
  run.machine.smbios.config.description = sim::SmbiosDescription{.productName = "First"};
  EXPECT_TRUE(
      smbios.ReadSystemInformation(*run.runState.system.smbios, *run.runState.system.facts, text));
  EXPECT_EQ(text, u"First");
  run.machine.smbios.config.description = sim::SmbiosDescription{.productName = "Second"};
  EXPECT_TRUE(
      smbios.ReadSystemInformation(*run.runState.system.smbios, *run.runState.system.facts, text));
  EXPECT_EQ(text, u"First");
  EXPECT_EQ(run.CountEvents("smbios.read"), 6);
}

TEST(SmbiosLoad, ATableOfTheStoreSizeOrMoreIsAFailedLoad) {
  SimRun tooLarge(RawTable(std::vector<std::uint8_t>(kSmbiosBufferSize, 0)));
  EXPECT_FALSE(tooLarge.runState.smbiosTable->Load(*tooLarge.runState.system.smbios));
  EXPECT_FALSE(tooLarge.runState.smbiosTable->Load(*tooLarge.runState.system.smbios));
  EXPECT_EQ(tooLarge.CountEvents("smbios.read"), 2);

  SimRun largest(RawTable(std::vector<std::uint8_t>(kSmbiosBufferSize - 1, 0)));
  EXPECT_TRUE(largest.runState.smbiosTable->Load(*largest.runState.system.smbios));
}

TEST(SimSmbios, RawTablesFromHexText) {
  // White space may separate bytes, and digits may be in either case.
  EXPECT_EQ(sim::ParseSmbiosHex("00 01\n0aFF"), Bytes({0x00, 0x01, 0x0A, 0xFF}));
  // Empty text is a valid table of no bytes, different from the missing value that malformed text
  // gives.
  EXPECT_EQ(sim::ParseSmbiosHex(""), Bytes({}));
  EXPECT_EQ(sim::ParseSmbiosHex("0"), std::nullopt);
  // A blank between the two digits of one byte is refused, so the digits are not simply gathered
  // across white space.
  EXPECT_EQ(sim::ParseSmbiosHex("0 1"), std::nullopt);
  EXPECT_EQ(sim::ParseSmbiosHex("0g"), std::nullopt);
}

}  // namespace
}  // namespace tarvolin
