#include "simulated/sim_processes.h"

#include <gtest/gtest.h>

#include "simulated/sim_machine.h"
#include "support/text.h"

namespace tarvolin::sim {
namespace {

TEST(SimProcesses, RunsOnlyAnExistingProgramFileNamedByItsPath) {
  SimMachine machine;
  ASSERT_TRUE(machine.files.PlantFile(u"C:\\Tools\\Flash.exe", "tool"));
  ASSERT_TRUE(machine.files.PlantDirectory(u"C:\\Tools\\Folder.exe"));
  machine.files.SetCurrentDirectory(u"C:\\Tools");
  SimProcesses processes(machine.files, machine.recorder, {7, {{u"flash", 3}}});

  for (const char16_t* missing :
       {u"", u"C:\\Other\\Flash.exe", u"C:\\Tools\\Other.exe", u"C:\\Tools\\Folder.exe"}) {
    const sys::ProcessOutcome outcome = processes.RunAndWait({missing, u"Flash", 0, u"C:\\"});
    EXPECT_FALSE(outcome.created) << ToUtf8(missing);
    EXPECT_EQ(outcome.error, 2u);
  }
  EXPECT_TRUE(machine.recorder.processes.empty());

  const sys::ProcessOutcome outcome =
      processes.RunAndWait({u"c:\\tools\\FLASH.EXE", u"Flash /x", 0x0C000000, u"C:\\Tools\\"});
  EXPECT_TRUE(outcome.created && outcome.exitCodeRead);
  EXPECT_EQ(outcome.exitCode, 3u);
  ASSERT_EQ(machine.recorder.processes.size(), 1u);
  EXPECT_EQ(machine.recorder.processes[0].commandLine, u"Flash /x");
  EXPECT_EQ(machine.recorder.processes[0].creationFlags, 0x0C000000u);
  EXPECT_EQ(machine.recorder.events.back(),
            "process.run c:\\tools\\FLASH.EXE flags 0C000000 in C:\\Tools\\ : Flash /x -> exit 3");

  ASSERT_TRUE(machine.files.PlantFile(u"C:\\Tools\\Flash2.exe", "tool"));
  EXPECT_EQ(processes.RunAndWait({u"C:\\Tools\\Flash2.exe", u"Flash2", 0, u""}).exitCode, 7u);
}

TEST(SimProcesses, ShellStartsAreRecordedAndAccepted) {
  SimMachine machine;
  SimProcesses processes(machine.files, machine.recorder);
  EXPECT_TRUE(processes.ShellExecute(u"runas", u"taskkill.exe", u" /f /im a.exe /t", u"C:\\", 0));
  ASSERT_EQ(machine.recorder.shellStarts.size(), 1u);
  const RecordedShellStart& start = machine.recorder.shellStarts[0];
  EXPECT_EQ(start.verb, u"runas");
  EXPECT_EQ(start.file, u"taskkill.exe");
  EXPECT_EQ(start.parameters, u" /f /im a.exe /t");
  EXPECT_EQ(start.directory, u"C:\\");
  EXPECT_EQ(start.showCommand, 0);
  EXPECT_TRUE(machine.recorder.processes.empty());
}

}  // namespace
}  // namespace tarvolin::sim
