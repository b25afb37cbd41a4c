// Drive protection around the flash: suspended for one restart right before the flash tool, and
// nothing changed where there is nothing to suspend or the run never reaches the flash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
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

bool AskedToGoOn(const sim::RunReport& report) {
  for (const json& box : report.json.at("messages")) {
    if (box.at("text").get<std::string>().starts_with(
            "BitLocker protection of the system drive cannot be suspended")) {
      return true;
    }
  }
  return false;
}

std::string Closing(ResultCode code) {
  char text[80];
  std::snprintf(text, sizeof text, "Result : %08X %s", ToNumber(code),
                std::string(ResultCodeName(code)).c_str());
  return text;
}

// Every state of protection under each way of starting the program: where protection would stay
// on, an unattended run stops before anything is prepared, a user is asked, and /BITLOCKER=IGNORE
// goes on as before.
TEST(BitLocker, ProtectionBeforeTheFlash) {
  constexpr const char* kWindows7Line =
      "BitLocker protection is on; this Windows cannot suspend it for one restart";
  struct State {
    const char* name;
    json machine;
    std::vector<std::string> lines;  // what the run logs of protection before it decides
    const char* history;
    std::optional<std::int32_t> error;
    bool knownBeforePreparing = true;  // false: only the suspension itself tells
  };
  const State states[] = {
      {"on: suspended for one restart",
       Machine({{"protection", "on"}}),
       {kSuspended},
       "suspended",
       std::nullopt},
      {"on, the suspension refused",
       Machine({{"protection", "on"}, {"suspendFails", true}}),
       {"Fail to Suspend BitLocker : -2147024891"},
       "not-suspended",
       -2147024891,
       false},
      {"on under Windows 7, which counts no restarts",
       Machine({{"protection", "on"}}, "6.1"),
       {kWindows7Line},
       "not-suspended",
       std::nullopt},
      {"its state cannot be read",
       Machine({{"protection", "unknown"}}),
       {"Fail to Get BitLocker protection status : -2147217405"},
       "not-suspended",
       -2147217405},
      {"off",
       Machine({{"protection", "off"}}),
       {"BitLocker protection is off"},
       "off",
       std::nullopt},
      {"absent",
       Machine(nullptr),
       {"BitLocker is not present on the system drive"},
       "absent",
       std::nullopt},
  };
  struct Start {
    std::u16string tail;
    bool unattended;
    bool ignore;
  };
  const Start starts[] = {{u"", false, false},
                          {u"/UNATTENDED", true, false},
                          {u"/BITLOCKER=IGNORE", false, true},
                          {u"-unattended -bitlocker=ignore", true, true}};
  for (const State& state : states) {
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(state.name) + " with \"" + ToUtf8(start.tail) + "\"");
      RunFixture fixture(state.machine);
      const sim::RunReport report = fixture.Run(NotebookPackage(), start.tail);
      const bool staysOn = std::string_view(state.history) == "not-suspended";
      const bool stops = staysOn && start.unattended && !start.ignore;
      const bool asked = staysOn && !start.unattended && !start.ignore;
      const ResultCode code = stops ? RETURN_FAIL_BITLOCKER : RETURN_END_SUCCESS;

      EXPECT_EQ(report.resultCode, code) << report.resultName;
      EXPECT_EQ(report.log.back(), Closing(code));
      EXPECT_EQ(AskedToGoOn(report), asked);
      std::vector<std::string> lines = state.lines;
      if (stops) lines.push_back("BitLocker stays on : the update is not started");
      if (asked) lines.push_back("BitLocker stays on : the user went on");
      if (staysOn && start.ignore)
        lines.push_back("BitLocker stays on : ignored by the command line");
      EXPECT_EQ(BitLockerLines(report), lines);

      // Stopped: no tool, and the power button's override, blocked only after the decision, is
      // as it was; no box, since nobody is there to read it.
      EXPECT_EQ(report.json.at("processes").size(), stops ? 0u : 1u);
      const json& finalState = report.json.at("finalState");
      EXPECT_FALSE(finalState.at("powerButtonOverrideBlocked").get<bool>());
      EXPECT_EQ(finalState.at("bitlockerSuspended"), state.history == std::string("suspended"));
      if (stops) {
        EXPECT_TRUE(report.json.at("messages").empty()) << report.json.at("messages").dump();
        if (state.knownBeforePreparing) {
          EXPECT_FALSE(LogHas(report, "Success to Block power button 4s override"));
        } else {
          EXPECT_TRUE(
              LogInOrder(report, {"Success to Block power button 4s override", state.lines.back(),
                                  "Success to UnBlock power button 4s override"}));
        }
        EXPECT_EQ(report.endAction, "none");
      } else {
        EXPECT_EQ(LastMessageText(report).ends_with(std::string("\n\n") + kRecoveryNote),
                  staysOn && !start.unattended)
            << LastMessageText(report);
      }

      ASSERT_FALSE(report.json.at("history").empty());
      const json& record = report.json.at("history").back();
      EXPECT_EQ(record.at("bitlocker"), state.history);
      EXPECT_EQ(report.json.at("bitlocker"), state.history);
      EXPECT_EQ(record.contains("bitlockerError"), state.error.has_value());
      if (state.error) {
        EXPECT_EQ(record.at("bitlockerError"), *state.error);
      }
    }
  }
}

TEST(BitLocker, SuspendedRightBeforeTheFlashTool) {
  for (const std::u16string tail : {u"", u"/NOREBOOT"}) {
    SCOPED_TRACE(ToUtf8(tail));
    RunFixture fixture(Machine({{"protection", "on"}}));
    const sim::RunReport report = fixture.Run(NotebookPackage(), tail);
    EXPECT_EQ(report.resultCode, tail.empty() ? RETURN_END_SUCCESS : RETURN_END_NOREBOOT);
    EXPECT_EQ(report.json.at("finalState").at("rebootCount"), 1);
    // After every preparation, nothing between it and the tool.
    const auto at = std::find(report.log.begin(), report.log.end(), kSuspended);
    ASSERT_NE(at, report.log.end());
    ASSERT_NE(at + 1, report.log.end());
    EXPECT_TRUE((at + 1)->starts_with("Bios command : ")) << *(at + 1);
    EXPECT_TRUE(LogInOrder(report, {"Success to Block power button 4s override", kSuspended}));
  }
}

TEST(BitLocker, CancelAtTheQuestionEndsAsACancelledRun) {
  RunFixture fixture(Machine({{"protection", "on"}, {"suspendFails", true}}));
  fixture.machine().messageBoxes.Script({1, 2});  // the confirmation, then the question
  const sim::RunReport report = fixture.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_FAIL_USER_CANCEL);
  EXPECT_TRUE(AskedToGoOn(report));
  EXPECT_EQ(LastStep(report), "Success to UnBlock power button 4s override");
  EXPECT_TRUE(LogInOrder(report, {"BitLocker stays on : the user cancelled",
                                  "Success to UnBlock power button 4s override"}));
  EXPECT_TRUE(report.json.at("processes").empty());
  const json& finalState = report.json.at("finalState");
  EXPECT_FALSE(finalState.at("powerButtonOverrideBlocked").get<bool>());
  EXPECT_TRUE(finalState.at("keyboardControllerInputEnabled").get<bool>());
  EXPECT_EQ(report.json.at("history").back().at("bitlocker"), "not-suspended");
}

TEST(BitLocker, NothingIsLeftSuspendedWithoutAFlash) {
  {
    SCOPED_TRACE("refused at the model check: nothing read, nothing suspended");
    RunFixture fixture(Machine({{"protection", "on"}}));
    PackagePlan package = NotebookPackage();
    package.members.back().content = PhoenixImage("P05ABC", "2.2", "QZ100", "ABC");
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_MODEL);
    EXPECT_TRUE(BitLockerLines(report).empty());
    EXPECT_FALSE(report.json.at("finalState").at("bitlockerSuspended").get<bool>());
    EXPECT_EQ(report.json.at("history").back().at("bitlocker"), "not-checked");
  }
  {
    SCOPED_TRACE("the flash tool cannot start after the suspension: protection resumed");
    RunFixture fixture(Machine({{"protection", "on"}}));
    PackagePlan package = NotebookPackage();
    std::erase_if(package.members, [](const PackageMember& m) { return m.name == "QFlash64.exe"; });
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
    EXPECT_EQ(BitLockerLines(report),
              (std::vector<std::string>{kSuspended, "Success to Resume BitLocker"}));
    EXPECT_FALSE(report.json.at("finalState").at("bitlockerSuspended").get<bool>());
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
