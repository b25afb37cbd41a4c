/*
 * Runs CreateWorkFolder, CleanWorkFolder and ReleaseWorkFolder against a simulated machine and
 * checks the file system they leave behind. A test first plants files, links or an access list,
 * then makes the call with the parts of a RunState, and reads the outcome back through the
 * machine's own file system. The log takes part as well: entries written before the folder exists
 * are held back, and an earlier log is carried over only under certain conditions. Tests that need
 * several starting states build a new machine and RunState for each, so no state leaks between
 * cases.
 */
#include "support/work_folder.h"

#include <gtest/gtest.h>

#include "app/run_state.h"
#include "forwarding_files.h"
#include "simulated/sim_machine.h"
#include "support/text.h"

namespace tarvolin {
namespace {

constexpr std::u16string_view kTemp = u"C:\\Users\\user\\AppData\\Local\\Temp";
// Ends in a backslash so that In() can append a name directly. Where a test needs the folder's own
// name, as for a link or the current directory, it cuts that last unit off.
constexpr std::u16string_view kFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";

class WorkFolderTest : public ::testing::Test {
 protected:
  WorkFolderTest() : runState(machine.System()) {}

  std::u16string In(std::u16string_view name) { return std::u16string(kFolder).append(name); }
  sys::PathKind Kind(std::u16string_view path) { return machine.files.GetPathKind(path); }

  // Must stay declared before runState: members are built in this order and the constructor passes
  // machine.System() to runState. Destruction runs in reverse, so runState goes while the machine
  // still exists.
  sim::SimMachine machine;
  RunState runState;
};

TEST_F(WorkFolderTest, AFirstRunCreatesTheRestrictedFolderAndEntersIt) {
  // Moves away from the default directory, so that the startupDirectory check below can tell a
  // recorded value from an initial one.
  ASSERT_TRUE(machine.files.SetCurrentDirectory(u"C:\\Users"));
  runState.log.InitPath();
  runState.log.WriteEntry(u"before the folder");  // waits until the folder is secured
  EXPECT_TRUE(CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
  runState.log.WriteEntry(u"after the folder");
  // The order proves that the held entry is written out before later ones.
  EXPECT_EQ(machine.files.ReadFile(In(u"DebugAppLog.txt")),
            "before the folder\r\nafter the folder\r\n");
  EXPECT_EQ(runState.workFolder.View(), kFolder);
  EXPECT_EQ(runState.startupDirectory.View(), u"C:\\Users");
  EXPECT_EQ(machine.files.GetCurrentDirectory(), kFolder.substr(0, kFolder.size() - 1));
  EXPECT_TRUE(machine.files.IsAdministratorsOnly(kFolder));
}

TEST_F(WorkFolderTest, TempDecidesTheFolder) {
  // Only zero or nonzero matters in result: zero expects success. In the last case the path would
  // take 3 + 240 units for TEMP, 1 for the separator, 16 for the folder name and 1 for the closing
  // backslash, 261 in all.
  struct Case {
    std::optional<std::u16string> temp;
    int result;
    std::u16string workFolder;
  } const cases[] = {
      {u"C:\\Users\\user\\AppData\\Local\\Temp\\", 0, std::u16string(kFolder)},
      {std::nullopt, 2, u""},
      {u"", 2, u""},  // as if not set
      {u"C:\\NoSuchTemp", 2, u""},
      {u"C:\\" + std::u16string(240, u't'), 2, u""},  // would not fit 260 units
  };
  for (const auto& c : cases) {
    sim::SimMachine fresh;
    fresh.files.SetEnvironment(u"TEMP", c.temp);
    RunState run(fresh.System());
    EXPECT_EQ(CreateWorkFolder(*run.system.files, run.log, run.WorkFolderParts()), c.result == 0);
    EXPECT_EQ(run.workFolder.View(), c.workFolder);
    if (c.result != 0) {
      // A failed creation must leave the current directory where it was, here the root the
      // simulated machine starts in.
      EXPECT_EQ(fresh.files.GetCurrentDirectory(), u"C:\\");
    }
  }
}

TEST_F(WorkFolderTest, ALaterRunStartsInANewFolderWithTheEarlierLog) {
  // The different case is deliberate: the log is read back below as DebugAppLog.txt, so the
  // earlier file must be found whatever the case of its name.
  machine.files.PlantFile(In(u"debugapplog.TXT"), "old log\r\n");
  machine.files.PlantFile(In(u"bios.cap"), "leftover");
  machine.files.PlantFile(In(u"QFlash64.exe"), "leftover");
  machine.files.PlantFile(In(u"keep\\deeper\\inner.bin"), "inner");
  // Emptying the old folder must remove this link without deleting through it; hal.dll is the
  // witness.
  machine.files.PlantLink(In(u"system"), u"C:\\Windows\\System32");
  machine.files.PlantFile(u"C:\\Windows\\System32\\hal.dll", "system file");
  // Marks the folder as one restricted by an earlier run. Without this the old log would be
  // dropped, as the last test shows.
  machine.files.SetAdministratorsOnly(kFolder, true);

  EXPECT_TRUE(CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
  EXPECT_EQ(machine.files.ReadFile(In(u"DebugAppLog.txt")), "old log\r\n");
  EXPECT_EQ(Kind(In(u"keep")), sys::PathKind::kMissing);
  EXPECT_EQ(Kind(In(u"bios.cap")), sys::PathKind::kMissing);
  EXPECT_EQ(Kind(In(u"QFlash64.exe")), sys::PathKind::kMissing);
  EXPECT_EQ(machine.files.ReadFile(u"C:\\Windows\\System32\\hal.dll"), "system file");
  std::vector<sys::DirectoryEntry> entries;
  ASSERT_TRUE(machine.files.FindFiles(std::u16string(kTemp) + u"\\*.*", entries));
  ASSERT_EQ(entries.size(), 3u);  // ".", ".." and the new folder: the old one is gone
  EXPECT_EQ(entries[2].name, u"__Quorvel_Update");
  // Puts a subfolder back, because the release below is expected to leave directories in place,
  // unlike the creation above, which replaced the whole folder.
  machine.files.PlantFile(In(u"keep\\inner.bin"), "inner");

  // The reporter's clean-up at the end of the run does the same from any current directory, and
  // lets the folder go; a file in use there stays.
  machine.files.PlantFile(In(u"member.bin"), "x");
  std::uint32_t error = 0;
  // Sharing nothing keeps the file from being deleted while busy is alive, so the handle has to
  // outlive the checks below.
  auto busy = machine.files.OpenFile(
      In(u"busy.dll"), {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kCreateAlways},
      error);
  ASSERT_TRUE(busy);
  machine.files.SetCurrentDirectory(u"C:\\");
  ReleaseWorkFolder(*runState.system.files, runState.WorkFolderParts());
  EXPECT_FALSE(runState.workFolderHandle);
  EXPECT_EQ(Kind(In(u"member.bin")), sys::PathKind::kMissing);
  EXPECT_EQ(Kind(In(u"busy.dll")), sys::PathKind::kFile);
  EXPECT_EQ(Kind(In(u"keep")), sys::PathKind::kDirectory);
  EXPECT_EQ(Kind(In(u"DebugAppLog.txt")), sys::PathKind::kFile);
  EXPECT_EQ(machine.files.GetCurrentDirectory(), kFolder.substr(0, kFolder.size() - 1));
}

// Only the last MiB of a long earlier log is carried, from the first line that begins in it.
TEST_F(WorkFolderTest, ALongEarlierLogIsCarriedFromItsLastMebibyte) {
  std::string log;
  // Builds about 1.5 MiB, so that the log exceeds the 1 MiB limit and has to be cut. The running
  // number makes the lines differ, so a tail taken from the wrong place would not match.
  for (int line = 0; log.size() < (3u << 20) / 2; ++line) {
    log += "entry " + std::to_string(line) + " " + std::string(100, '.') + "\r\n";
  }
  machine.files.PlantFile(In(u"DebugAppLog.txt"), log);
  machine.files.SetAdministratorsOnly(kFolder, true);
  EXPECT_TRUE(CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
  const std::string carried = machine.files.ReadFile(In(u"DebugAppLog.txt")).value_or("");
  EXPECT_LE(carried.size(), 1u << 20);
  // Cutting to a line start loses less than one line. A line is 109 bytes plus at most 5 digits
  // here, so 200 leaves room to spare.
  EXPECT_GT(carried.size(), (1u << 20) - 200);
  EXPECT_TRUE(carried.starts_with("entry "));
  EXPECT_TRUE(log.ends_with(carried));
}

TEST_F(WorkFolderTest, AnExistingFolderWithoutTheAccessListIsReplacedByARestrictedOne) {
  machine.files.PlantFile(In(u"xmllite.dll"), "planted");
  // Guards the premise: planting a file creates the folder without the restriction.
  ASSERT_FALSE(machine.files.IsAdministratorsOnly(kFolder));
  EXPECT_TRUE(CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
  EXPECT_TRUE(machine.files.IsAdministratorsOnly(kFolder));
  EXPECT_EQ(Kind(In(u"xmllite.dll")), sys::PathKind::kMissing);
}

TEST_F(WorkFolderTest, ALinkAsTheWorkFolderIsReplacedByARealFolder) {
  machine.files.PlantFile(u"C:\\Windows\\System32\\hal.dll", "system file");
  ASSERT_TRUE(
      machine.files.PlantLink(kFolder.substr(0, kFolder.size() - 1), u"C:\\Windows\\System32"));
  EXPECT_TRUE(CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
  EXPECT_EQ(Kind(kFolder.substr(0, kFolder.size() - 1)), sys::PathKind::kDirectory);
  EXPECT_TRUE(machine.files.IsAdministratorsOnly(kFolder));
  EXPECT_EQ(machine.files.ReadFile(u"C:\\Windows\\System32\\hal.dll"), "system file");
  // Restricting the new folder must not reach through the old link and change the access list of
  // its target.
  EXPECT_FALSE(machine.files.IsAdministratorsOnly(u"C:\\Windows\\System32"));
}

// A folder whose content cannot be seen may hold anything a tool started there would load.
TEST_F(WorkFolderTest, AFolderThatCannotBeListedIsNotUsed) {
  // Forwards all other calls to the simulated files and fails only the listing, so the refusal can
  // come from nothing else.
  class Unlistable : public fixture::ForwardingFileSystem {
   public:
    using ForwardingFileSystem::ForwardingFileSystem;
    bool FindFiles(std::u16string_view, std::vector<sys::DirectoryEntry>& entries) override {
      entries.clear();
      return false;
    }
  } files(machine.files);
  machine.files.PlantFile(In(u"xmllite.dll"), "planted");
  machine.files.SetAdministratorsOnly(kFolder, true);
  runState.log.InitPath();
  runState.log.WriteEntry(u"before the folder");
  EXPECT_FALSE(CleanWorkFolder(files, kFolder));
  EXPECT_FALSE(CreateWorkFolder(files, runState.log, runState.WorkFolderParts()));
  EXPECT_TRUE(runState.workFolder.Empty());
  EXPECT_FALSE(runState.workFolderHandle);
  // The held entry must not be written into a folder that was refused.
  EXPECT_EQ(Kind(In(u"DebugAppLog.txt")), sys::PathKind::kMissing);
}

TEST_F(WorkFolderTest, TheCleanUpNeverEntersAFolderThatIsALink) {
  machine.files.PlantFile(u"C:\\target\\data.bin", "data");
  ASSERT_TRUE(machine.files.PlantLink(u"C:\\linked", u"C:\\target"));
  // The result is not checked; what counts is that the target keeps its file and the current
  // directory does not move.
  CleanWorkFolder(*runState.system.files, u"C:\\linked\\");
  EXPECT_EQ(machine.files.ReadFile(u"C:\\target\\data.bin"), "data");
  EXPECT_EQ(machine.files.GetCurrentDirectory(), u"C:\\");
}

// Without a work folder (no TEMP) the path is empty, which must not name the current directory.
TEST_F(WorkFolderTest, TheCleanUpOfNoFolderDeletesNothing) {
  machine.files.PlantFile(u"C:\\Users\\user\\thesis.doc", "mine");
  // Makes the document's folder current, so that a pattern built from the empty path would match
  // it.
  ASSERT_TRUE(machine.files.SetCurrentDirectory(u"C:\\Users\\user"));
  CleanWorkFolder(*runState.system.files, u"");
  EXPECT_EQ(machine.files.ReadFile(u"C:\\Users\\user\\thesis.doc"), "mine");
}

TEST_F(WorkFolderTest, LinksInsideTheFolderAreRemovedWithoutTouchingTheirTargets) {
  machine.files.PlantFile(u"C:\\precious\\doc.txt", "doc");
  machine.files.PlantFile(u"C:\\precious\\sub\\more.txt", "more");
  ASSERT_TRUE(machine.files.PlantLink(In(u"doc.lnk"), u"C:\\precious\\doc.txt"));
  ASSERT_TRUE(machine.files.PlantLink(In(u"dir.lnk"), u"C:\\precious\\sub"));
  // Here the log's own name is a link, so reading or writing through it would reach the user's
  // document.
  ASSERT_TRUE(machine.files.PlantLink(In(u"DebugAppLog.txt"), u"C:\\precious\\doc.txt"));

  EXPECT_TRUE(CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
  for (const auto name : {u"doc.lnk", u"dir.lnk", u"DebugAppLog.txt"}) {
    EXPECT_EQ(Kind(In(name)), sys::PathKind::kMissing) << ToUtf8(name);
  }
  EXPECT_EQ(machine.files.ReadFile(u"C:\\precious\\doc.txt"), "doc");
  EXPECT_EQ(machine.files.ReadFile(u"C:\\precious\\sub\\more.txt"), "more");
}

// A second name of the log could be anywhere; a log Administrators did not keep could hold
// anything. Either way the log starts anew.
TEST_F(WorkFolderTest, ALogWithASecondNameOrNotOursStartsAnew) {
  struct Case {
    const char* what;
    bool ours;
    bool hardLinked;
    bool kept;
  } const cases[] = {
      {"ours", true, false, true},
      {"ours, with a second name", true, true, false},
      {"the user's folder", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SimMachine fresh;
    RunState run(fresh.System());
    fresh.files.PlantFile(u"C:\\Windows\\win.ini", "precious");
    fresh.files.PlantDirectory(kFolder);
    if (c.hardLinked) {
      // Both names share one content: appending to the log would alter win.ini, while deleting the
      // log's name leaves it intact.
      ASSERT_TRUE(fresh.files.PlantHardLink(In(kLogFileName), u"C:\\Windows\\win.ini"));
    } else {
      fresh.files.PlantFile(In(kLogFileName), "precious");
    }
    fresh.files.SetAdministratorsOnly(kFolder, c.ours);
    run.log.InitPath();
    ASSERT_TRUE(CreateWorkFolder(*run.system.files, run.log, run.WorkFolderParts()));
    run.log.WriteEntry(u"new");
    // The planted log has no line end, so a kept one reads "preciousnew" followed by the line
    // break.
    EXPECT_EQ(fresh.files.ReadFile(In(kLogFileName)), c.kept ? "precious"
                                                               "new\r\n"
                                                             : "new\r\n");
    EXPECT_EQ(fresh.files.ReadFile(u"C:\\Windows\\win.ini"), "precious");
  }
}

}  // namespace
}  // namespace tarvolin
