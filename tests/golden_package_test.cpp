// A package written out by hand from the layout table, at literal offsets, so that the packer, the
// updater and lpck's reader are checked against the format itself and not only against each other.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "lpck_tool.h"
#include "package/package.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

// A stretch of known bytes: where it starts, its bytes as pairs of hex digits, and a label for
// failure messages.
struct Run {
  std::size_t offset;
  std::string_view hex;
  std::string_view field;
};

// Every byte not named here is zero.
constexpr std::size_t kGoldenSize = 0x6A5;
// Runs must stand in ascending order without overlap, and the last must end at kGoldenSize.
// Numbers are little-endian and texts fill 260 units of two bytes, so the arguments at 0x054 end
// at 0x25C. A member is its name, a four-byte size and its data with no padding between: 0x46C
// plus 25 bytes puts the second name at 0x485, an odd offset.
constexpr Run kGolden[] = {
    {0x000, "4D5A", "program head"},
    {0x028, "40000000", "package offset word: 0x40"},
    {0x040, "4C50434B", "magic \"LPCK\""},
    {0x044, "05000000", "optionBits: force, no power check"},
    {0x048, "00000000", "reserved"},
    {0x04C, "02000000", "micomVendor: ENE KB3930"},
    {0x050, "01000000", "updateMethod: direct"},
    {0x054, "2F0073007000", "extraFlashArgs \"/sp\", zero-padded to 260 units"},
    {0x25C, "02000000", "memberCount"},
    {0x260, "41002E00420049004E002E0067007A00", "member 1 name \"A.BIN.gz\""},
    {0x468, "19000000", "member 1 size: 25"},
    {0x46C,
     "1F8B0800000000000"
     "20B",
     "gzip header: no name, time 0, best, OS 11"},
    {0x476, "0B74F2F40F0600", "deflate of \"QBIOS\""},
    {0x47D,
     "1B648408"
     "05000000",
     "CRC-32 and size"},
    {0x485, "45002E005400580054002E0067007A00", "member 2 name \"E.TXT.gz\""},
    {0x68D, "14000000", "member 2 size: 20"},
    {0x691,
     "1F8B0800000000000"
     "20B"
     "0300"
     "00000000"
     "00000000",
     "gzip of an empty file"},
};

std::string GoldenBytes() {
  std::string bytes(kGoldenSize, '\0');
  std::size_t end = 0;
  for (const auto& run : kGolden) {
    // These checks are not fatal, since ASSERT needs a function that returns nothing.
    EXPECT_GE(run.offset, end) << run.field << ": runs overlap or are out of order";
    EXPECT_EQ(run.hex.size() % 2, 0u) << run.field;
    for (std::size_t i = 0; i + 1 < run.hex.size(); i += 2) {
      // at() throws on an offset past the end instead of writing there. Two digits make one byte:
      // "4D" gives 0x4D.
      bytes.at(run.offset + i / 2) =
          static_cast<char>(std::stoi(std::string(run.hex.substr(i, 2)), nullptr, 16));
    }
    end = run.offset + run.hex.size() / 2;
  }
  // Catches a table that stops short of the stated size.
  EXPECT_EQ(end, kGoldenSize);
  return bytes;
}

// The first differing offset, for a message that says which field moved.
std::string FirstDifference(const std::string& actual, const std::string& expected) {
  // Only the common length is compared; if that part is equal, the sizes are reported instead.
  const std::size_t size = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < size; ++i) {
    if (actual[i] != expected[i]) {
      char text[64];
      std::snprintf(text, sizeof text, "first difference at 0x%zX", i);
      return text;
    }
  }
  return "sizes " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
}

TEST(GoldenPackage, ThePackerWritesTheLayoutByteForByte) {
  testing::LpckScratch scratch;
  testing::WriteHostFile(scratch / "A.BIN", "QBIOS");
  testing::WriteHostFile(scratch / "E.TXT", "");
  const auto packed = scratch.Run(
      "pack --force --out golden.bin --method direct --micom ene-kb3930 --options "
      "force,no-power-check "
      "--extra-args /sp A.BIN E.TXT");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const std::string actual = testing::ReadHostFile(scratch / "golden.bin");
  const std::string expected = GoldenBytes();
  EXPECT_TRUE(actual == expected) << FirstDifference(actual, expected);
}

TEST(GoldenPackage, TheUpdaterReadsTheLayout) {
  constexpr std::u16string_view kWorkFolder =
      u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";
  constexpr std::u16string_view kProgram = u"C:\\Users\\user\\Downloads\\Tarvolin.exe";
  sim::SimMachine machine;
  RunState runState(machine.System());
  machine.files.PlantDirectory(kWorkFolder);
  runState.workFolder.Assign(kWorkFolder);
  runState.log.InitPath();
  machine.files.PlantFile(kProgram, GoldenBytes());

  std::uint32_t error = 0;
  const auto program = OpenOwnProgram(machine.files, error);
  ASSERT_TRUE(program);
  ASSERT_EQ(
      ExtractPackage(runState.PackageTarget(), *program, std::nullopt, runState.packageOptions),
      PACKAGE_SUCCESS);
  EXPECT_EQ(runState.packageOptions.optionBits, OptionBits::FromBits(0x05));
  EXPECT_EQ(runState.packageOptions.micomVendor, MicomVendor{2});
  EXPECT_EQ(runState.packageOptions.updateMethod, UpdateMethod{1});
  EXPECT_EQ(runState.packageOptions.extraFlashArgs.View(), u"/sp");
  const std::u16string folder(kWorkFolder);
  EXPECT_EQ(machine.files.ReadFile(folder + u"A.BIN"), "QBIOS");
  EXPECT_EQ(machine.files.ReadFile(folder + u"E.TXT"), "");
}

TEST(GoldenPackage, LpckReadsTheLayout) {
  testing::LpckScratch scratch;
  testing::WriteHostFile(scratch / "golden.bin", GoldenBytes());
  constexpr std::string_view kListed =
      "Package offset : 0x40\n"
      "Options : 0x05 (force, no-power-check)\n"
      "MICOM : ene-kb3930 (2)\n"
      "Method : direct (1)\n"
      "Extra flash arguments : /sp\n"
      "Members : 2\n"
      "  A.BIN.gz                                 stored         25  expanded            5\n"
      "  E.TXT.gz                                 stored         20  expanded            0\n";
  // The sizes once from the gzip trailers, once by expanding the members.
  const auto listed = scratch.Run("list golden.bin");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, kListed);
  // The expansion says that it took place.
  const auto verified = scratch.Run("list --verify golden.bin");
  ASSERT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_EQ(verified.out, std::string(kListed) +
                              "Verified : every member expanded whole; the sizes are those "
                              "counted\n");
  const auto extracted = scratch.Run("extract golden.bin -C out");
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(testing::ReadHostFile(scratch / "out/A.BIN"), "QBIOS");
  EXPECT_EQ(testing::ReadHostFile(scratch / "out/E.TXT"), "");
}

}  // namespace
}  // namespace tarvolin
