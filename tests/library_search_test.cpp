// The refusal to run on a Windows that cannot limit where libraries are looked for.

#include "app/library_search.h"

#include <gtest/gtest.h>

#include <string>

#include "app/application.h"
#include "app/run_state.h"
#include "simulated/sim_machine.h"
#include "support/result_code.h"
#include "support/text.h"

namespace tarvolin {
namespace {

constexpr char16_t kWorkFolder[] = u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update";

TEST(LibrarySearch, RefusedWithTheUpdateNamedInTheUsersLanguage) {
  struct Case {
    std::uint16_t uiLanguage;
    bool earlierWorkFolder;  // an earlier run's secured folder, which the line is written to
    const char* caption;
    const char* textStart;
  } const cases[] = {
      {0x0409, true, "Fail : Application execution",
       "This version of Windows lacks the update KB2533623"},
      {0x0407, false, "Fehler : Programmausführung",
       "Dieser Windows-Version fehlt das Update KB2533623"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    sim::SimMachineConfig config;
    config.facts.uiLanguage = c.uiLanguage;
    sim::SimMachine machine(config);
    if (c.earlierWorkFolder) {
      machine.files.PlantDirectory(kWorkFolder);
      machine.files.SetAdministratorsOnly(kWorkFolder, true);
    }
    RunState runState(machine.System());
    SetCommandLine(runState, u"/NOREBOOT");

    EXPECT_EQ(RefuseUnsafeLibrarySearch(runState), RETURN_FAIL_DEFAULT);

    ASSERT_EQ(machine.recorder.messageBoxes.size(), 1u);
    EXPECT_EQ(ToUtf8(machine.recorder.messageBoxes[0].caption), c.caption);
    EXPECT_TRUE(ToUtf8(machine.recorder.messageBoxes[0].text).starts_with(c.textStart))
        << ToUtf8(machine.recorder.messageBoxes[0].text);
    EXPECT_EQ(machine.recorder.messageBoxes[0].style, 0x10u);
    EXPECT_TRUE(machine.recorder.processes.empty());
    const auto log = machine.files.ReadFile(std::u16string(kWorkFolder) + u"\\DebugAppLog.txt");
    if (c.earlierWorkFolder) {
      EXPECT_EQ(log, "Fail to Restrict DLL search : KB2533623 is not installed\r\n");
    } else {
      EXPECT_FALSE(log.has_value());  // no folder is made for a run that does not happen
      EXPECT_EQ(machine.files.GetPathKind(kWorkFolder), sys::PathKind::kMissing);
    }
  }
}

// Started unattended, the refusal is only logged: nobody might be there to answer a box.
TEST(LibrarySearch, UnattendedRefusalShowsNoBox) {
  sim::SimMachine machine;
  machine.files.PlantDirectory(kWorkFolder);
  machine.files.SetAdministratorsOnly(kWorkFolder, true);
  RunState runState(machine.System());
  SetCommandLine(runState, u"-silent /unattended");

  EXPECT_EQ(RefuseUnsafeLibrarySearch(runState), RETURN_FAIL_DEFAULT);

  EXPECT_TRUE(machine.recorder.messageBoxes.empty());
  EXPECT_EQ(machine.files.ReadFile(std::u16string(kWorkFolder) + u"\\DebugAppLog.txt"),
            "Fail to Restrict DLL search : KB2533623 is not installed\r\n");
}

}  // namespace
}  // namespace tarvolin
