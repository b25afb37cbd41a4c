/*
 * Runs AppLog against the simulated files and clock of SimMachine and compares the exact bytes
 * that reach the simulated disk. The fixture plants the work folder, then calls InitPath and Open
 * in that order, so a test body starts with an open log. Tests that need another run, another TEMP
 * value or an unopened log build a further AppLog on the same machine. Waiting is measured through
 * the simulated clock.
 */
#include "support/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kLogPath =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\DebugAppLog.txt";

class LogTest : public ::testing::Test {
 protected:
  LogTest() : log(machine.files, machine.clock) {
    machine.files.PlantDirectory(u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update");
    log.InitPath();
    log.Open();
  }
  // The placeholder keeps a file that was never created distinct from an empty one.
  std::string Content() { return machine.files.ReadFile(kLogPath).value_or("<missing>"); }

  // Members are constructed in declaration order and log is built from machine.files and
  // machine.clock, so machine has to stay first.
  sim::SimMachine machine;
  AppLog log;
};

TEST_F(LogTest, EntriesAreCutConvertedAndClosedWithCrLf) {
  EXPECT_EQ(log.Path(), kLogPath);
  // The cut comes before the line end: 1100 units become 1023 characters plus CR LF, 1025 bytes in
  // the file.
  log.WriteEntry(std::u16string(1100, u'x'));
  EXPECT_EQ(Content(), std::string(1023, 'x') + "\r\n");

  log.Write(u"First line\nPart number : %s", u"BA41");
  // U+00E9 becomes the single byte E9, while the two Chinese characters and the euro sign become
  // one question mark each.
  log.WriteEntry(u"caf\u00E9 \u4E2D\u6587 \u20AC");
  EXPECT_EQ(Content(), std::string(1023, 'x') +
                           "\r\nFirst line\r\nPart number : BA41\r\n"
                           "caf\xE9 ?? ?\r\n");
  EXPECT_EQ(machine.files.OpenHandles(kLogPath), 0u);
}

TEST_F(LogTest, ASecondRunAppendsAfterTwoEmptyLines) {
  const std::u16string header = u"\n\nStart to Init Application. %04d-%02d-%02d %02d:%02d:%02d";
  log.Write(header, 2026, 12, 18, 9, 5, 7);
  log.WriteEntry(u"Success to Check Already Execute");
  AppLog second(machine.files, machine.clock);
  second.InitPath();
  second.Open();
  second.Write(header, 2026, 12, 18, 10, 0, 0);
  EXPECT_EQ(Content(),
            "\r\n\r\nStart to Init Application. 2026-12-18 09:05:07\r\n"
            "Success to Check Already Execute\r\n"
            "\r\n\r\nStart to Init Application. 2026-12-18 10:00:00\r\n");
}

TEST_F(LogTest, PathFollowsTemp) {
  // The last row is 3 + 230 units of TEMP, then a separator, 16 for the folder, a separator and 15
  // for the file: 266 in all, so the path stays empty.
  struct Case {
    std::optional<std::u16string> temp;
    std::u16string path;
  } const cases[] = {
      {u"C:\\Temp\\", u"C:\\Temp\\__Quorvel_Update\\DebugAppLog.txt"},
      {u"C:\\Temp", u"C:\\Temp\\__Quorvel_Update\\DebugAppLog.txt"},
      {std::nullopt, u"\\__Quorvel_Update\\DebugAppLog.txt"},
      {u"", u"\\__Quorvel_Update\\DebugAppLog.txt"},
      {u"C:\\" + std::u16string(230, u'd'), u""},  // would not fit 260 units
  };
  for (const auto& c : cases) {
    machine.files.SetEnvironment(u"TEMP", c.temp);
    AppLog other(machine.files, machine.clock);
    other.InitPath();
    EXPECT_EQ(other.Path(), c.path);
  }
}

// Start-up logs before the work folder is secured; those entries reach the disk only once it is.
TEST_F(LogTest, EntriesWaitInMemoryUntilTheLogIsOpened) {
  AppLog early(machine.files, machine.clock);
  early.InitPath();
  early.WriteEntry(u"header");
  early.Write(u"Language : %X", 0x409);
  // The fixture's own log is open on this path too, so this also shows that opening with nothing
  // waiting creates no file.
  EXPECT_EQ(machine.files.GetPathKind(kLogPath), sys::PathKind::kMissing);
  early.Open();
  early.WriteEntry(u"after");
  EXPECT_EQ(Content(), "header\r\nLanguage : 409\r\nafter\r\n");
}

TEST_F(LogTest, AHeldLogIsRetriedForOneSecondThenTheEntryIsDropped) {
  log.WriteEntry(u"before");
  std::uint32_t error = 0;
  auto holder = machine.files.OpenFile(kLogPath, {sys::Access::kWrite, sys::Share::kNone}, error);
  ASSERT_TRUE(holder);
  machine.clock.Schedule(machine.clock.MonotonicMilliseconds() + 400, [&] { holder.reset(); });
  log.WriteEntry(u"after the holder closed");
  EXPECT_EQ(Content(), "before\r\nafter the holder closed\r\n");
  // Slept adds up over the whole test: 400 ms here, then a full second for the dropped entry makes
  // 1400.
  EXPECT_EQ(machine.clock.Slept(), 400u);

  holder = machine.files.OpenFile(kLogPath, {sys::Access::kRead, sys::Share::kRead}, error);
  ASSERT_TRUE(holder);
  log.WriteEntry(u"dropped");
  EXPECT_EQ(machine.clock.Slept(), 1400u);
  holder.reset();
  EXPECT_EQ(Content(), "before\r\nafter the holder closed\r\n");
}

TEST_F(LogTest, ALogThatIsALinkIsNotWritten) {
  machine.files.PlantFile(u"C:\\Windows\\win.ini", "precious");
  machine.files.PlantFile(u"C:\\Windows\\system.ini", "precious");
  ASSERT_TRUE(machine.files.PlantLink(kLogPath, u"C:\\Windows\\win.ini"));
  log.WriteEntry(u"entry");
  EXPECT_EQ(machine.files.ReadFile(u"C:\\Windows\\win.ini"), "precious");
  // A link is refused at once; waiting is only for a file that someone holds.
  EXPECT_EQ(machine.clock.Slept(), 0u);

  ASSERT_TRUE(machine.files.RemoveLink(kLogPath));
  ASSERT_TRUE(machine.files.PlantHardLink(kLogPath, u"C:\\Windows\\system.ini"));
  log.WriteEntry(u"entry");
  EXPECT_EQ(machine.files.ReadFile(u"C:\\Windows\\system.ini"), "precious");
}

}  // namespace
}  // namespace tarvolin
