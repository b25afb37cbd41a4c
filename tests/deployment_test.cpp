// What a software-distribution tool relies on: the deployment switches, the exit codes under
// /EXITCODES=MSI, the log copy at /LOG= and the switch list of "/?".

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/run_outcome.h"
#include "app/run_state.h"
#include "forwarding_files.h"
#include "package/command_line.h"
#include "run_fixture.h"
#include "support/result_code.h"
#include "support/text.h"

namespace tarvolin::fixture {
namespace {

using nlohmann::json;

std::string Closing(ResultCode code) {
  char text[80];
  std::snprintf(text, sizeof text, "Result : %08X %s", ToNumber(code),
                std::string(ResultCodeName(code)).c_str());
  return text;
}

TEST(Deployment, SwitchesAreReadBesideTheOptionWord) {
  struct Case {
    std::u16string tail;
    bool read;
    UpdateFlags flags;
    bool ignoreBitLocker;
    bool msi;
    std::u16string logPath;
  };
  const std::u16string longPath = u"C:\\" + std::u16string(257, u'l');
  const Case cases[] = {
      {u"/UNATTENDED /BITLOCKER=IGNORE", true, FLAG_UNATTENDED, true, false, u""},
      {u"-bitlocker=Ignore -exitcodes=msi", true, {}, true, true, u""},
      {u"/EXITCODES=MSI /NOREBOOT", true, FLAG_NOREBOOT, false, true, u""},
      {u"/LOG=C:\\Logs\\Bios\\ /SILENT", true, FLAG_SILENT, false, false, u"C:\\Logs\\Bios\\"},
      {u"-log=d:\\Collect\\Run.txt", true, {}, false, false, u"d:\\Collect\\Run.txt"},
      {u"/LOG=" + longPath.substr(0, 259), true, {}, false, false, longPath.substr(0, 259)},
      // A value the program does not know could mean anything: refused, not ignored.
      {u"/BITLOCKER=OFF", false, {}, false, false, u""},
      {u"/BITLOCKER=", false, {}, false, false, u""},
      {u"/BITLOCKER", false, {}, false, false, u""},
      {u"/EXITCODES=MSIX", false, {}, false, false, u""},
      {u"/SILENT /EXITCODES", false, FLAG_SILENT, false, false, u""},
      {u"/LOG=", false, {}, false, false, u""},
      {u"/LOG=" + longPath.substr(0, 260), false, {}, false, false, u""},
  };
  sim::SimMachine machine;
  RunState runState(machine.System());
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.tail).substr(0, 60));
    UpdateFlags flags;
    FixedText<kPathCapacity> authFilePath;
    DeploymentOptions deployment;
    EXPECT_EQ(ParseCommandLine(c.tail, false, runState.log, flags, authFilePath, deployment),
              c.read);
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(deployment.ignoreBitLocker, c.ignoreBitLocker);
    EXPECT_EQ(deployment.msiExitCodes, c.msi);
    EXPECT_EQ(deployment.logCopyPath.View(), c.logPath);
  }
  for (const auto& [tail, asks] :
       std::vector<std::pair<std::u16string, bool>>{{u"/?", true},
                                                    {u"-?", true},
                                                    {u"/UNATTENDED\t/?", true},
                                                    {u"/?X", false},
                                                    {u"/LOG=C:\\?", false},
                                                    {u"", false}}) {
    EXPECT_EQ(AsksForHelp(tail), asks) << ToUtf8(tail);
  }
}

TEST(Deployment, MsiExitCodeForEveryResult) {
  struct Case {
    ResultCode code;
    EndAction endAction;
    std::uint32_t msi;
  };
  const Case cases[] = {
      {RETURN_END_SUCCESS, EndAction::kPowerOff, 1641},
      {RETURN_END_SUCCESS, EndAction::kReboot, 1641},
      {RETURN_END_SUCCESS, EndAction::kNone, 3010},
      {RETURN_END_NOREBOOT, EndAction::kNone, 3010},
      {RETURN_FAIL_BIOS_DATE, EndAction::kNone, 0},
      {RETURN_FAIL_DISK_SPACE, EndAction::kNone, 1618},
      {RETURN_FAIL_AC_ADAPTER, EndAction::kNone, 1618},
      {RETURN_FAIL_BATTERY, EndAction::kNone, 1618},
      {RETURN_FAIL_AC_AND_BATTERY, EndAction::kNone, 1618},
      {RETURN_FAIL_ALREADY_RUNNING, EndAction::kNone, 1618},
      {RETURN_FAIL_USER_CANCEL, EndAction::kNone, 1602},
      {RETURN_FAIL_MODEL, EndAction::kNone, 1603},
      {RETURN_FAIL_INVALID_OPTION, EndAction::kNone, 1603},
      {RETURN_FAIL_ADMIN, EndAction::kNone, 1603},
      {RETURN_FAIL_AUTO_ON, EndAction::kPowerOff, 1603},
      {RETURN_FAIL_NOT_PRODUCTION, EndAction::kNone, 1603},
      {RETURN_FAIL_DEFAULT, EndAction::kNone, 1603},
      {RETURN_FAIL_VERIFY, EndAction::kNone, 1603},
      {RETURN_FAIL_SIGNATURE, EndAction::kNone, 1603},
      {RETURN_FAIL_BITLOCKER, EndAction::kNone, 1603},
      {static_cast<ResultCode>(0x80000099), EndAction::kNone, 1603},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Closing(c.code));
    EXPECT_EQ(ProcessExitCode(c.code, true, c.endAction), c.msi);
    EXPECT_EQ(ProcessExitCode(c.code, false, c.endAction), ToNumber(c.code));
  }
}

// The exit code changes; what the machine keeps (log, history) is the program's own code.
TEST(Deployment, MsiExitCodesOfWholeRuns) {
  json desktop = NotebookMachine();
  desktop["smbios"]["enclosureType"] = 10;  // a kind with no end action
  json onBattery = NotebookMachine();
  onBattery["power"]["acLine"] = 0;
  PackagePlan older = NotebookPackage();
  older.members.back().content = PhoenixImage("P03XYZ");
  const struct {
    const char* name;
    json machine;
    PackagePlan package;
    std::u16string tail;
    int answer;
    ResultCode code;
    std::uint32_t exitCode;
  } cases[] = {
      {"powered off after the update", NotebookMachine(), NotebookPackage(), u"", 1,
       RETURN_END_SUCCESS, 1641},
      {"updated without an end action", desktop, NotebookPackage(), u"", 1, RETURN_END_SUCCESS,
       3010},
      {"updated under /NOREBOOT", NotebookMachine(), NotebookPackage(), u"/NOREBOOT", 1,
       RETURN_END_NOREBOOT, 3010},
      {"nothing to do", NotebookMachine(), older, u"", 1, RETURN_FAIL_BIOS_DATE, 0},
      {"on battery", onBattery, NotebookPackage(), u"", 1, RETURN_FAIL_AC_ADAPTER, 1618},
      {"cancelled", NotebookMachine(), NotebookPackage(), u"", 2, RETURN_FAIL_USER_CANCEL, 1602},
      {"bad option", NotebookMachine(), NotebookPackage(), u"/FOO", 1, RETURN_FAIL_INVALID_OPTION,
       1603},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(c.machine);
    fixture.machine().messageBoxes.SetDefaultAnswer(c.answer);
    // The mapping applies wherever the switch stands, even behind a token that is refused.
    const std::u16string tail = c.tail + u" /EXITCODES=MSI";
    const sim::RunReport report = fixture.Run(c.package, tail);
    EXPECT_EQ(report.resultCode, c.code) << report.resultName;
    EXPECT_EQ(report.exitCode, c.exitCode);
    EXPECT_EQ(report.json.at("exitCode"), c.exitCode);
    EXPECT_EQ(report.log.back(), Closing(c.code));
    ASSERT_FALSE(report.json.at("history").empty());
    EXPECT_EQ(report.json.at("history").back().at("resultCode"), c.code);

    RunFixture plain(c.machine);
    plain.machine().messageBoxes.SetDefaultAnswer(c.answer);
    const sim::RunReport own = plain.Run(c.package, c.tail);
    EXPECT_EQ(own.resultCode, c.code);
    EXPECT_EQ(own.exitCode, ToNumber(c.code));
  }
}

class LogCopyTest : public ::testing::Test {
 protected:
  LogCopyTest() : fixture(NotebookMachine()) {
    files().PlantDirectory(u"C:\\Logs");
    files().PlantFile(u"C:\\Windows\\System32\\drivers\\etc\\hosts", "keep");
  }
  sim::SimFileSystem& files() { return fixture.machine().files; }
  sim::RunReport Run(std::u16string_view path) {
    return fixture.Run(NotebookPackage(), u"/UNATTENDED /LOG=" + std::u16string(path));
  }
  // The run's own part of the work folder's log, which holds earlier runs as well.
  std::string RunLog() {
    const std::string whole = files().ReadFile(fixture.WorkFolder() + u"DebugAppLog.txt").value();
    return whole.substr(whole.rfind("\r\n\r\nStart to Init Application"));
  }

  RunFixture fixture;
};

TEST_F(LogCopyTest, IntoAFolderOrOntoAFile) {
  files().PlantFile(u"C:\\Logs\\old.txt", "an earlier run's copy, longer than this line");
  const struct {
    const char* name;
    std::u16string path;
    std::u16string written;
  } cases[] = {
      {"a folder named with a closing backslash", u"C:\\Logs\\", u"C:\\Logs\\DebugAppLog.txt"},
      {"an existing folder", u"C:\\Logs", u"C:\\Logs\\DebugAppLog.txt"},
      {"a new file", u"C:\\Logs\\bios-update.log", u"C:\\Logs\\bios-update.log"},
      {"an existing file, replaced", u"C:\\Logs\\old.txt", u"C:\\Logs\\old.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::RunReport report = Run(c.path);
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    const auto copy = files().ReadFile(c.written);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, RunLog());
    EXPECT_TRUE(copy->ends_with("\r\n" + Closing(RETURN_END_SUCCESS) + "\r\n"));
    EXPECT_EQ(files().GetPathKind(c.written + u".new"), sys::PathKind::kMissing);
  }
}

TEST_F(LogCopyTest, APathThatCannotBeWrittenIsLoggedAndChangesNoResult) {
  files().PlantLink(u"C:\\Logs\\linked.txt", u"C:\\Windows\\System32\\drivers\\etc\\hosts");
  files().PlantLink(u"C:\\Logs\\Linked", u"C:\\Windows\\System32\\drivers\\etc");
  files().PlantDirectory(u"C:\\Logs\\Folder\\DebugAppLog.txt");
  files().PlantDirectory(u"C:\\Logs\\Trap");
  files().PlantLink(u"C:\\Logs\\Trap\\DebugAppLog.txt",
                    u"C:\\Windows\\System32\\drivers\\etc\\hosts");
  const struct {
    const char* name;
    std::u16string path;
    std::string reason;
  } cases[] = {
      {"onto a link to a file", u"C:\\Logs\\linked.txt", "a part of the path is a link"},
      {"into a linked folder", u"C:\\Logs\\Linked\\", "a part of the path is a link"},
      {"through a linked folder", u"C:\\Logs\\Linked\\hosts", "a part of the path is a link"},
      {"into a folder whose log is a link", u"C:\\Logs\\Trap", "a part of the path is a link"},
      {"into a folder that does not exist", u"C:\\Missing\\", "the folder does not exist"},
      {"into a folder below a missing one", u"C:\\Missing\\Below\\run.log",
       "the folder does not exist"},
      {"onto a folder in the log's place", u"C:\\Logs\\Folder\\", "the file cannot be written"},
      {"a relative path", u"Logs\\run.log", "not a full path"},
      {"a device name space", u"\\\\.\\C:\\run.log", "a network or device path"},
      {"a share", u"\\\\server\\logs\\", "a network or device path"},
      {"a climb out of the folder", u"C:\\Logs\\..\\Windows\\run.log", "not a full path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::RunReport report = Run(c.path);
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    EXPECT_EQ(LastStep(report), "Fail to write the log to " + ToUtf8(c.path) + " : " + c.reason);
    EXPECT_EQ(files().ReadFile(u"C:\\Windows\\System32\\drivers\\etc\\hosts"), "keep");
    EXPECT_EQ(files().GetPathKind(u"C:\\Windows\\System32\\drivers\\etc\\DebugAppLog.txt"),
              sys::PathKind::kMissing);
    EXPECT_EQ(files().GetPathKind(u"C:\\Logs\\linked.txt"), sys::PathKind::kLink);
  }
}

// A user who owns a folder on the path swaps it for a link while the copy is written: the folders
// are held, so the swap fails and the copy lands where it was checked.
class SwapFolderAtTheCopy : public ForwardingFileSystem {
 public:
  explicit SwapFolderAtTheCopy(sim::SimFileSystem& files)
      : ForwardingFileSystem(files), files_(files) {}
  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    if (path == u"C:\\Logs\\Mine\\DebugAppLog.txt.new") {
      swapped = files_.MoveFile(u"C:\\Logs\\Mine", u"C:\\Logs\\Moved") &&
                files_.PlantLink(u"C:\\Logs\\Mine", u"C:\\Windows\\System32\\drivers\\etc");
    }
    return ForwardingFileSystem::OpenFile(path, request, error);
  }
  bool swapped = false;

 private:
  sim::SimFileSystem& files_;
};

TEST_F(LogCopyTest, AFolderCannotBeSwappedWhileTheCopyIsWritten) {
  files().PlantDirectory(u"C:\\Logs\\Mine");
  SwapFolderAtTheCopy swapping(files());
  sys::System system = fixture.machine().System();
  system.files = swapping;
  fixture.UseSystem(system);
  const sim::RunReport report = Run(u"C:\\Logs\\Mine\\");
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_FALSE(swapping.swapped);
  EXPECT_EQ(files().GetPathKind(u"C:\\Logs\\Mine"), sys::PathKind::kDirectory);
  EXPECT_EQ(files().GetPathKind(u"C:\\Windows\\System32\\drivers\\etc\\DebugAppLog.txt"),
            sys::PathKind::kMissing);
  EXPECT_TRUE(files().ReadFile(u"C:\\Logs\\Mine\\DebugAppLog.txt").has_value());
}

// A second instance has a log of its own to give, and ends as a run a later retry may cure.
TEST_F(LogCopyTest, TheSecondInstanceEndsItsLogToo) {
  fixture.machine().sync.HoldMutexElsewhere(u"QVL BIOS UPDATE TOOL");
  for (const auto& [tail, exitCode] : std::vector<std::pair<std::u16string, std::uint32_t>>{
           {u"/UNATTENDED /LOG=C:\\Logs\\ /EXITCODES=MSI", 1618},
           {u"/BOGUS /LOG=C:\\Logs\\", ToNumber(RETURN_FAIL_ALREADY_RUNNING)}}) {
    SCOPED_TRACE(ToUtf8(tail));
    files().DeleteFile(u"C:\\Logs\\DebugAppLog.txt");
    const sim::RunReport report = fixture.Run(NotebookPackage(), tail);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_ALREADY_RUNNING);
    EXPECT_EQ(report.exitCode, exitCode);
    EXPECT_EQ(LastStep(report), "Fail to Check Already Execute");
    EXPECT_EQ(files().ReadFile(u"C:\\Logs\\DebugAppLog.txt"), RunLog());
  }
}

TEST(Deployment, SwitchListAndNothingElse) {
  for (const std::u16string tail : {u"/?", u"-? /NOREBOOT"}) {
    SCOPED_TRACE(ToUtf8(tail));
    RunFixture fixture(NotebookMachine());
    const sim::RunReport report = fixture.Run(NotebookPackage(), tail);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_INVALID_OPTION);
    ASSERT_EQ(report.json.at("messages").size(), 1u);
    const json& box = report.json.at("messages")[0];
    EXPECT_EQ(box.at("caption"), "BIOS Update : Options");
    EXPECT_EQ(box.at("style"), 0x40);
    for (const char* option :
         {"/UNATTENDED - ", "/SILENT - ", "/NOREBOOT - ", "/AUTH=FILE - ", "/BITLOCKER=IGNORE - ",
          "/EXITCODES=MSI - ", "/LOG=PATH - ", "/OPTION - ", "/? - "}) {
      EXPECT_NE(box.at("text").get<std::string>().find(option), std::string::npos) << option;
    }
    EXPECT_EQ(LastStep(report), "Command line string : " + ToUtf8(tail));
    EXPECT_TRUE(report.json.at("processes").empty());
    EXPECT_TRUE(report.json.at("history").empty());
    EXPECT_FALSE(LogHas(report, "Success to Check Admin Account"));
    EXPECT_EQ(report.json.at("workFolderFiles"), json::array({"DebugAppLog.txt"}));
    EXPECT_FALSE(report.json.at("finalState").at("driverServiceInstalled").get<bool>());
  }
}

}  // namespace
}  // namespace tarvolin::fixture
