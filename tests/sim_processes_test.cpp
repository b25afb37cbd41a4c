/*
 * Checks how simulated programs are started, either directly with RunAndWait or through the shell.
 * A direct start first has to find a real program file, be able to read it and have a valid start
 * folder; only then is it recorded as a process and given its configured exit code. A shell start
 * skips those checks and goes into a list of its own. The machine's files and recorder are shared
 * with SimProcesses, so planted files and open handles decide the outcome.
 */
#include "simulated/sim_processes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "simulated/sim_machine.h"
#include "support/text.h"

namespace tarvolin::sim {
namespace {

TEST(SimProcesses, RunsOnlyAnExistingProgramFileNamedByItsPath) {
  SimMachine machine;
  ASSERT_TRUE(machine.files.PlantFile(u"C:\\Tools\\Flash.exe", "tool"));
  ASSERT_TRUE(machine.files.PlantDirectory(u"C:\\Tools\\Folder.exe"));
  machine.files.SetCurrentDirectory(u"C:\\Tools");
  // Exit codes are looked up by file name without folder, extension or case: FLASH.EXE gives 3.
  // The name has to match in full, so Flash2.exe falls back to the default of 7.
  SimProcesses processes(machine.files, machine.recorder, {7, {{u"flash", 3}}});

  // The current folder holds Flash.exe and the command line names Flash, yet the empty path still
  // fails, so neither is used to find the program. A folder whose name ends in .exe is no program
  // either.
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
  // The event repeats the path as the caller spelled it, not as the file was planted.
  EXPECT_EQ(machine.recorder.events.back(),
            "process.run c:\\tools\\FLASH.EXE flags 0C000000 in C:\\Tools\\ : Flash /x -> exit 3");

  ASSERT_TRUE(machine.files.PlantFile(u"C:\\Tools\\Flash2.exe", "tool"));
  EXPECT_EQ(processes.RunAndWait({u"C:\\Tools\\Flash2.exe", u"Flash2", 0, u""}).exitCode, 7u);
}

TEST(SimProcesses, AStartWindowsRefusesIsRefused) {
  struct Case {
    const char* name;
    const char16_t* directory;
    // When set, this handle is opened before the start and held until the case ends.
    std::optional<sys::OpenRequest> held;  // a handle on the program while it is started
    std::uint32_t error;                   // 0: the tool runs
  };
  // Starting a program reads its file and does not put up with a writer, so this handle blocks the
  // start although it lets others read.
  constexpr sys::OpenRequest kWriting{sys::Access::kWrite, sys::Share::kRead,
                                      sys::Disposition::kOpenExisting};
  // Only reads, but shares nothing, so the start cannot read the file.
  constexpr sys::OpenRequest kReadingAlone{sys::Access::kRead, sys::Share::kNone,
                                           sys::Disposition::kOpenExisting};
  constexpr sys::OpenRequest kReading{sys::Access::kRead, sys::Share::kRead,
                                      sys::Disposition::kOpenExisting};
  const Case cases[] = {
      {"no handle", u"C:\\Tools", std::nullopt, 0},
      {"read by another, shared", u"C:\\Tools", kReading, 0},
      {"still being written", u"C:\\Tools", kWriting, 32},
      {"read without sharing", u"C:\\Tools", kReadingAlone, 32},
      {"missing start folder", u"C:\\Gone", std::nullopt, 267},
      {"start folder is a file", u"C:\\Tools\\Flash.exe", std::nullopt, 267},
  };
  for (const Case& c : cases) {
    SimMachine machine;
    ASSERT_TRUE(machine.files.PlantFile(u"C:\\Tools\\Flash.exe", "tool"));
    std::unique_ptr<sys::File> handle;
    std::uint32_t error = 0;
    if (c.held) handle = machine.files.OpenFile(u"C:\\Tools\\Flash.exe", *c.held, error);
    // Makes sure the handle was really obtained when the case asks for one. Otherwise a refused
    // start could not be put down to it.
    ASSERT_EQ(c.held.has_value(), handle != nullptr) << c.name;

    const sys::ProcessOutcome outcome =
        machine.processes.RunAndWait({u"C:\\Tools\\Flash.exe", u"Flash", 0, c.directory});
    EXPECT_EQ(outcome.created, c.error == 0) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    // A refused start leaves an event but no process record, so this list counts only programs
    // that ran.
    EXPECT_EQ(machine.recorder.processes.size(), c.error == 0 ? 1u : 0u) << c.name;
    if (c.error != 0) {
      EXPECT_EQ(machine.recorder.events.back(),
                "process.fail C:\\Tools\\Flash.exe error " + std::to_string(c.error))
          << c.name;
    }
  }
}

TEST(SimProcesses, ShellStartsAreRecordedAndAccepted) {
  SimMachine machine;
  SimProcesses processes(machine.files, machine.recorder);
  // No taskkill.exe was planted, so acceptance shows that the shell start does not look for the
  // file. The parameters keep their leading space.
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
