// Start-up of the program on the simulated machine: the run header, the single-instance guard,
// the one start of the worker and the command-line tail.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "app/run_state.h"
#include "app/status_window_model.h"
#include "case_name.h"
#include "run_fixture.h"
#include "simulated/sim_program.h"

namespace tarvolin::fixture {
namespace {

std::size_t CountLines(const sim::RunReport& report, std::string_view line) {
  // Only whole lines count, so a longer line that contains the text is not included.
  return static_cast<std::size_t>(std::count(report.log.begin(), report.log.end(), line));
}

// A mutex that cannot be created counts as another instance: without it nothing guards the run.
// The second instance reads /UNATTENDED before the guard, so that a run nobody can answer (as
// SYSTEM in session 0) ends without a box.
TEST(StartUp, SecondInstanceIsRefusedWithoutABoxWhenUnattended) {
  for (const bool heldElsewhere : {true, false}) {
    for (const std::u16string_view tail : {u"/UNATTENDED", u"/noreboot -unattended", u""}) {
      SCOPED_TRACE(::testing::Message()
                   << (heldElsewhere ? "held by another instance" : "creation fails") << ", tail \""
                   << ToUtf8(tail) << "\"");
      RunFixture fixture(NotebookMachine());
      if (heldElsewhere) {
        fixture.machine().sync.HoldMutexElsewhere(kGlobalInstanceMutexName);
      } else {
        fixture.machine().sync.FailCreation(true);
      }
      const sim::RunReport report = fixture.Run(NotebookPackage(), tail);

      EXPECT_EQ(report.resultCode, RETURN_FAIL_ALREADY_RUNNING);
      EXPECT_EQ(report.log, (std::vector<std::string>{
                                "", "", "Start to Init Application. 2026-12-18 10:30:00",
                                "Success to Get Language ID : 409", "Fail to Check Already Execute",
                                "Result : 80000017 RETURN_FAIL_ALREADY_RUNNING"}));
      if (tail.empty()) {
        ASSERT_EQ(report.json["messages"].size(), 1u);
        EXPECT_EQ(report.json["messages"][0]["caption"], "Fail : Application execution");
        EXPECT_EQ(report.json["messages"][0]["text"], "Already execute BIOS update application.");
        EXPECT_EQ(report.json["messages"][0]["style"], 0x10);
      } else {
        EXPECT_TRUE(report.json["messages"].empty());
      }
      EXPECT_TRUE(report.json["processes"].empty());
      EXPECT_EQ(report.endAction, "none");
    }
  }
}

// Two instances started together: the second makes its call right after the first's, before the
// first holds anything else. Exactly one goes on.
TEST(StartUp, OfTwoInstancesStartedTogetherOneGoesOn) {
  for (const std::uint32_t session : {1u, 0u}) {
    SCOPED_TRACE(session);
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    machine.sync.session = session;
    RunState first(machine.System());
    RunState second(machine.System());
    StatusWindowModel firstDialog(first);
    StatusWindowModel secondDialog(second);
    std::optional<bool> secondGoesOn;
    machine.sync.AfterNextCreation([&] { secondGoesOn = secondDialog.OnInitDialog(); });
    const bool firstGoesOn = firstDialog.OnInitDialog();
    ASSERT_TRUE(secondGoesOn.has_value());
    EXPECT_TRUE(firstGoesOn);
    EXPECT_FALSE(*secondGoesOn);
    EXPECT_EQ(machine.statusWindow.quitCode(), ToNumber(RETURN_FAIL_ALREADY_RUNNING));
  }
}

struct GuardCase {
  const char* name;
  std::vector<sim::PlantedObject> planted;
  std::uint32_t session;
  ResultCode result;
  std::string logLine;  // besides the usual ones; empty: none
};

void PrintTo(const GuardCase& test, std::ostream* os) {
  *os << test.name;
}

class InstanceGuardCases : public ::testing::TestWithParam<GuardCase> {};

// Either name means another instance when an elevated program made it; a user's mutex, or a name
// a user holds against us, is logged and ignored.
TEST_P(InstanceGuardCases, RefuseOnlyAnInstanceOfTheSystem) {
  const GuardCase& test = GetParam();
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  machine.sync.session = test.session;
  for (const sim::PlantedObject& object : test.planted) machine.sync.Plant(object);
  const sim::RunReport report = fixture.Run(NotebookPackage(), u"/UNATTENDED");
  EXPECT_EQ(report.resultCode, test.result);
  const bool refused = test.result == RETURN_FAIL_ALREADY_RUNNING;
  EXPECT_EQ(LogHas(report, "Fail to Check Already Execute"), refused);
  EXPECT_EQ(report.json["processes"].empty(), refused);
  if (!test.logLine.empty()) {
    EXPECT_TRUE(LogInOrder(report, {"Success to Get Language ID : 409", test.logLine,
                                    "Success to Check Already Execute"}));
  }
  std::size_t notTheSystems = 0;
  for (const std::string& line : report.log)
    notTheSystems += line.find("is not the system's") != std::string::npos;
  EXPECT_EQ(notTheSystems, test.logLine.empty() ? 0u : 1u);
}

using sim::SimObjectKind;
using sim::SimOwner;
constexpr std::u16string_view kGlobal = kGlobalInstanceMutexName;
constexpr std::u16string_view kSession = kInstanceMutexName;

INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceGuardCases,
    ::testing::Values(
        GuardCase{"NothingThere", {}, 1, RETURN_END_SUCCESS, ""},
        GuardCase{"ElevatedInstanceInAnotherSession",
                  {{.name = std::u16string(kGlobal), .owner = SimOwner::kAdministrators}},
                  1,
                  RETURN_FAIL_ALREADY_RUNNING,
                  ""},
        GuardCase{"SystemInstanceInSessionZero",
                  {{.name = std::u16string(kGlobal), .owner = SimOwner::kSystem}},
                  1,
                  RETURN_FAIL_ALREADY_RUNNING,
                  ""},
        GuardCase{"OlderUpdaterInThisSession",
                  {{.name = std::u16string(kSession), .owner = SimOwner::kAdministrators}},
                  1,
                  RETURN_FAIL_ALREADY_RUNNING,
                  ""},
        GuardCase{"UsersGlobalMutex",
                  {{.name = std::u16string(kGlobal), .owner = SimOwner::kUser}},
                  1,
                  RETURN_END_SUCCESS,
                  "Global\\QVL BIOS UPDATE TOOL is not the system's"},
        GuardCase{"UsersSessionMutex",
                  {{.name = std::u16string(kSession), .owner = SimOwner::kUser}},
                  1,
                  RETURN_END_SUCCESS,
                  "QVL BIOS UPDATE TOOL is not the system's"},
        GuardCase{
            "UsersMutexThatRefusesEveryoneElse",
            {{.name = std::u16string(kGlobal), .owner = SimOwner::kUser, .deniesOthers = true}},
            1,
            RETURN_END_SUCCESS,
            "Global\\QVL BIOS UPDATE TOOL is not the system's : 5"},
        GuardCase{"UsersSemaphoreOfTheName",
                  {{.name = std::u16string(kSession),
                    .kind = SimObjectKind::kSemaphore,
                    .owner = SimOwner::kUser}},
                  1,
                  RETURN_END_SUCCESS,
                  "QVL BIOS UPDATE TOOL is not the system's : 6"},
        // In session 0 the session's name is the global one: the run does not meet itself.
        GuardCase{"RunInSessionZero", {}, 0, RETURN_END_SUCCESS, ""},
        GuardCase{"OlderUpdaterInSessionZero",
                  {{.name = std::u16string(kSession), .owner = SimOwner::kSystem}},
                  0,
                  RETURN_FAIL_ALREADY_RUNNING,
                  ""}),
    CaseName<GuardCase>);

// Nothing reaches the disk before the work folder is secured; the first lines wait for it.
TEST(StartUp, FirstRunKeepsTheLinesBeforeTheWorkFolderExists) {
  RunFixture fixture(NotebookMachine(), /*workFolderExists=*/false);
  const sim::RunReport report = fixture.Run(NotebookPackage(), u"/UNATTENDED");
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  // The comparison below takes an iterator six lines in, which needs at least that many.
  ASSERT_GE(report.log.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(report.log.begin(), report.log.begin() + 6),
      (std::vector<std::string>{"", "", "Start to Init Application. 2026-12-18 10:30:00",
                                "Success to Get Language ID : 409",
                                "Success to Check Already Execute", "Success to Create Thread"}));
}

TEST(StartUp, TheWorkerStartsOnceAndTheRunEndsOnce) {
  RunFixture fixture(NotebookMachine());
  const sim::RunReport report = fixture.Run(NotebookPackage(), u"/UNATTENDED");
  EXPECT_EQ(CountLines(report, "Success to Create Thread"), 1u);
  EXPECT_EQ(CountLines(report, "Success to Check Admin Account"), 1u);
  const auto& events = fixture.machine().recorder.events;
  // Matched by prefix, so the event counts whatever follows its name. A second request to quit
  // would mean that the run ended twice.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.starts_with("status.quit"); }),
            1);
}

// Stands in for the worker to reach the failure branch. It counts the start requests, which must
// not come after a failed creation.
class FailingWorker : public Worker {
 public:
  bool Create() override { return false; }
  void PostStart() override { ++posted; }
  int posted = 0;
};

TEST(StartUp, AWorkerThatCannotBeCreatedEndsTheDialogWithoutARun) {
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  RunState runState(machine.System());
  StatusWindowModel& dialog = machine.statusWindow.Create(runState);
  ASSERT_TRUE(dialog.OnInitDialog());
  FailingWorker worker;
  dialog.OnStartWorkerTimer(worker);
  dialog.OnStartWorkerTimer(worker);
  EXPECT_EQ(worker.posted, 0);
  EXPECT_TRUE(dialog.endedWithoutRun());
  EXPECT_FALSE(dialog.timerRunning(kTimerStartWorker));
  EXPECT_FALSE(machine.statusWindow.quitCode().has_value());
  const auto log = machine.files.ReadFile(fixture.WorkFolder() + u"DebugAppLog.txt");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(
      log->ends_with("Success to Check Already Execute\r\nFail to Create Thread\r\n"
                     "Result : 80000020 RETURN_FAIL_DEFAULT\r\n"));
  EXPECT_TRUE(machine.recorder.messageBoxes.empty());
}

// Without a desktop the window cannot be made: the start-up is done all the same, so that the log
// and the history tell why the run ended; another instance still ends it as a second instance.
TEST(StartUp, AWindowThatCannotBeCreatedIsLoggedAndRecorded) {
  for (const bool anotherInstance : {false, true}) {
    SCOPED_TRACE(anotherInstance);
    RunFixture fixture(NotebookMachine(), /*workFolderExists=*/false);
    sim::SimMachine& machine = fixture.machine();
    if (anotherInstance) machine.sync.HoldMutexElsewhere(kGlobalInstanceMutexName);
    machine.statusWindow.creationError = 1400;
    const sim::RunReport report = fixture.Run(NotebookPackage(), u"/UNATTENDED");
    EXPECT_TRUE(report.json["processes"].empty());
    const std::vector<std::string> header = {"", "",
                                             "Start to Init Application. 2026-12-18 10:30:00",
                                             "Success to Get Language ID : 409"};
    std::vector<std::string> expected = header;
    if (anotherInstance) {
      EXPECT_EQ(report.resultCode, RETURN_FAIL_ALREADY_RUNNING);
      // The log's folder was never made, and a second instance makes none.
      EXPECT_TRUE(report.log.empty());
      EXPECT_FALSE(machine.files.GetPathKind(fixture.WorkFolder() + u"DebugAppLog.txt") ==
                   sys::PathKind::kFile);
      EXPECT_TRUE(report.json["history"].empty());
      continue;
    }
    EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
    expected.insert(expected.end(), {"Success to Check Already Execute",
                                     "Fail to CreateDialogParamW : 1400, result 80000020",
                                     "Result : 80000020 RETURN_FAIL_DEFAULT"});
    EXPECT_EQ(report.log, expected);
    ASSERT_EQ(report.json["history"].size(), 1u);
    EXPECT_EQ(report.json["history"][0]["resultCode"], RETURN_FAIL_DEFAULT);
    EXPECT_EQ(report.json["history"][0]["packageSha256"].get<std::string>().size(), 64u);
  }
}

TEST(StartUp, ASecondRunAppendsToTheSameLog) {
  RunFixture fixture(NotebookMachine());
  fixture.Run(NotebookPackage(), u"/UNATTENDED /NOREBOOT");
  const sim::RunReport second = fixture.Run(NotebookPackage(), u"/UNATTENDED /NOREBOOT");
  EXPECT_EQ(second.resultCode, RETURN_END_NOREBOOT);
  ASSERT_GE(second.log.size(), 3u);
  EXPECT_EQ(second.log[2], "Start to Init Application. 2026-12-18 10:30:00");
  const auto whole = fixture.machine().files.ReadFile(fixture.WorkFolder() + u"DebugAppLog.txt");
  ASSERT_TRUE(whole.has_value());
  EXPECT_NE(whole->find("RETURN_END_NOREBOOT in AMI/Phoenix NP/AIO/DT BIOS\r\n"
                        "Result : 00000002 RETURN_END_NOREBOOT\r\n\r\n\r\nStart to"),
            std::string::npos);
}

TEST(StartUp, ASecondRunReportsOnlyWhatItDid) {
  RunFixture fixture(NotebookMachine());
  const sim::RunReport first = fixture.Run(NotebookPackage());
  // The first run must leave a power-off and a process behind, or the checks on the second report
  // would prove nothing.
  ASSERT_EQ(first.endAction, "poweroff");
  ASSERT_EQ(first.json["processes"].size(), 1u);
  // Taking the mutex between the runs makes the second one stop early. Anything beyond its refusal
  // in the report would come from the first run.
  fixture.machine().sync.HoldMutexElsewhere(kInstanceMutexName);
  const sim::RunReport second = fixture.Run(NotebookPackage());
  EXPECT_EQ(second.resultCode, RETURN_FAIL_ALREADY_RUNNING);
  EXPECT_EQ(second.endAction, "none");
  EXPECT_EQ(second.json["endAction"], "none");
  ASSERT_EQ(second.json["messages"].size(), 1u);
  EXPECT_EQ(second.json["messages"][0]["caption"], "Fail : Application execution");
  EXPECT_TRUE(second.json["processes"].empty());
  EXPECT_TRUE(second.json["shellStarts"].empty());
}

TEST(StartUp, CommandLineTailThatDoesNotFitIsRefusedNotCut) {
  for (std::size_t length : {999u, 1000u, 1500u}) {
    SCOPED_TRACE(length);
    sim::SimMachine machine;
    RunState runState(machine.System());
    std::u16string tail = u"/UNATTENDED";
    tail.resize(length, u' ');
    SetCommandLine(runState, tail);
    EXPECT_EQ(runState.commandLineTooLong, length >= 1000);
    EXPECT_EQ(runState.commandLine.Size(), std::min<std::size_t>(length, 999));
  }
  RunFixture fixture(NotebookMachine());
  std::u16string tail(1200, u'x');
  const sim::RunReport report = fixture.Run(NotebookPackage(), tail);
  EXPECT_EQ(report.resultCode, RETURN_FAIL_INVALID_OPTION);
}

}  // namespace
}  // namespace tarvolin::fixture
