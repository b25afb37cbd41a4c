// Drive protection around the flash: suspended for one restart right before the flash tool, and
// nothing changed where there is nothing to suspend or the run never reaches the flash.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "support/result_code.h"

namespace tarvolin::fixture {
namespace {

using nlohmann::json;

// Must equal the whole log line: the tests compare it with entire entries and look it up with
// std::find, not as a part of a line.
constexpr const char* kSuspended = "Success to Suspend BitLocker for one restart";
constexpr const char* kRecoveryNote = "The next start may ask for the BitLocker recovery key.";

// A null bitlocker leaves the key out of the description altogether, which is how the absent case
// gets a system drive without BitLocker.
json Machine(json bitlocker, std::string windowsVersion = "10.0") {
  json machine = NotebookMachine();
  machine["windows"]["version"] = windowsVersion;
  if (!bitlocker.is_null()) machine["bitlocker"] = bitlocker;
  return machine;
}

// Keeps the log's order and takes any line that mentions BitLocker, so comparing the result with a
// list also proves that nothing else was logged about it.
std::vector<std::string> BitLockerLines(const sim::RunReport& report) {
  std::vector<std::string> lines;
  std::copy_if(report.log.begin(), report.log.end(), std::back_inserter(lines),
               [](const std::string& line) { return line.find("BitLocker") != std::string::npos; });
  return lines;
}

// A run that showed no message gives an empty string, so a check for the recovery note fails
// cleanly instead of reading past an empty array.
std::string LastMessageText(const sim::RunReport& report) {
  const json& messages = report.json.at("messages");
  return messages.empty() ? "" : messages.back().at("text").get<std::string>();
}

TEST(BitLocker, ProtectionBeforeTheFlash) {
  struct Case {
    const char* name;
    json machine;
    std::u16string tail;
    ResultCode code;
    std::vector<std::string> lines;
    bool suspended;
    // Compared just for runs that end in RETURN_END_SUCCESS; the /NOREBOOT case ends in another
    // code, so its value here is not checked.
    bool recoveryNote;
  };
  const Case cases[] = {
      {"on: suspended for one restart",
       Machine({{"protection", "on"}}),
       u"",
       RETURN_END_SUCCESS,
       {kSuspended},
       true,
       false},
      {"on, with /NOREBOOT: the restart comes later",
       Machine({{"protection", "on"}}),
       u"/NOREBOOT",
       RETURN_END_NOREBOOT,
       {kSuspended},
       true,
       false},
      {"off",
       Machine({{"protection", "off"}}),
       u"",
       RETURN_END_SUCCESS,
       {"BitLocker protection is off"},
       false,
       false},
      {"absent",
       Machine(nullptr),
       u"",
       RETURN_END_SUCCESS,
       {"BitLocker is not present on the system drive"},
       false,
       false},
      {"refused: the update goes on",
       Machine({{"protection", "on"}, {"suspendFails", true}}),
       u"",
       RETURN_END_SUCCESS,
       {"Fail to Suspend BitLocker : -2147024891"},
       false,
       true},
      {"Windows 7 counts no restarts",
       Machine({{"protection", "on"}}, "6.1"),
       u"",
       RETURN_END_SUCCESS,
       {"BitLocker protection is on; this Windows cannot suspend it for one restart"},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(c.machine);
    const sim::RunReport report = fixture.Run(NotebookPackage(), c.tail);
    EXPECT_EQ(report.resultCode, c.code) << report.resultName;
    EXPECT_EQ(BitLockerLines(report), c.lines);
    const json& state = report.json.at("finalState");
    EXPECT_EQ(state.at("bitlockerSuspended"), c.suspended);
    // This count follows the suspension and not the restarts made: it is 1 with /NOREBOOT, and 0
    // after a successful run that suspended nothing.
    EXPECT_EQ(state.at("rebootCount"), c.suspended ? 1 : 0);
    if (c.code == RETURN_END_SUCCESS) {
      EXPECT_EQ(LastMessageText(report).ends_with(std::string("\n\n") + kRecoveryNote),
                c.recoveryNote)
          << LastMessageText(report);
    }
    // One process in each case: a refused or impossible suspension does not stop the flash.
    ASSERT_EQ(report.json.at("processes").size(), 1u);
    if (c.suspended) {
      // Right before the flash tool: after every preparation, nothing between it and the tool.
      const auto at = std::find(report.log.begin(), report.log.end(), kSuspended);
      ASSERT_NE(at, report.log.end());
      // The next line reads the entry after the suspension, so the suspension must not be the last
      // entry of the log.
      ASSERT_NE(at + 1, report.log.end());
      EXPECT_TRUE((at + 1)->starts_with("Bios command : ")) << *(at + 1);
      EXPECT_TRUE(LogInOrder(report, {"Success to Block power button 4s override", kSuspended}));
    }
  }
}

TEST(BitLocker, NothingIsLeftSuspendedWithoutAFlash) {
  {
    SCOPED_TRACE("refused at the model check: nothing read, nothing suspended");
    RunFixture fixture(Machine({{"protection", "on"}}));
    // Relies on the BIOS image being the last member of NotebookPackage: that member's content is
    // swapped for an image the model check refuses.
    PackagePlan package = NotebookPackage();
    package.members.back().content = PhoenixImage("P05ABC", "2.2", "QZ100", "ABC");
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_MODEL);
    // Not even the state of the protection is logged, so the model check comes before BitLocker is
    // looked at.
    EXPECT_TRUE(BitLockerLines(report).empty());
    EXPECT_FALSE(report.json.at("finalState").at("bitlockerSuspended").get<bool>());
  }
  {
    SCOPED_TRACE("the flash tool cannot start after the suspension: protection resumed");
    RunFixture fixture(Machine({{"protection", "on"}}));
    PackagePlan package = NotebookPackage();
    // The tool is missing from the package, so the run gets as far as suspending and fails at the
    // start of the flash. The name must match the member exactly, or nothing is erased and the run
    // succeeds.
    std::erase_if(package.members, [](const PackageMember& m) { return m.name == "QFlash64.exe"; });
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
    EXPECT_EQ(BitLockerLines(report),
              (std::vector<std::string>{kSuspended, "Success to Resume BitLocker"}));
    EXPECT_FALSE(report.json.at("finalState").at("bitlockerSuspended").get<bool>());
    // Resuming also clears the restart count, so no trace of the suspension is left.
    EXPECT_EQ(report.json.at("finalState").at("rebootCount"), 0);
    EXPECT_TRUE(report.json.at("processes").empty());
  }
}

TEST(BitLocker, TheRecoveryNoteIsInEveryLanguage) {
  for (const char* language :
       {"0x0404", "0x0407", "0x0409", "0x040C", "0x0412", "0x0419", "0x0804", "0x0816", "0x0C0A"}) {
    SCOPED_TRACE(language);
    // The suspension is made to fail because a successful one shows no recovery note.
    json machine = Machine({{"protection", "on"}, {"suspendFails", true}});
    machine["windows"]["uiLanguage"] = language;
    RunFixture fixture(machine);
    const sim::RunReport report = fixture.Run(NotebookPackage());
    ASSERT_EQ(report.resultCode, RETURN_END_SUCCESS);
    const std::string text = LastMessageText(report);
    // The note is the last paragraph of the message. Searching from the last blank line keeps a
    // mention of BitLocker further up from passing the test, and the product name is looked for
    // because it stays the same in the translations.
    const std::size_t split = text.rfind("\n\n");
    ASSERT_NE(split, std::string::npos) << text;
    EXPECT_NE(text.find("BitLocker", split), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarvolin::fixture
