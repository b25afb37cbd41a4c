// Start-up of the program on the simulated machine: the run header, the single-instance guard,
// the one start of the worker and the command-line tail.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/application.h"
#include "app/process.h"
#include "app/status_window_model.h"
#include "run_fixture.h"
#include "simulated/sim_program.h"

namespace tarvolin::fixture {
namespace {

std::size_t CountLines(const sim::RunReport& report, std::string_view line) {
  // Only whole lines count, so a longer line that contains the text is not included.
  return static_cast<std::size_t>(std::count(report.log.begin(), report.log.end(), line));
}

// A mutex that cannot be created counts as another instance: without it nothing guards the run.
TEST(StartUp, SecondInstanceIsRefusedEvenWhenUnattended) {
  for (const bool heldElsewhere : {true, false}) {
    SCOPED_TRACE(heldElsewhere ? "held by another instance" : "creation fails");
    // Each pass gets a new machine, so the mutex held in the first pass cannot affect the second.
    RunFixture fixture(NotebookMachine());
    if (heldElsewhere) {
      fixture.machine().sync.HoldMutexElsewhere(kInstanceMutexName);
    } else {
      fixture.machine().sync.FailCreation(true);
    }
    const sim::RunReport report = fixture.Run(NotebookPackage(), u"/UNATTENDED");

    EXPECT_EQ(report.resultCode, RETURN_FAIL_ALREADY_RUNNING);
    // The whole log is compared, so any further line fails the test. The run has to stop at the
    // refusal, before a worker is created.
    EXPECT_EQ(report.log,
              (std::vector<std::string>{"", "", "Start to Init Application. 2026-12-18 10:30:00",
                                        "Success to Get Language ID : 409",
                                        "Fail to Check Already Execute"}));
    ASSERT_EQ(report.json["messages"].size(), 1u);
    EXPECT_EQ(report.json["messages"][0]["caption"], "Fail : Application execution");
    EXPECT_EQ(report.json["messages"][0]["text"], "Already execute BIOS update application.");
    // 0x10 is the Windows error icon with a single OK button. The box appears although the run is
    // unattended.
    EXPECT_EQ(report.json["messages"][0]["style"], 0x10);
    EXPECT_TRUE(report.json["processes"].empty());
    EXPECT_EQ(report.endAction, "none");
  }
}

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
  // The parts are put together by hand because the dialog needs the fake worker. The dialog refers
  // to the process and the model, so both are declared first and outlive it.
  Process process(machine.System());
  StatusWindowModel& model = machine.statusWindow.Create(process);
  StatusDialog dialog(process, model);
  // Runs the instance check, whose success line is expected in the log below, and must come before
  // the timer calls.
  ASSERT_TRUE(dialog.OnInitDialog());
  FailingWorker worker;
  dialog.OnStartWorkerTimer(worker);
  // A second tick, as if one were still on its way when the first was handled. It must not try
  // again: the log ends with a single failure line directly after the instance check.
  dialog.OnStartWorkerTimer(worker);
  EXPECT_EQ(worker.posted, 0);
  EXPECT_TRUE(dialog.endedWithoutRun());
  EXPECT_FALSE(model.timerRunning(kTimerStartWorker));
  // No run took place, so there is no result to quit with. The dialog reports its end through
  // endedWithoutRun instead.
  EXPECT_FALSE(machine.statusWindow.quitCode().has_value());
  const auto log = machine.files.ReadFile(fixture.WorkFolder() + u"DebugAppLog.txt");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->ends_with("Success to Check Already Execute\r\nFail to Create Thread\r\n"));
  EXPECT_TRUE(machine.recorder.messageBoxes.empty());
}

TEST(StartUp, ASecondRunAppendsToTheSameLog) {
  RunFixture fixture(NotebookMachine());
  fixture.Run(NotebookPackage(), u"/UNATTENDED /NOREBOOT");
  const sim::RunReport second = fixture.Run(NotebookPackage(), u"/UNATTENDED /NOREBOOT");
  EXPECT_EQ(second.resultCode, RETURN_END_NOREBOOT);
  ASSERT_GE(second.log.size(), 3u);
  // The report starts at the second run's own header, behind its two empty lines, while the file
  // read below holds both runs.
  EXPECT_EQ(second.log[2], "Start to Init Application. 2026-12-18 10:30:00");
  const auto whole = fixture.machine().files.ReadFile(fixture.WorkFolder() + u"DebugAppLog.txt");
  ASSERT_TRUE(whole.has_value());
  // The first line break ends the first run's last line and the other two are the empty lines
  // before the next header, so nothing was overwritten.
  EXPECT_NE(whole->find("RETURN_END_NOREBOOT in AMI/Phoenix NP/AIO/DT BIOS\r\n\r\n\r\nStart to"),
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
  // The lengths lie on both sides of the limit: 999 is the longest tail that fits, 1000 the
  // shortest that does not.
  for (std::size_t length : {999u, 1000u, 1500u}) {
    SCOPED_TRACE(length);
    sim::SimMachine machine;
    Process process(machine.System());
    std::u16string tail = u"/UNATTENDED";
    // Blanks fill the tail up to the tested length, so the option itself is the same in every
    // pass.
    tail.resize(length, u' ');
    SetCommandLine(process, tail);
    EXPECT_EQ(process.commandLineTooLong, length >= 1000);
    // The stored text never exceeds 999 characters, so its size alone cannot tell a tail of 999
    // from one of 1500. The flag carries that difference.
    EXPECT_EQ(process.commandLine.Size(), std::min<std::size_t>(length, 999));
  }
  // A whole run with a tail of 1200 characters shows that it ends with the invalid option result.
  RunFixture fixture(NotebookMachine());
  std::u16string tail(1200, u'x');
  const sim::RunReport report = fixture.Run(NotebookPackage(), tail);
  EXPECT_EQ(report.resultCode, RETURN_FAIL_INVALID_OPTION);
}

}  // namespace
}  // namespace tarvolin::fixture
