// Whole runs of the program on simulated machines: start-up, the update run and its report.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "package/package_options.h"
#include "platform/classification.h"
#include "run_fixture.h"
#include "support/result_code.h"
#include "support/text.h"

namespace tarvolin::fixture {
namespace {

using nlohmann::json;

// The patch follows JSON merge rules: nested objects are merged member by member, an array
// replaces the old one whole, and a null removes the member. So {"smbios", {{"enclosureType", 3}}}
// changes the enclosure and keeps the rest of the notebook's SMBIOS data. A test that needs a real
// null in the machine has to assign it directly.
json Patched(json patch) {
  json machine = NotebookMachine();
  machine.merge_patch(patch);
  return machine;
}

// Returns a reference into the report, so the report must outlive its use. at() throws when the
// member is missing, which fails the test instead of reading nothing.
const json& State(const sim::RunReport& report) {
  return report.json.at("finalState");
}

// What every run must leave behind, whatever its result.
void ExpectNothingLeftLocked(const sim::RunReport& report) {
  // The power button's override is not among these checks: a run that fails after a tool has run
  // can end without giving it back. Tests that expect it back check powerButtonOverrideBlocked
  // themselves.
  EXPECT_TRUE(State(report).at("mouseDevicesEnabled").get<bool>());
  EXPECT_TRUE(State(report).at("keyboardControllerInputEnabled").get<bool>());
  EXPECT_FALSE(State(report).at("driverServiceInstalled").get<bool>());
}

// Keeps the order in which the boxes were shown, so comparing the whole list also proves that no
// other box appeared.
std::vector<std::string> Captions(const sim::RunReport& report) {
  std::vector<std::string> captions;
  for (const json& message : report.json.at("messages")) captions.push_back(message.at("caption"));
  return captions;
}

// For lines whose remainder varies or is of no interest, such as "Part number : " with any value
// after it.
bool LogHasPrefix(const sim::RunReport& report, std::string_view prefix) {
  return std::any_of(report.log.begin(), report.log.end(),
                     [prefix](const std::string& line) { return line.starts_with(prefix); });
}

TEST(UpdateRun, TypicalPhoenixEfiNotebookRunsToPowerOff) {
  RunFixture fixture(NotebookMachine());
  const sim::RunReport report = fixture.Run(NotebookPackage());

  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_TRUE(
      LogInOrder(report, {
                             "",
                             "",
                             "Start to Init Application. 2026-12-18 10:30:00",
                             "Success to Get Language ID : 409",
                             "Success to Check Already Execute",
                             "Success to Create Thread",
                             "Success to Check Admin Account",
                             "Success to Check Disk Free Space",
                             "Command line string : ",
                             "Command line parameter : 00000000",
                             "Success to Extract Files & Get BIOS Option",
                             "Enabled option in Packer : 0",
                             "Additional BIOS update option in Packer : ",
                             "Part number : XYZ",
                             "Success to Get System Information",
                             "Start to Init driver",
                             "Success to Install I/O Driver",
                             "Success to Check MICOM Chip Vendor",
                             "Success to Check System Power",
                             "Success to Notify to User",
                             "Success to Create Status Dialog Thread",
                             "Success to Get New BIOS File Information",
                             "Success to Check BIOS Version",
                             "Success to Block power button 4s override",
                             "Bios command : QFlash64 /n /s /sa /ips /exit /file P05XYZ.cap ",
                             "Success to Update BIOS",
                             "Success to UnBlock power button 4s override",
                             "Success to send SMSC MICOM reload command",
                             "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS",
                         }));
  EXPECT_EQ(LastStep(report), "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS");
  EXPECT_FALSE(LogHas(report, "Success to Get Part number in F segment"));

  ASSERT_EQ(report.json.at("messages").size(), 2u);
  EXPECT_EQ(report.json["messages"][0]["caption"], "Warning");
  EXPECT_EQ(report.json["messages"][0]["style"], 0x41);
  EXPECT_TRUE(report.json["messages"][0]["text"].get<std::string>().starts_with(
      " - This program updates the Flash ROM of the BIOS and the MICOM.\n\n - During update"));
  EXPECT_EQ(report.json["messages"][1]["caption"], "Update Complete");
  EXPECT_EQ(report.json["messages"][1]["text"],
            "The program will turn the system off, and then turn it on again in a few seconds.");
  EXPECT_EQ(report.json["messages"][1]["style"], 0x40);

  const std::string work = ToUtf8(fixture.WorkFolder());
  ASSERT_EQ(report.json.at("processes").size(), 1u);
  EXPECT_EQ(report.json["processes"][0]["file"], work + "QFlash64.exe");
  EXPECT_EQ(report.json["processes"][0]["commandLine"],
            "QFlash64 /n /s /sa /ips /exit /file P05XYZ.cap ");
  EXPECT_EQ(report.json["processes"][0]["currentDirectory"].get<std::string>().rfind(
                work.substr(0, work.size() - 1), 0),
            0u);
  EXPECT_EQ(report.json["processes"][0]["creationFlags"], 0x04000000);
  EXPECT_EQ(report.endAction, "poweroff");

  const json& window = report.json.at("statusWindow");
  EXPECT_TRUE(window.at("everShown").get<bool>());
  EXPECT_EQ(window["texts"]["18"], ": P04XYZ");
  EXPECT_EQ(window["texts"]["19"], ": P05XYZ");
  EXPECT_EQ(window["hiddenItems"], json::array({1009, 1015}));
  EXPECT_EQ(window["checkedItems"], json::array({1008, 1011}));
  EXPECT_EQ(window["logo"], 138);
  EXPECT_EQ(report.json.at("workFolderFiles"), json::array({"DebugAppLog.txt"}));
  ExpectNothingLeftLocked(report);
  EXPECT_FALSE(State(report).at("powerButtonOverrideBlocked").get<bool>());
}

// The final state cannot show when something was locked, so this test reads the machine's recorded
// events. The window must appear with the input already locked and its items already set, and the
// input must be free before the window goes and the result is shown.
TEST(UpdateRun, InputIsLockedBeforeTheWindowAndUnlockedBeforeTheResult) {
  RunFixture fixture(NotebookMachine());
  fixture.Run(NotebookPackage());
  const auto& events = fixture.machine().recorder.events;
  // A missing event gives events.size(), which is beyond each real index. An event that should
  // come first but never happened therefore fails its EXPECT_LT below, without a check of its own.
  const auto find = [&events](std::string_view prefix, std::size_t from = 0) {
    for (std::size_t index = from; index < events.size(); ++index) {
      if (events[index].starts_with(prefix)) return index;
    }
    return events.size();
  };
  const std::size_t micomHidden = find("status.show-item 1009 0");
  const std::size_t mouseOff = find("device.state");
  const std::size_t shown = find("status.window show");
  const std::size_t hidden = find("status.window hide");
  // The same prefix covers switching off and switching on, so the second match is taken as the
  // mice coming back. This relies on one such event for each direction; a machine that records
  // more would need a narrower prefix.
  const std::size_t mouseOn = find("device.state", mouseOff + 1);
  const std::size_t quit = find("status.quit 00000001");
  // quit stands on the right of its comparison, where a missing event would pass as a large index,
  // so its presence has to be asserted first.
  ASSERT_LT(quit, events.size());
  EXPECT_LT(micomHidden, shown);
  EXPECT_LT(mouseOff, shown);
  EXPECT_LT(shown, hidden);
  EXPECT_LT(mouseOn, hidden);
  EXPECT_LT(hidden, quit);
}

// The options act apart from each other. Unattended drops the boxes but keeps the window; silent
// hides the window, adds /p to the tool's arguments and changes the creation flags, but still asks
// and reports. The third case joins them with no-reboot. The tails also mix "/" with "-" and
// capitals with small letters, and all of them are accepted.
TEST(UpdateRun, UnattendedSilentAndNoReboot) {
  struct Case {
    const char* name;
    std::u16string tail;
    ResultCode code;
    std::vector<std::string> captions;
    bool windowShown;
    std::uint32_t creationFlags;
    std::string commandLine;
    std::string endAction;
  } const cases[] = {
      {"unattended",
       u"/UNATTENDED",
       RETURN_END_SUCCESS,
       {},
       true,
       0x04000000,
       "QFlash64 /n /s /sa /ips /exit /file P05XYZ.cap ",
       "poweroff"},
      {"silent",
       u"-silent",
       RETURN_END_SUCCESS,
       {"Warning", "Update Complete"},
       false,
       0x0C000000,
       "QFlash64 /p /n /s /sa /ips /exit /file P05XYZ.cap ",
       "poweroff"},
      {"unattended silent no reboot",
       u"-unattended /silent -NOREBOOT",
       RETURN_END_NOREBOOT,
       {},
       false,
       0x0C000000,
       "QFlash64 /p /n /s /sa /ips /exit /file P05XYZ.cap ",
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(NotebookMachine());
    const sim::RunReport report = fixture.Run(NotebookPackage(), c.tail);
    EXPECT_EQ(report.resultCode, c.code);
    EXPECT_EQ(Captions(report), c.captions);
    // The confirmation box leaves a log line that begins with its caption. When boxes are dropped
    // that line is missing too, yet the step is still logged as done, as the next check shows.
    EXPECT_EQ(LogHasPrefix(report, "Warning "), !c.captions.empty());
    EXPECT_TRUE(LogHas(report, "Success to Notify to User"));
    EXPECT_TRUE(LogHas(report, "Success to Create Status Dialog Thread"));
    EXPECT_EQ(report.json["statusWindow"]["everShown"].get<bool>(), c.windowShown);
    // The window's items are still set when it stays hidden.
    EXPECT_EQ(report.json["statusWindow"]["texts"]["19"], ": P05XYZ");
    ASSERT_EQ(report.json["processes"].size(), 1u);
    // Silent runs have 0x08000000 set on top of the usual 0x04000000, which gives 0x0C000000.
    EXPECT_EQ(report.json["processes"][0]["creationFlags"], c.creationFlags);
    EXPECT_EQ(report.json["processes"][0]["commandLine"], c.commandLine);
    EXPECT_EQ(report.endAction, c.endAction);
    ExpectNothingLeftLocked(report);
  }
}

// No-reboot must not skip the clean-up: the override is given back first, and then the run ends.
// What it does skip is the MICOM reload command and the closing "Update Complete" box, so the
// confirmation is the one caption left.
TEST(UpdateRun, NoRebootEndsAfterTheOverrideIsUnblocked) {
  RunFixture fixture(NotebookMachine());
  const sim::RunReport report = fixture.Run(NotebookPackage(), u"/NOREBOOT");
  EXPECT_EQ(report.resultCode, RETURN_END_NOREBOOT);
  EXPECT_TRUE(LogInOrder(report, {"Success to UnBlock power button 4s override",
                                  "RETURN_END_NOREBOOT in AMI/Phoenix NP/AIO/DT BIOS"}));
  EXPECT_FALSE(LogHas(report, "Success to send SMSC MICOM reload command"));
  EXPECT_EQ(Captions(report), std::vector<std::string>{"Warning"});
}

// A desktop flashed directly ends by its own line, and /NOREBOOT still goes first.
TEST(UpdateRun, DesktopDirectEnding) {
  const struct {
    std::u16string tail;
    ResultCode code;
    std::string line;
    std::string endAction;
  } cases[] = {
      {u"", RETURN_END_SUCCESS, "RETURN_END_SUCCESS in AMI/Phoenix DT BIOS", "restart"},
      {u"/NOREBOOT", RETURN_END_NOREBOOT, "RETURN_END_NOREBOOT in AMI/Phoenix NP/AIO/DT BIOS",
       "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.tail));
    RunFixture fixture(Patched({{"smbios", {{"enclosureType", 3}}}}));
    const sim::RunReport report = fixture.Run(NotebookPackage(), c.tail);
    EXPECT_EQ(report.resultCode, c.code) << report.resultName;
    ASSERT_FALSE(report.log.empty());
    EXPECT_EQ(LastStep(report), c.line);
    EXPECT_EQ(report.json["processes"].size(), 1u);
    EXPECT_EQ(report.endAction, c.endAction);
    ExpectNothingLeftLocked(report);
  }
}

TEST(UpdateRun, AuthorizationFileForAPackageWithoutPasswordIsRefusedLate) {
  RunFixture fixture(NotebookMachine());
  const sim::RunReport report = fixture.Run(NotebookPackage(), u"/AUTH=C:\\auth.xml");
  EXPECT_EQ(report.resultCode, RETURN_FAIL_INVALID_OPTION);
  EXPECT_TRUE(LogInOrder(
      report, {"Success to Extract Files & Get BIOS Option", "Success to Get System Information",
               "Success to Check MICOM Chip Vendor"}));
  EXPECT_EQ(LastStep(report), "Success to Check MICOM Chip Vendor");
  EXPECT_EQ(Captions(report), std::vector<std::string>{"Fail : Invalid Option"});
  ExpectNothingLeftLocked(report);
}

TEST(UpdateRun, PasswordPackageEndsAtTheBiosBufferAddress) {
  PackagePlan package = NotebookPackage();
  package.optionBits = OPTION_BIOS_PASSWORD;
  RunFixture fixture(NotebookMachine());
  const sim::RunReport report = fixture.Run(package, u"/AUTH=C:\\auth.xml");
  EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
  EXPECT_EQ(LastStep(report), "Fail to call QABI 7C(GetBiosBufferAddress)");
  EXPECT_FALSE(LogHas(report, "Success to Check System Power"));
  EXPECT_EQ(Captions(report), std::vector<std::string>{"Fail : Default error"});
  ExpectNothingLeftLocked(report);
}

// This image breaks both version rules: 03 is older than the system's 04, and ABC is not XYZ.
// OPTION_FORCE lets it through, and the check is still logged as a success. The window shows both
// versions as they are, so the step back stays visible.
TEST(UpdateRun, ForceFlashesAnOlderImageOfAnotherModel) {
  PackagePlan package =
      NotebookPackage("P03ABC.cap", PhoenixImage("P03ABC", "2.2", "QZ100", "ABC"));
  package.optionBits = OPTION_FORCE;
  RunFixture fixture(NotebookMachine());
  const sim::RunReport report = fixture.Run(package);
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_TRUE(LogHas(report, "Enabled option in Packer : 1"));
  EXPECT_TRUE(LogHas(report, "Success to Check BIOS Version"));
  EXPECT_EQ(report.json["statusWindow"]["texts"]["18"], ": P04XYZ");
  EXPECT_EQ(report.json["statusWindow"]["texts"]["19"], ": P03ABC");
  ASSERT_EQ(report.json["processes"].size(), 1u);
}

// Without SMBIOS the BIOS kind is unknown and no tool flashes it: the run fails, it does not
// report an update that never happened.
TEST(UpdateRun, NoFlashToolForTheBiosKindIsAFailedLaunch) {
  PackagePlan package = NotebookPackage();
  package.optionBits = OPTION_FORCE;
  json machine = NotebookMachine();
  // Assigned directly because Patched would take the null as an order to remove the member. Force
  // is needed as well: with no system version the production rule would end the run before a tool
  // is looked for.
  machine["smbios"] = nullptr;
  RunFixture fixture(machine);
  const sim::RunReport report = fixture.Run(package);
  EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT) << report.resultName;
  EXPECT_TRUE(report.json["processes"].empty());
  // The number tells this case from a tool whose file is missing, which is logged with 2 in the
  // table of failures below.
  EXPECT_TRUE(LogHas(report, "Vendor update process fail 32"));
  EXPECT_FALSE(LogHas(report, "Success to Update BIOS"));
  EXPECT_EQ(Captions(report), (std::vector<std::string>{"Warning", "Fail : Default error"}));
}

// One row of the failure table. machinePatch is merged into the notebook and changePackage edits a
// fresh NotebookPackage, so a row states just its difference from the run that succeeds. answer is
// what each message box returns: 1 goes on and 2 cancels.
struct FailureCase {
  const char* name;
  json machinePatch;
  std::function<void(PackagePlan&)> changePackage;
  std::u16string tail;
  int answer;
  ResultCode code;
  std::string lastLogLine;  // empty: not checked
  std::string caption;      // empty: no box after the confirmation
  std::string text;         // empty: not checked
};

TEST(UpdateRun, EachFailureEndsWithItsCodeLogLineAndMessage) {
  const auto removeMember = [](std::string name) {
    return [name](PackagePlan& package) {
      std::erase_if(package.members, [&name](const PackageMember& m) { return m.name == name; });
    };
  };
  const auto keep = [](PackagePlan&) {};
  const FailureCase cases[] = {
      {"not an administrator",
       {{"windows", {{"admin", false}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_ADMIN,
       "Success to Create Thread",
       "Fail : Admin account",
       "Privilege not enough!\r\nYou must be logged in with administrator privilege in order to "
       "update the BIOS."},
      {"12 MB free",
       {{"disk", {{"freeBytes", 12 * 1048576 + 65536}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_DISK_SPACE,
       "Success to Check Admin Account",
       "Fail : Disk Space",
       "Insufficient free disk space.\n\n Remaining free disk space: 12Mbytes\n Required free disk "
       "space: 20Mbytes"},
      {"unknown option", json::object(), keep, u"-silent -foo", 1, RETURN_FAIL_INVALID_OPTION,
       "Command line string : -silent -foo", "Fail : Invalid Option",
       "Invalid Option.\nCheck the option."},
      {"driver files missing", json::object(),
       [](PackagePlan& package) {
         std::erase_if(package.members,
                       [](const PackageMember& m) { return m.name.starts_with("QBIOSIO"); });
       },
       u"", 1, RETURN_FAIL_DEFAULT, "Fail to Install I/O Driver", "Fail : Default error",
       "Application occur some error, please check log file"},
      {"no TEMP, so no work folder",
       {{"windows", {{"temp", nullptr}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "",  // without a work folder no line reaches the disk
       "Fail : Default error",
       ""},
      {"member name leaving the work folder", json::object(),
       [](PackagePlan& package) {
         package.members.push_back({"..\\evil.exe", "x"});
       },
       u"", 1, RETURN_FAIL_DEFAULT, "Unpack error : Failed while extracting one of the files",
       "Fail : Default error", ""},
      {"structures missing after the OEM part number",
       {{"smbios",
         {{"biosVendor", nullptr},
          {"biosVersion", nullptr},
          {"biosReleaseDate", nullptr},
          {"productName", nullptr},
          {"enclosureType", nullptr},
          {"processorManufacturer", nullptr}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Fail to Get System Information",
       "Fail : Default error",
       ""},
      {"no image", json::object(), removeMember("P05XYZ.cap"), u"", 1, RETURN_FAIL_MODEL,
       "There is no BIOS file", "Fail : Model(BIOS Part Number)",
       "The BIOS/MICOM model to be updated is different.\n\nCheck the program.\n\n Current Model "
       "(BIOS Part Number) : QX500(XYZ)\n New Model (BIOS Part Number) : ()"},
      {"on battery",
       {{"power", {{"acLine", 0}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_AC_ADAPTER,
       "Success to Check MICOM Chip Vendor",
       "Fail : Power",
       "AC adapter is not connected.\n\nFor an update, the AC adapter has to be connected."},
      {"weak battery",
       {{"power", {{"batteryPercent", 29}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_BATTERY,
       "",
       "Fail : Power",
       "There is no installed battery or the remaining charge level of the battery is lower than "
       "30%.\n\nCheck your battery."},
      {"on a weak battery",
       {{"power", {{"acLine", 0}, {"batteryPercent", 10}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_AC_AND_BATTERY,
       "",
       "Fail : Power",
       "The AC adapter is not connected and there is no installed battery or the remaing charge of "
       "the battery is lower than 30%. \n\nCheck your adapter and battery."},
      {"user cancels", json::object(), keep, u"", 2, RETURN_FAIL_USER_CANCEL, "", "", ""},
      {"image of another model", json::object(),
       [](PackagePlan& package) {
         package.members.back().content = PhoenixImage("P05ABC", "2.2", "QZ100", "ABC");
       },
       u"", 1, RETURN_FAIL_MODEL, "Success to Get New BIOS File Information",
       "Fail : Model(BIOS Part Number)",
       "The BIOS/MICOM model to be updated is different.\n\nCheck the program.\n\n Current Model "
       "(BIOS Part Number) : QX500(XYZ)\n New Model (BIOS Part Number) : QZ100(ABC)"},
      {"same version", json::object(),
       [](PackagePlan& package) { package.members.back().content = PhoenixImage("P04XYZ"); }, u"",
       1, RETURN_FAIL_BIOS_DATE, "Success to Get New BIOS File Information", "Fail : BIOS Date",
       "The system BIOS is a newer version than the update.\n\n The update will be terminated."},
      {"not a production system",
       {{"smbios", {{"biosVersion", "Q04XYZ"}}}},
       keep,
       u"",
       1,
       RETURN_FAIL_NOT_PRODUCTION,
       "Success to Get New BIOS File Information",
       "Fail : BIOS version error",
       "This is not a production system or BIOS file"},
      {"MICOM updater missing", json::object(),
       [](PackagePlan& package) {
         package.micomVendor = MICOM_VENDOR_ENE_KB9010;
         package.members.back().content = PhoenixImage("P05XYZ", "2.1.0.100");
         std::erase_if(package.members,
                       [](const PackageMember& m) { return m.name == "MicoUpd_E.exe"; });
       },
       // No tool ran, so the power button's override is given back.
       u"", 1, RETURN_FAIL_DEFAULT, "Success to UnBlock power button 4s override",
       "Fail : Default error", ""},
      {"flash tool missing after the MICOM updater ran", json::object(),
       [](PackagePlan& package) {
         package.micomVendor = MICOM_VENDOR_ENE_KB9010;
         package.members.back().content = PhoenixImage("P05XYZ", "2.1.0.100");
         std::erase_if(package.members,
                       [](const PackageMember& m) { return m.name == "WinFlash.exe"; });
       },
       // A tool ran: the controllers are left as the flash left them.
       u"", 1, RETURN_FAIL_DEFAULT, "Vendor update process fail 2", "Fail : Default error", ""},
      {"flash tool missing", json::object(), removeMember("QFlash64.exe"), u"", 1,
       RETURN_FAIL_DEFAULT, "Success to UnBlock power button 4s override", "Fail : Default error",
       ""},
      {"Auto On not set",
       {{"autoOn", false}},
       keep,
       u"",
       1,
       RETURN_FAIL_AUTO_ON,
       "RETURN_FAIL_AUTO_ON in Phoenix NP/AIO BIOS",
       "Fail : Set Auto On",
       "Auto On setting failed."},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(Patched(c.machinePatch));
    fixture.machine().messageBoxes.SetDefaultAnswer(c.answer);
    PackagePlan package = NotebookPackage();
    c.changePackage(package);
    const sim::RunReport report = fixture.Run(package, c.tail);
    EXPECT_EQ(report.resultCode, c.code) << report.resultName;
    if (!c.lastLogLine.empty()) {
      ASSERT_FALSE(report.log.empty());
      EXPECT_EQ(LastStep(report), c.lastLogLine);
    }
    const json& messages = report.json.at("messages");
    if (c.caption.empty()) {
      EXPECT_TRUE(messages.empty() || messages.back()["caption"] == "Warning") << messages.dump();
    } else {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back()["caption"], c.caption);
      EXPECT_EQ(messages.back()["style"], 0x10);
      if (!c.text.empty()) {
        EXPECT_EQ(messages.back()["text"], c.text);
      }
    }
    EXPECT_EQ(report.endAction, c.code == RETURN_FAIL_AUTO_ON ? "poweroff" : "none");
    const bool noWorkFolder = std::string_view(c.name) == "no TEMP, so no work folder";
    EXPECT_EQ(report.json.at("workFolderFiles"),
              noWorkFolder ? json::array() : json::array({"DebugAppLog.txt"}));
    ExpectNothingLeftLocked(report);
  }
}

// Started by double-click, the program's own folder is the current one.
TEST(UpdateRun, WithoutAWorkFolderTheReportDeletesNothing) {
  // The startup folder is the one that holds the downloaded program. A clean-up that took an empty
  // work folder path as relative would work on this folder, and the planted document would be the
  // first loss.
  RunFixture fixture(Patched(
      {{"windows", {{"temp", nullptr}, {"startupDirectory", "C:\\Users\\user\\Downloads"}}}}));
  sim::SimFileSystem& files = fixture.machine().files;
  files.PlantFile(u"C:\\Users\\user\\Downloads\\thesis.doc", "years of work");
  const sim::RunReport report = fixture.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
  EXPECT_EQ(files.ReadFile(u"C:\\Users\\user\\Downloads\\thesis.doc"), "years of work");
  // The program's own file has to survive as well.
  EXPECT_TRUE(files.ReadFile(files.GetModuleFileName()).has_value());
}

TEST(UpdateRun, MicomDecision) {
  struct Case {
    const char* name;
    json machinePatch;
    std::string coreVersion;
    bool micomRuns;
  } const cases[] = {
      {"Phoenix EFI core 2.1", json::object(), "2.1.0.100", true},
      {"Phoenix EFI core 2.2", json::object(), "2.2.0.312", false},
      {"AMI with an Intel processor",
       {{"smbios", {{"biosVendor", "American Megatrends Inc."}}}},
       "2.1.0.100",
       false},
      {"AMI with an AMD processor",
       {{"smbios",
         {{"biosVendor", "American Megatrends Inc."}, {"processorManufacturer", "AuthenticAMD"}}}},
       "2.2.0.312",
       true},
      {"desktop", {{"smbios", {{"enclosureType", 3}}}}, "2.1.0.100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackagePlan package = NotebookPackage("P05XYZ.cap", PhoenixImage("P05XYZ", c.coreVersion));
    package.micomVendor = MICOM_VENDOR_ENE_KB9010;
    RunFixture fixture(Patched(c.machinePatch));
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS) << report.resultName;
    std::vector<std::string> started;
    // Collects the command lines in starting order.
    for (const json& process : report.json["processes"]) started.push_back(process["commandLine"]);
    // front() below needs at least one process; the BIOS tool alone already provides it.
    ASSERT_FALSE(started.empty());
    // The MICOM updater goes before the BIOS tool, so looking at the first process is enough to
    // know whether it ran.
    EXPECT_EQ(started.front() == "MicoUpd_E P05XYZ.cap", c.micomRuns) << started.front();
    EXPECT_EQ(LogHas(report, "Success to Update MICOM"), c.micomRuns);
    const json& window = report.json["statusWindow"];
    // The window has to agree with the decision: items 1009 and 1015 are hidden exactly when no
    // MICOM update runs, and 1009 is checked when one does.
    EXPECT_EQ(window["hiddenItems"] == json::array({1009, 1015}), !c.micomRuns);
    const json& checked = window["checkedItems"];
    EXPECT_EQ(std::find(checked.begin(), checked.end(), 1009) != checked.end(), c.micomRuns);
  }
}

TEST(UpdateRun, FlashCommandLinesByBiosKind) {
  struct Case {
    const char* name;
    json machinePatch;
    UpdateMethod method;
    OptionBits options;
    std::u16string extra;
    std::string coreVersion;
    std::string tool;
    std::string commandLine;
    std::string endAction;
    int logo;
  } const cases[] = {
      {"AMI EFI laptop, capsule",
       {{"smbios", {{"biosVendor", "American Megatrends Inc."}}}},
       METHOD_CAPSULE,
       0,
       u"",
       "2.2",
       "afuwinx64.exe",
       "afuwinx64 P05XYZ.cap /p /b /n /e /r /q /capsule ",
       "restart",
       141},
      {"AMI EFI desktop, capsule, forced",
       {{"smbios", {{"biosVendor", "American Megatrends Inc."}, {"enclosureType", 3}}}},
       METHOD_CAPSULE,
       OPTION_FORCE,
       u"",
       "2.2",
       "afuwinx64.exe",
       "afuwinx64 P05XYZ.cap /p /b /n /r /x /q /capsule ",
       "restart",
       141},
      {"AMI EFI laptop, 32-bit, direct",
       {{"smbios", {{"biosVendor", "American Megatrends Inc."}}}, {"windows", {{"wow64", false}}}},
       METHOD_DIRECT,
       0,
       u"/v",
       "2.2",
       "afuwin.exe",
       "afuwin P05XYZ.cap /p /b /n /e /r /v",
       "poweroff",
       141},
      {"Phoenix EFI core 2.1", json::object(), METHOD_DIRECT, 0, u"", "2.1", "WinFlash.exe",
       "WinFlash P05XYZ.cap /console /bbl /cvar /sa ", "poweroff", 138},
      {"legacy Phoenix",
       {{"physicalMemory", {{{"address", "0xF8000"}, {"ascii", "Phoenix SecureCore(tm)"}}}}},
       METHOD_DIRECT,
       0,
       u"",
       "2.2",
       "QWinFlash.exe",
       "QWinFlash P05XYZ.cap /P /bbl ",
       "poweroff",
       138},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackagePlan package = NotebookPackage("P05XYZ.cap", PhoenixImage("P05XYZ", c.coreVersion));
    package.updateMethod = c.method;
    package.optionBits = c.options;
    package.extraFlashArgs = c.extra;
    RunFixture fixture(Patched(c.machinePatch));
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS) << report.resultName;
    ASSERT_EQ(report.json["processes"].size(), 1u);
    EXPECT_EQ(report.json["processes"][0]["file"], ToUtf8(fixture.WorkFolder()) + c.tool);
    EXPECT_EQ(report.json["processes"][0]["commandLine"], c.commandLine);
    EXPECT_TRUE(LogHas(report, "Bios command : " + c.commandLine));
    EXPECT_EQ(report.endAction, c.endAction);
    EXPECT_EQ(report.json["statusWindow"]["logo"], c.logo);
    ExpectNothingLeftLocked(report);
  }
}

// Nothing in SMBIOS tells this BIOS apart; the text at 0xF8000 does. Reading physical memory takes
// the I/O driver, so the vendor line has to come after the driver's installation. For this kind
// the power button's override is left alone, and neither its blocking nor its unblocking may be
// logged.
TEST(UpdateRun, LegacyPhoenixIsRecognisedInMemoryAndKeepsTheOverride) {
  RunFixture fixture(Patched(
      {{"physicalMemory", {{{"address", "0xF8000"}, {"ascii", "Phoenix SecureCore(tm)"}}}}}));
  const sim::RunReport report = fixture.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_TRUE(LogInOrder(report, {"Success to Install I/O Driver", "BIOS vendor : Phoenix Benton2",
                                  "Success to Check BIOS Version", "Success to Update BIOS",
                                  "Success to send SMSC MICOM reload command"}));
  EXPECT_FALSE(LogHas(report, "Success to Block power button 4s override"));
  EXPECT_FALSE(LogHas(report, "Success to UnBlock power button 4s override"));
}

// A file with the tool's name lies in the folder the program was started from. wow64 is false so
// that afuwin.exe is the tool wanted. With the tool packaged, the copy in the work folder must
// run; without it the run has to fail instead of falling back to the planted file.
TEST(UpdateRun, PlantedToolBesideTheProgramIsNeverStarted) {
  json machine = Patched(
      {{"smbios", {{"biosVendor", "American Megatrends Inc."}}}, {"windows", {{"wow64", false}}}});
  for (bool packaged : {false, true}) {
    SCOPED_TRACE(packaged ? "tool in the package" : "tool only beside the program");
    RunFixture fixture(machine);
    fixture.machine().files.PlantFile(u"C:\\Users\\user\\Downloads\\afuwin.exe", "planted");
    PackagePlan package = NotebookPackage();
    if (!packaged) {
      std::erase_if(package.members, [](const PackageMember& m) { return m.name == "afuwin.exe"; });
    }
    const sim::RunReport report = fixture.Run(package);
    // With no process started this loop checks nothing, so the count after it is what proves the
    // second case.
    for (const json& process : report.json["processes"]) {
      EXPECT_EQ(process["file"], ToUtf8(fixture.WorkFolder()) + "afuwin.exe");
    }
    EXPECT_EQ(report.json["processes"].size(), packaged ? 1u : 0u);
    EXPECT_EQ(report.resultCode, packaged ? RETURN_END_SUCCESS : RETURN_FAIL_DEFAULT);
    ExpectNothingLeftLocked(report);
  }
}

// Enclosure type 10 is flashed, but the steps tied to a known notebook, all-in-one or desktop are
// left out: no input lock, no MICOM reload and no end action. The override is still blocked and
// given back around the flash, and the user still gets the closing box.
TEST(UpdateRun, SystemKindTenFlashesWithoutLockOrEndAction) {
  RunFixture fixture(Patched({{"smbios", {{"enclosureType", 10}}}}));
  const sim::RunReport report = fixture.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_TRUE(LogInOrder(
      report, {"Success to Install I/O Driver", "Success to Block power button 4s override",
               "Success to Update BIOS", "Success to UnBlock power button 4s override",
               "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO/DT BIOS"}));
  EXPECT_FALSE(LogHas(report, "Success to send SMSC MICOM reload command"));
  EXPECT_EQ(Captions(report), (std::vector<std::string>{"Warning", "Update Complete"}));
  EXPECT_EQ(report.endAction, "none");
  const auto& events = fixture.machine().recorder.events;
  // The mice are enabled at the end in either case, so the final state cannot tell whether they
  // were ever switched off. The events can.
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const std::string& event) {
    return event.starts_with("device.state");
  }));
  ExpectNothingLeftLocked(report);
}

// The same mismatch, ABC against XYZ, is worded by system kind. Enclosures 9 and 13 show the
// product name with the part number in brackets, 3 shows the brackets alone, and 10 shows no box
// although the result code is the same.
TEST(UpdateRun, ModelMessageArgumentsBySystemKind) {
  struct Case {
    int enclosure;
    std::string current;  // empty: no box at all
  } const cases[] = {{9, "QX500(XYZ)"}, {13, "QX500(XYZ)"}, {3, "(XYZ)"}, {10, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enclosure);
    PackagePlan package =
        NotebookPackage("P05ABC.cap", PhoenixImage("P05ABC", "2.2", "QZ100", "ABC"));
    package.updateMethod = METHOD_CAPSULE;
    RunFixture fixture(Patched({{"smbios", {{"enclosureType", c.enclosure}}}}));
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_MODEL);
    if (c.current.empty()) {
      // The confirmation was shown, so the run did get as far as asking; what is missing is the
      // failure box.
      EXPECT_EQ(Captions(report), std::vector<std::string>{"Warning"});
      continue;
    }
    // The new model follows the same pattern as the current one, so a desktop leaves out QZ100
    // too.
    const std::string newModel = c.enclosure == 3 ? "(ABC)" : "QZ100(ABC)";
    ASSERT_EQ(report.json["messages"].size(), 2u);
    EXPECT_EQ(report.json["messages"][1]["text"],
              "The BIOS/MICOM model to be updated is different.\n\nCheck the program.\n\n Current "
              "Model (BIOS Part Number) : " +
                  c.current + "\n New Model (BIOS Part Number) : " + newModel);
  }
}

// The language 0x0C07 is logged as 407: the low byte stays and the sublanguage is replaced. The
// flash tool is taken out so that the run shows two boxes, the confirmation in the user's language
// and the default error, whose caption stays English.
TEST(UpdateRun, MessagesFollowTheLanguageExceptTheFixedEnglishOnes) {
  RunFixture fixture(Patched({{"windows", {{"uiLanguage", "0x0C07"}}}}));
  PackagePlan package = NotebookPackage();
  std::erase_if(package.members, [](const PackageMember& m) { return m.name == "QFlash64.exe"; });
  const sim::RunReport report = fixture.Run(package);
  EXPECT_TRUE(LogHas(report, "Success to Get Language ID : 407"));
  const std::vector<std::string> captions = Captions(report);
  ASSERT_EQ(captions.size(), 2u);
  // The translated caption is not spelled out: it is enough that there is one and that it is not
  // the English text, so a change of wording does not break this test.
  EXPECT_FALSE(captions[0].empty());
  EXPECT_NE(captions[0], "Warning");
  EXPECT_EQ(captions[1], "Fail : Default error");
}

TEST(UpdateRun, StagedMethodsRestartWithoutTheDriver) {
  struct Case {
    UpdateMethod method;
    std::u16string tail;
    ResultCode code;
    std::string lastLine;
    std::string endAction;
  } const cases[] = {
      {METHOD_CAPSULE, u"", RETURN_END_SUCCESS, "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO/DT BIOS",
       "restart"},
      {METHOD_EMMC_FOTA, u"", RETURN_END_SUCCESS,
       "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO/DT BIOS", "restart"},
      {METHOD_CAPSULE, u"/NOREBOOT", RETURN_END_NOREBOOT,
       "RETURN_END_NOREBOOT in AMI/Phoenix NP/AIO/DT BIOS", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastLine + " method " + std::to_string(ToNumber(c.method)));
    PackagePlan package = NotebookPackage();
    package.updateMethod = c.method;
    RunFixture fixture(
        Patched({{"smbios", {{"biosVendor", "American Megatrends Inc."}, {"enclosureType", 13}}}}));
    const sim::RunReport report = fixture.Run(package, c.tail);
    EXPECT_EQ(report.resultCode, c.code);
    EXPECT_EQ(LastStep(report), c.lastLine);
    EXPECT_FALSE(LogHas(report, "Start to Init driver"));
    EXPECT_TRUE(report.json["messages"][0]["text"].get<std::string>().find(
                    "After the system restarts, it will begin to update.") != std::string::npos);
    EXPECT_EQ(report.endAction, c.endAction);
    ExpectNothingLeftLocked(report);
  }
}

// With the OEM strings empty, the notebook looks for the part number in memory behind the text
// DEVEL. At most three characters are taken, so DEVELXYZW gives XYZ, and a zero byte ends the
// number sooner, which gives XY in the second region. Without the marker the number is empty, and
// the step is still logged as a success.
TEST(UpdateRun, PartNumberFromMemoryOnANotebookButNotOnADesktop) {
  struct Memory {
    json region;
    std::string line;
  } const memories[] = {
      {{{"address", "0xF4000"}, {"ascii", "DEVELXYZW"}}, "Part number : XYZ"},
      {{{"address", "0xFFFF0"}, {"hex", "44 45 56 45 4C 58 59 00 5A"}}, "Part number : XY"},
      {{{"address", "0xF4000"}, {"ascii", "DEVIL"}}, "Part number : "},
  };
  for (const Memory& memory : memories) {
    SCOPED_TRACE("notebook reads the F segment: " + memory.line);
    // The empty array replaces the notebook's OEM strings completely, which is what sends the run
    // to memory.
    RunFixture fixture(Patched(
        {{"smbios", {{"oemStrings", json::array()}}}, {"physicalMemory", {memory.region}}}));
    PackagePlan package = NotebookPackage("P05XYZ.cap", QvlFidImage("05HX", "XYZ"));
    // The result code is left unchecked, because these rows are about the reading and its log
    // lines, not about whether the image fits.
    const sim::RunReport report = fixture.Run(package);
    EXPECT_TRUE(LogInOrder(report, {"Success to Install I/O Driver", memory.line,
                                    "Success to Get Part number in F segment"}));
  }
  {
    // Memory holds the right number here, and 04HX to 05HX would be a valid step up. If the
    // desktop did read memory, the run would go on; it fails on the model because its part number
    // stays empty, and the general rule refuses an empty one.
    SCOPED_TRACE("desktop has no driver to read with");
    RunFixture fixture(
        Patched({{"smbios",
                  {{"oemStrings", json::array()},
                   {"biosVendor", "American Megatrends Inc."},
                   {"biosVersion", "04HX"},
                   {"enclosureType", 3}}},
                 {"physicalMemory", {{{"address", "0xF4000"}, {"ascii", "DEVELXYZ"}}}}}));
    const sim::RunReport report =
        fixture.Run(NotebookPackage("P05XYZ.cap", QvlFidImage("05HX", "XYZ")));
    EXPECT_EQ(report.resultCode, RETURN_FAIL_MODEL);
    EXPECT_FALSE(LogHas(report, "Start to Init driver"));
    // Not even an empty part number is logged, unlike the notebook row without the marker.
    EXPECT_FALSE(LogHasPrefix(report, "Part number : "));
    EXPECT_FALSE(LogHas(report, "Success to Get Part number in F segment"));
    ASSERT_FALSE(report.json["messages"].empty());
    EXPECT_EQ(report.json["messages"].back()["text"],
              "The BIOS/MICOM model to be updated is different.\n\nCheck the program.\n\n Current "
              "Model (BIOS Part Number) : ()\n New Model (BIOS Part Number) : (XYZ)");
    EXPECT_EQ(report.endAction, "none");
  }
}

// The machine's controllers stop answering once a flash tool has run: every port then reads FFh,
// a busy keyboard controller and a mailbox that never clears.
class ControllersDieWithTheFlash : public sys::DriverServices, public sys::Processes {
 public:
  // Keeps a reference, so the machine must outlive this object.
  explicit ControllersDieWithTheFlash(sim::SimMachine& machine) : machine_(machine) {}

  // Starts from the machine's own services and replaces two of them with this object, which
  // therefore has to stay alive while the run uses the result. Both are needed: the process side
  // learns that a tool has run, and the driver side changes what the ports answer.
  sys::System System() {
    sys::System system = machine_.System();
    system.drivers = *this;
    system.processes = *this;
    return system;
  }

  std::unique_ptr<sys::ServiceManager> OpenServiceManager(std::uint32_t& error) override {
    return machine_.hardware.drivers().OpenServiceManager(error);
  }
  // Each device is handed out inside a wrapper that shares the dead_ flag. A failed open stays
  // null with the error set by the machine, so failures to open look the same as without this
  // class.
  std::unique_ptr<sys::Device> OpenDevice(std::u16string_view path, std::uint32_t& error) override {
    auto device = machine_.hardware.drivers().OpenDevice(path, error);
    return device ? std::make_unique<DyingDevice>(std::move(device), dead_) : nullptr;
  }
  // The flag is set after the machine's call has returned, so port reads before the first tool get
  // real answers. It is set whatever the outcome, and it stays set for the rest of the run.
  sys::ProcessOutcome RunAndWait(const sys::ProcessLaunch& launch) override {
    const sys::ProcessOutcome outcome = machine_.processes.RunAndWait(launch);
    *dead_ = true;
    return outcome;
  }
  // Passed on unchanged and without touching the flag: just a tool run through RunAndWait counts
  // as the flash.
  bool ShellExecute(std::u16string_view verb, std::u16string_view file,
                    std::u16string_view parameters, std::u16string_view directory,
                    int showCommand) override {
    return machine_.processes.ShellExecute(verb, file, parameters, directory, showCommand);
  }

 private:
  class DyingDevice : public sys::Device {
   public:
    DyingDevice(std::unique_ptr<sys::Device> inner, std::shared_ptr<bool> dead)
        : inner_(std::move(inner)), dead_(std::move(dead)) {}
    bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
                 std::span<std::uint8_t> output, std::uint32_t& bytesReturned) override {
      constexpr std::uint32_t kReadPort = 0x9C432400;
      if (*dead_ && code == kReadPort && !output.empty()) {
        output[0] = 0xFF;
        bytesReturned = 1;
        return true;
      }
      return inner_->Control(code, input, output, bytesReturned);
    }
    bool ReadGrantees(std::vector<std::u16string>& grantees, std::uint32_t& error) override {
      return inner_->ReadGrantees(grantees, error);
    }

   private:
    std::unique_ptr<sys::Device> inner_;
    std::shared_ptr<bool> dead_;
  };

  sim::SimMachine& machine_;
  std::shared_ptr<bool> dead_ = std::make_shared<bool>(false);
};

// This controller vendor adds a third thing to undo after the flash, leaving the update mode,
// beside the override and the reload command. Each must time out, be logged as failed and let the
// run go on, since the BIOS has been written and the notebook still has to be powered off.
TEST(UpdateRun, ControllersThatStopAnsweringAfterTheFlashDoNotStopTheEnd) {
  PackagePlan package = NotebookPackage();
  package.micomVendor = MICOM_VENDOR_ENE_KB3930;
  RunFixture fixture(NotebookMachine());
  ControllersDieWithTheFlash controllers(fixture.machine());
  // The replaced services have to be in place before Run, which works with the system it is given.
  fixture.UseSystem(controllers.System());
  const sim::RunReport report = fixture.Run(package);

  // The result tells of the flash, which succeeded; the failures after it do not change the code
  // or the end action.
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_EQ(report.endAction, "poweroff");
  EXPECT_TRUE(
      LogInOrder(report, {"Success to enter update mode with ENE 3930", "Success to Update BIOS",
                          "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS"}));
  // Nothing that timed out is logged as done.
  EXPECT_FALSE(LogHas(report, "Success to restore working mode with ENE 3930"));
  EXPECT_FALSE(LogHas(report, "Success to UnBlock power button 4s override"));
  EXPECT_FALSE(LogHas(report, "Success to send SMSC MICOM reload command"));
  // The keyboard controller's line comes after the ending line, because the input is released
  // last. So here, unlike in a good run, the ending line is not the end of the log.
  EXPECT_TRUE(LogInOrder(report, {"Fail to restore working mode with ENE 3930 : timeout",
                                  "Fail to UnBlock power button 4s override : timeout",
                                  "Fail to send SMSC MICOM reload command : timeout",
                                  "RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS",
                                  "Fail to Enable keyboard controller input : timeout"}));
  // The mice come back and the driver goes, whatever the keyboard controller does.
  EXPECT_TRUE(State(report).at("mouseDevicesEnabled").get<bool>());
  // The keyboard's state is left out, which is why ExpectNothingLeftLocked is not used: a
  // controller that does not answer cannot be seen to take its input back.
  EXPECT_FALSE(State(report).at("driverServiceInstalled").get<bool>());
  EXPECT_EQ(Captions(report), (std::vector<std::string>{"Warning", "Update Complete"}));
}

// Every controller step before the flash, by machine kind, with a controller that never answers:
// none may let a flash tool start.
TEST(UpdateRun, ASilentControllerBeforeTheFlashStartsNoTool) {
  json silent = NotebookMachine();
  silent["embeddedController"]["answers"] = false;
  const auto kind = [&silent](json patch) {
    json machine = silent;
    machine.merge_patch(patch);
    return machine;
  };
  json neverReady = NotebookMachine();
  neverReady["embeddedController"]["ene3930ReadyAfterReads"] = nullptr;
  struct Case {
    const char* name;
    json machine;
    MicomVendor micomVendor;
    std::string failure;
    std::string lastLine;
  } const cases[] = {
      {"Phoenix EFI notebook: input lock", silent, MICOM_VENDOR_SMSC,
       "Fail to Disable keyboard controller input : timeout",
       "Fail to Enable keyboard controller input : timeout"},
      {"Phoenix EFI all-in-one: input lock", kind({{"smbios", {{"enclosureType", 0x0D}}}}),
       MICOM_VENDOR_SMSC, "Fail to Disable keyboard controller input : timeout",
       "Fail to Enable keyboard controller input : timeout"},
      {"AMI EFI notebook: power-button override",
       kind({{"smbios", {{"biosVendor", "American Megatrends Inc."}}}}), MICOM_VENDOR_SMSC,
       "Fail to Block power button 4s override : timeout",
       "Fail to Block power button 4s override : timeout"},
      {"AMI EFI all-in-one: power-button override",
       kind({{"smbios", {{"biosVendor", "American Megatrends Inc."}, {"enclosureType", 0x0D}}}}),
       MICOM_VENDOR_SMSC, "Fail to Block power button 4s override : timeout",
       "Fail to Block power button 4s override : timeout"},
      {"Phoenix EFI notebook with a KB3930: update mode", neverReady, MICOM_VENDOR_ENE_KB3930,
       "Fail to enter update mode with ENE 3930", "Success to UnBlock power button 4s override"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackagePlan package = NotebookPackage();
    package.micomVendor = c.micomVendor;
    RunFixture fixture(c.machine);
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT) << report.resultName;
    EXPECT_TRUE(LogHas(report, c.failure));
    ASSERT_FALSE(report.log.empty());
    EXPECT_EQ(LastStep(report), c.lastLine);
    EXPECT_TRUE(report.json["processes"].empty());
    EXPECT_EQ(report.endAction, "none");
    EXPECT_TRUE(State(report).at("mouseDevicesEnabled").get<bool>());
    EXPECT_FALSE(State(report).at("driverServiceInstalled").get<bool>());
    EXPECT_FALSE(State(report).at("powerButtonOverrideBlocked").get<bool>());
  }
}

// Three runs around one question: what is undone when a controller step fails before the flash,
// and what when all goes well. The first fails at the input lock, the second on entering the
// update mode, and the third enters and leaves that mode.
TEST(UpdateRun, ControllerTimeoutsBeforeAndAfterTheFlash) {
  {
    SCOPED_TRACE("keyboard controller never answers: nothing is flashed, the mice come back");
    RunFixture fixture(Patched({{"embeddedController", {{"answers", false}}}}));
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
    EXPECT_TRUE(report.json["processes"].empty());
    EXPECT_TRUE(LogHas(report, "Fail to Disable keyboard controller input : timeout"));
    EXPECT_TRUE(State(report).at("mouseDevicesEnabled").get<bool>());
    EXPECT_FALSE(State(report).at("driverServiceInstalled").get<bool>());
  }
  {
    SCOPED_TRACE("ENE KB3930 never reaches its update mode");
    PackagePlan package = NotebookPackage();
    package.micomVendor = MICOM_VENDOR_ENE_KB3930;
    json machine = NotebookMachine();
    machine["embeddedController"]["ene3930ReadyAfterReads"] = nullptr;  // merge_patch would drop it
    RunFixture fixture(machine);
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
    // No tool ran: the power button's override comes back, as after a flash.
    EXPECT_TRUE(LogInOrder(report, {"Fail to enter update mode with ENE 3930",
                                    "Success to UnBlock power button 4s override"}));
    // The update mode was never entered, so leaving it must not be reported as done.
    EXPECT_FALSE(LogHas(report, "Success to restore working mode with ENE 3930"));
    EXPECT_TRUE(report.json["processes"].empty());
    // The keyboard controller answers on this machine, so here the full check applies, and the
    // override is checked besides.
    ExpectNothingLeftLocked(report);
    EXPECT_FALSE(State(report).at("powerButtonOverrideBlocked").get<bool>());
  }
  {
    SCOPED_TRACE("ENE KB3930 answers: update mode entered and left around the flash");
    PackagePlan package = NotebookPackage();
    package.micomVendor = MICOM_VENDOR_ENE_KB3930;
    RunFixture fixture(NotebookMachine());
    const sim::RunReport report = fixture.Run(package);
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    EXPECT_TRUE(
        LogInOrder(report, {"Success to enter update mode with ENE 3930", "Success to Update BIOS",
                            "Success to restore working mode with ENE 3930"}));
    // The log says that the working mode was restored; this confirms it on the machine itself.
    EXPECT_FALSE(State(report).at("ene3930UpdateMode").get<bool>());
  }
}

// A failure undoes only what was set: an update mode never entered is not left.
TEST(UpdateRun, AnUpdateModeNeverEnteredIsNotLeft) {
  PackagePlan package = NotebookPackage();
  package.micomVendor = MICOM_VENDOR_ENE_KB3930;
  json machine = NotebookMachine();
  machine["embeddedController"]["ene3930ReadyAfterReads"] = nullptr;
  RunFixture fixture(machine);
  const sim::RunReport report = fixture.Run(package);
  EXPECT_EQ(report.resultCode, RETURN_FAIL_DEFAULT);
  for (const std::string& line : report.log) {
    EXPECT_EQ(line.find("restore working mode"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace tarvolin::fixture
