// The dry-run tool as a program: its invocation, exit status, report and persistent root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "run_fixture.h"
#include "tool_paths.h"
#include "tool_run.h"

namespace tarvolin::fixture {
namespace {

namespace fs = std::filesystem;

using testing::ReadHostFile;
using testing::ToolRun;

// The lines of a printed table, each run of two or more blanks between columns made two.
std::vector<std::string> TableLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    std::string squeezed;
    // Each character is copied as it comes. When a blank is followed by another, one more blank is
    // added and the rest of the run is passed over, so "ab", five blanks and "cd" come out with
    // two blanks between them. Single blanks stay single, which keeps a cell such as "FLASH
    // COMMAND OR LAST STEP" apart from the column gaps.
    for (std::size_t index = 0; index < line.size(); ++index) {
      squeezed += line[index];
      if (line[index] == ' ' && index + 1 < line.size() && line[index + 1] == ' ') {
        // The skipping stops on the last blank of the run, so the loop's own increment lands on
        // the first character of the next column.
        squeezed += ' ';
        while (index + 1 < line.size() && line[index + 1] == ' ') ++index;
      }
    }
    // Empty lines are kept as empty strings, so a stray blank line in the output changes the line
    // counts and indexes the tests rely on.
    lines.push_back(squeezed);
  }
  return lines;
}

// Gives each test a temporary directory of its own, holding a notebook description and a package
// that fits it. Reports, roots and further descriptions go into the same directory, so nothing
// carries over from one test to the next.
class SimToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = fixture::SimPath();
    // A fatal failure here ends SetUp and keeps the test body from running. TearDown still runs,
    // with dir_ empty.
    ASSERT_TRUE(fs::exists(tool_)) << "tarvolin-sim is not built: " << tool_;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tarvolin-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    Write("machine.json", NotebookMachine().dump());
    Write("P05XYZ-update.exe", BuildPackage(NotebookPackage()));
  }
  void TearDown() override {
    // dir_ is empty when SetUp stopped before it had a directory, and then there is nothing to
    // remove. Otherwise the whole tree goes, including a root that the tool filled.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& content) {
    // The stream is a temporary, closed at the end of the statement, so the content is on disk
    // before a tool starts. An existing file is replaced. Missing parent folders are not created:
    // the caller must make them first.
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  ToolRun Run(const std::string& arguments) { return testing::RunToolIn(dir_, tool_, arguments); }

  // The single quotes keep the path one word where a command goes through a shell, as the packing
  // commands below do. A name that itself holds a single quote would break out of them.
  std::string Path(const std::string& name) const { return "'" + (dir_ / name).string() + "'"; }

  // The file is read and parsed anew on every call, so the result belongs to the latest run that
  // wrote report.json. A file that is not valid JSON makes parse throw, which fails the test.
  nlohmann::json Report() { return nlohmann::json::parse(ReadHostFile(dir_ / "report.json")); }

  std::string tool_;
  fs::path dir_;
};

TEST_F(SimToolTest, TypicalRunPrintsAndReports) {
  const ToolRun run = Run("--machine " + Path("machine.json") + " --report " + Path("report.json") +
                          " " + Path("P05XYZ-update.exe"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("0x00000001 RETURN_END_SUCCESS"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("QFlash64 /n /s /sa /ips /exit /file P05XYZ.cap"), std::string::npos);
  EXPECT_NE(run.out.find("end action: poweroff"), std::string::npos);

  const nlohmann::json report = Report();
  // Only the presence of the keys is checked here, so that a renamed or dropped section is
  // reported by its name. The values that matter follow below.
  for (const char* key : {"resultCode", "resultName", "log", "messages", "processes", "shellStarts",
                          "endAction", "finalState", "statusWindow", "workFolderFiles"}) {
    EXPECT_TRUE(report.contains(key)) << key;
  }
  for (const char* key :
       {"keyboardControllerInputEnabled", "mouseDevicesEnabled", "powerButtonOverrideBlocked",
        "ene3930UpdateMode", "driverServiceInstalled"}) {
    EXPECT_TRUE(report["finalState"].contains(key)) << key;
  }
  EXPECT_EQ(report["resultCode"], 1);
  EXPECT_EQ(report["resultName"], "RETURN_END_SUCCESS");
  EXPECT_EQ(report["statusWindow"]["texts"]["18"], ": P04XYZ");
  EXPECT_EQ(report["processes"][0]["file"],
            "C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\QFlash64.exe");

  // What went over the driver's device, in the stand-in driver's form: the F-segment probe first
  // (the part number came from SMBIOS), the power-button override blocked through the index
  // mailbox, input unlocked last.
  const auto& trace = report["hardwareTrace"];
  // The checks below index the first entry and the last two, so a shorter trace has to stop the
  // test here.
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[0], "physical.read 000F0000 10000");
  // Starts at 1 because entry 0 is the single physical memory read. After it only port and
  // embedded controller events may follow, so a second memory scan would fail here.
  for (std::size_t i = 1; i < trace.size(); ++i) {
    const std::string event = trace[i].get<std::string>();
    EXPECT_TRUE(event.starts_with("port.") || event.starts_with("ec.")) << event;
  }
  EXPECT_NE(std::find(trace.begin(), trace.end(), "ec.command 9D"), trace.end());
  // The status value 04 has bit 1 clear and bit 2 set. The controller's readiness is read directly
  // before the last command is written, so the order of these two entries matters.
  EXPECT_EQ(trace[trace.size() - 2], "port.read 0064 04");  // input buffer empty, system flag
  EXPECT_EQ(trace.back(), "port.write 0064 A8");
  // 0x47 is 0100 0111 in binary. Bits 4 and 5, which switch off the keyboard and the auxiliary
  // device in an 8042 command byte, are both clear, so both devices are on again at the end.
  EXPECT_EQ(report["finalState"]["keyboardControllerCommandByte"], 0x47);
}

TEST_F(SimToolTest, OptionsAndAnswerReachTheProgram) {
  ToolRun run = Run("--machine " + Path("machine.json") + " --report " + Path("report.json") + " " +
                    Path("P05XYZ-update.exe") + " -- /UNATTENDED /NOREBOOT");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  nlohmann::json report = Report();
  EXPECT_EQ(report["resultCode"], 2);
  EXPECT_EQ(report["exitCode"], 2);
  const auto& log = report["log"];
  EXPECT_NE(std::find(log.begin(), log.end(), "Command line string : /UNATTENDED /NOREBOOT"),
            log.end());

  // The exit code the program would give beside its own result, printed and reported.
  run = Run("--machine " + Path("machine.json") + " --report " + Path("report.json") + " " +
            Path("P05XYZ-update.exe") + " -- /UNATTENDED /EXITCODES=MSI");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("result: 0x00000001 RETURN_END_SUCCESS\n"
                         "exit code: 0x00000669 (1641, signed 1641)\n"),
            std::string::npos)
      << run.out;
  report = Report();
  EXPECT_EQ(report["resultCode"], 1);
  EXPECT_EQ(report["exitCode"], 1641);

  run = Run("--machine " + Path("machine.json") + " --answer cancel --report " +
            Path("report.json") + " " + Path("P05XYZ-update.exe"));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("exit code: 0x80000013 (2147483667, signed -2147483629)\n"),
            std::string::npos)
      << run.out;
  report = Report();
  EXPECT_EQ(report["resultCode"], 0x80000013u);
  EXPECT_EQ(report["endAction"], "none");

  // --answer also wins over answers the description scripts.
  nlohmann::json scripted = NotebookMachine();
  scripted["messageBoxes"] = {{"answers", {1, 1}}};
  Write("scripted.json", scripted.dump());
  run = Run("--machine " + Path("scripted.json") + " --answer cancel --report " +
            Path("report.json") + " " + Path("P05XYZ-update.exe"));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(Report()["resultCode"], 0x80000013u);
}

TEST_F(SimToolTest, RootKeepsDriveCBetweenRuns) {
  const std::string arguments = "--machine " + Path("machine.json") + " --root " + Path("root") +
                                " --report " + Path("report.json") + " " +
                                Path("P05XYZ-update.exe") + " -- /UNATTENDED";
  ASSERT_EQ(Run(arguments).exitCode, 0);
  const ToolRun second = Run(arguments);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const nlohmann::json report = Report();
  ASSERT_GE(report["log"].size(), 3u);
  EXPECT_EQ(report["log"][2], "Start to Init Application. 2026-12-18 10:30:00");
  const std::string log =
      ReadHostFile(dir_ / "root/C/Users/user/AppData/Local/Temp/__Quorvel_Update/DebugAppLog.txt");
  // The first run's lines before its work folder existed waited for it; the second run's header
  // follows the first run's end.
  EXPECT_TRUE(log.starts_with("\r\n\r\nStart to Init Application"));
  EXPECT_NE(log.find("RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS\r\n"
                     "Result : 00000001 RETURN_END_SUCCESS\r\n\r\n\r\nStart to Init"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "root/C/Users/user/Downloads/P05XYZ-update.exe"));
}

// A BIOS with a password and the authorization file planted in the start-up folder under the root:
// the flash goes on, and the password is in neither the report nor the log on the simulated drive.
TEST_F(SimToolTest, PasswordProtectedBiosWithItsAuthorizationFile) {
  nlohmann::json machine = NotebookMachine();
  // The simulated C:\Deploy is root/C/Deploy on the host. The relative name given to /AUTH is
  // looked up there, so the folder created below must match this setting.
  machine["windows"]["startupDirectory"] = "C:\\Deploy";
  // The password must equal the one in the passwordnow element of auth.xml below. Change one and
  // the other has to follow.
  machine["qabi"] = {{"interface", "wmi"}, {"password", "Kx9!wmiQ"}};
  Write("password.json", machine.dump());
  PackagePlan package = NotebookPackage();
  package.optionBits = OPTION_BIOS_PASSWORD;
  Write("password-update.exe", BuildPackage(package));
  // Write does not create folders, so the start-up folder must exist before the authorization file
  // is written. The tool is then given a root that is already partly filled.
  fs::create_directories(dir_ / "root/C/Deploy");
  Write("root/C/Deploy/auth.xml",
        "<?xml version=\"1.0\"?><setting><auth><passwordnow>Kx9!wmiQ</passwordnow></auth>"
        "</setting>");

  const ToolRun run = Run("--machine " + Path("password.json") + " --root " + Path("root") +
                          " --report " + Path("report.json") + " " + Path("password-update.exe") +
                          " -- /UNATTENDED /AUTH=auth.xml");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Report()["resultCode"], 1);
  const std::string log =
      ReadHostFile(dir_ / "root/C/Users/user/AppData/Local/Temp/__Quorvel_Update/DebugAppLog.txt");
  EXPECT_NE(log.find("XML Flag 3\r\n"), std::string::npos);
  // Looks for the first four characters only, so a password that was cut short or followed by
  // other text is found too. Both output streams are searched along with the report and the log.
  for (const std::string& text : {run.out, run.err, ReadHostFile(dir_ / "report.json"), log}) {
    EXPECT_EQ(text.find("Kx9!"), std::string::npos);
  }
}

// The restart continues the run: the task checks the version the machine came up with.
TEST_F(SimToolTest, RestartRunsTheCheck) {
  struct Case {
    bool flashApplies;
    std::string result;
    std::uint32_t exitCode;
  } const cases[] = {{true, "verified", 0}, {false, "mismatch", 0x80000030}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    nlohmann::json machine = NotebookMachine();
    machine["tools"]["flashApplies"] = c.flashApplies;
    Write("machine.json", machine.dump());
    const ToolRun run = Run("--machine " + Path("machine.json") + " --restart --report " +
                            Path("report.json") + " " + Path("P05XYZ-update.exe"));
    // A flash that did not take is no success.
    EXPECT_EQ(run.exitCode, c.flashApplies ? 0 : 1) << run.err;
    EXPECT_NE(run.out.find("verification: " + c.result), std::string::npos) << run.out;
    const nlohmann::json report = Report();
    EXPECT_EQ(report["resultCode"], 1);
    EXPECT_EQ(report["verification"]["result"], c.result);
    EXPECT_EQ(report["verification"]["exitCode"], c.exitCode);
    EXPECT_EQ(report["registry"]["LastVerification"], c.result);
    EXPECT_EQ(report["scheduledTasks"], nlohmann::json::array());
    ASSERT_EQ(report["history"].size(), 2u);
    EXPECT_EQ(report["history"][0]["verification"], "pending");
  }
  // Without --restart the run stops at its end.
  const ToolRun once = Run("--machine " + Path("machine.json") + " --report " +
                           Path("report.json") + " " + Path("P05XYZ-update.exe"));
  EXPECT_EQ(once.exitCode, 0) << once.err;
  EXPECT_FALSE(Report().contains("verification"));
  EXPECT_EQ(Report()["scheduledTasks"].size(), 1u);
}

TEST_F(SimToolTest, BadInvocationsAndDescriptions) {
  Write("typo.json", R"({"windows": {"wow64x": true}})");
  Write("range.json", R"({"power": {"batteryPercent": "0x80"}})");
  // One empty folder serves several cases: a machine folder without descriptions, a PACKAGE that
  // is no file, and a machine description that is no file.
  fs::create_directory(dir_ / "folder");
  // The message is a fragment searched for in the error output, so the wording around it may
  // change. The root below machine.json cannot be created by any user, because its parent is a
  // regular file.
  struct Case {
    std::string arguments;
    std::string message;
  } const cases[] = {
      {Path("P05XYZ-update.exe"), "--machine is required"},
      {"--machines " + Path("folder") + " --machine " + Path("machine.json") + " " +
           Path("P05XYZ-update.exe"),
       "either --machine or --machines"},
      {"--machines " + Path("folder") + " --root " + Path("root") + " " + Path("P05XYZ-update.exe"),
       "--root is for one --machine"},
      {"--machines " + Path("folder") + " --report " + Path("report.json") + " " +
           Path("P05XYZ-update.exe"),
       "--report is for one --machine"},
      {"--machine " + Path("machine.json") + " --json " + Path("P05XYZ-update.exe"),
       "--json is for --machines"},
      {"--machines " + Path("folder") + " " + Path("P05XYZ-update.exe"), "no machine descriptions"},
      {"--machines " + Path("missing") + " " + Path("P05XYZ-update.exe"), "cannot read the folder"},
      {"--machine " + Path("machine.json"), "PACKAGE is required"},
      {"--machine " + Path("machine.json") + " " + Path("missing.exe"), "cannot read PACKAGE"},
      {"--machine " + Path("machine.json") + " --answer maybe " + Path("P05XYZ-update.exe"),
       "--answer"},
      {"--machine " + Path("typo.json") + " " + Path("P05XYZ-update.exe"), "windows.wow64x"},
      {"--machine " + Path("range.json") + " " + Path("P05XYZ-update.exe"), "power.batteryPercent"},
      {"--machine " + Path("machine.json") + " " + Path("folder"), "cannot read PACKAGE"},
      {"--machine " + Path("folder") + " " + Path("P05XYZ-update.exe"),
       "cannot read the machine description"},
      {"--machine " + Path("machine.json") + " --root " + Path("machine.json/root") + " " +
           Path("P05XYZ-update.exe"),
       "cannot create the root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun run = Run(c.arguments);
    // Every case here is refused with 2, which lets a caller tell unusable input from a run that
    // ended badly.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// The bundled examples stay runnable: the sample packer's package completes on every example.
TEST_F(SimToolTest, BundledExamplesRunToTheirEnd) {
  const fs::path source = fixture::SourceDir();
  const fs::path lpck = fixture::LpckPath();
  ASSERT_TRUE(fs::exists(source / "examples/make-sample-package")) << source;
  ASSERT_TRUE(fs::exists(lpck)) << lpck;
  const auto pack = [&](const std::string& micom, const std::string& name) {
    const std::string command = "bash '" + (source / "examples/make-sample-package").string() +
                                "' --lpck '" + lpck.string() + "' --micom " + micom + " " +
                                Path(name);
    return std::system(command.c_str());
  };
  ASSERT_EQ(pack("smsc", "sample.exe"), 0);
  ASSERT_EQ(pack("ene-kb3930", "sample-kb3930.exe"), 0);
  struct Case {
    const char* machine;
    const char* package;
    const char* tool;
    const char* endAction;
  } const cases[] = {
      {"phoenix-efi-notebook.json", "sample.exe", "QFlash64.exe", "poweroff"},
      {"ami-efi-desktop.json", "sample.exe", "afuwinx64.exe", "restart"},
      {"phoenix-legacy-aio.json", "sample.exe", "QWinFlash.exe", "poweroff"},
      {"ene-kb3930-notebook.json", "sample-kb3930.exe", "QFlash64.exe", "poweroff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    const ToolRun run = Run("--machine '" + (source / "examples" / c.machine).string() +
                            "' --report " + Path("report.json") + " " + Path(c.package));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const nlohmann::json report = Report();
    EXPECT_EQ(report["resultCode"], 1);
    ASSERT_EQ(report["processes"].size(), 1u);
    EXPECT_TRUE(report["processes"][0]["file"].get<std::string>().ends_with(c.tool));
    EXPECT_EQ(report["endAction"], c.endAction);
    EXPECT_FALSE(report["finalState"]["driverServiceInstalled"].get<bool>());
  }
}

// Every bundled machine against a package for each MICOM kind. A notebook whose controller speaks
// another protocol than the package's fails as the hardware would make it fail; the kinds differ
// without harm where the run never uses the difference: a desktop never talks to its controller,
// a Phoenix legacy BIOS reaches every kind through the keyboard controller, the two ENE kinds
// share their mailbox, and so does the keyboard-controller path of a package for no MICOM. A
// Renesas package is refused on every notebook and all-in-one ("There is no MICOM file").
TEST_F(SimToolTest, EveryBundledMachineAgainstEveryMicomKind) {
  const fs::path source = fixture::SourceDir();
  const std::vector<std::string> kinds = {"smsc", "ene-kb9010", "ene-kb3930", "renesas", "none"};
  constexpr std::uint32_t k1 = 1, kDefault = 0x80000020, kModel = 0x80000002;
  const struct {
    const char* machine;
    std::uint32_t results[5];  // in the order of kinds
  } expected[] = {
      {"ami-efi-desktop", {k1, k1, k1, k1, k1}},
      {"ene-kb3930-notebook", {kDefault, k1, k1, kModel, k1}},
      {"phoenix-efi-notebook", {k1, kDefault, kDefault, kModel, k1}},
      {"phoenix-legacy-aio", {k1, k1, k1, kModel, k1}},
  };
  for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
    SCOPED_TRACE(kinds[kind]);
    const std::string package = Path(kinds[kind] + ".exe");
    const std::string pack = "bash '" + (source / "examples/make-sample-package").string() +
                             "' --lpck '" + fixture::LpckPath() + "' --micom " + kinds[kind] + " " +
                             package + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const ToolRun run =
        Run("--machines '" + (source / "examples").string() + "' --json " + package);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    ASSERT_EQ(document["machines"].size(), std::size(expected));
    bool allDone = true;
    for (std::size_t index = 0; index < std::size(expected); ++index) {
      const nlohmann::json& machine = document["machines"][index];
      EXPECT_EQ(machine["machine"], expected[index].machine);
      EXPECT_EQ(machine["resultCode"], expected[index].results[kind]) << expected[index].machine;
      EXPECT_FALSE(machine["controllerKind"].is_null());
      allDone = allDone && expected[index].results[kind] == k1;
    }
    EXPECT_EQ(run.exitCode, allDone ? 0 : 1);
  }
  // A description without the kind (as every capture) answers every protocol, and says so.
  fs::create_directory(dir_ / "line");
  nlohmann::json captured =
      nlohmann::json::parse(ReadHostFile(source / "examples/ene-kb3930-notebook.json"));
  captured["embeddedController"].erase("kind");
  Write("line/captured.json", captured.dump());
  const ToolRun run = Run("--machines " + Path("line") + " " + Path("smsc.exe"));
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("captured: the controller kind was not described"), std::string::npos)
      << run.out;
}

// Why each machine of a line ended as it did: a refusal by its box, a failure before any tool and
// a tool that cannot start by the failure the log names (never the last, successful line); a tool
// is shown only when it started. --restart runs over the line too, and a flash that did not take
// fails the check; --jobs changes nothing but the pace.
TEST_F(SimToolTest, MachinesSaysWhyAndChecksAfterTheRestart) {
  const fs::path source = fixture::SourceDir();
  const std::string pack = "bash '" + (source / "examples/make-sample-package").string() +
                           "' --lpck '" + fixture::LpckPath() + "' " + Path("sample.exe") +
                           " >/dev/null 2>&1";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  fs::create_directory(dir_ / "line");
  const nlohmann::json notebook =
      nlohmann::json::parse(ReadHostFile(source / "examples/phoenix-efi-notebook.json"));
  nlohmann::json machine = notebook;
  Write("line/a-good.json", machine.dump());
  machine["smbios"]["biosVersion"] = "P04ABC.012";
  Write("line/b-other-model.json", machine.dump());
  machine = notebook;
  machine["embeddedController"]["answers"] = false;
  Write("line/c-silent.json", machine.dump());
  machine = notebook;
  machine["tools"]["cannotStart"] = {"QFlash64"};
  Write("line/d-cannot-start.json", machine.dump());
  machine = notebook;
  machine["tools"]["flashApplies"] = false;
  Write("line/e-flash-does-not-take.json", machine.dump());

  const struct {
    const char* machine;
    std::uint32_t resultCode;
    const char* reason;  // nullptr: none
    bool toolStarted;
    const char* verification;
  } expected[] = {
      {"a-good", 1, nullptr, true, "verified"},
      {"b-other-model", 0x80000002, "Fail : Model(BIOS Part Number)", false, nullptr},
      {"c-silent", 0x80000020, "(log: Fail to Disable keyboard controller input : timeout)", false,
       nullptr},
      {"d-cannot-start", 0x80000020, "(log: Vendor update process fail c1)", false, nullptr},
      {"e-flash-does-not-take", 1, nullptr, true, "mismatch"},
  };
  const std::string line = "--machines " + Path("line") + " ";
  ToolRun run = Run(line + "--restart --json " + Path("sample.exe"));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["schemaVersion"], 2);
  EXPECT_TRUE(document["anyVerificationMismatch"].get<bool>());
  ASSERT_EQ(document["machines"].size(), std::size(expected));
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    const auto& c = expected[index];
    const nlohmann::json& entry = document["machines"][index];
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(entry["machine"], c.machine);
    EXPECT_EQ(entry["resultCode"], c.resultCode);
    if (c.reason) {
      EXPECT_NE(entry["reason"].get<std::string>().find(c.reason), std::string::npos)
          << entry["reason"];
      // The run stopped after a step that succeeded; that step is not the reason.
      EXPECT_EQ(entry["reason"].get<std::string>().find(entry["lastLogEntry"].get<std::string>()),
                std::string::npos)
          << entry["reason"];
    } else {
      EXPECT_TRUE(entry["reason"].is_null());
    }
    EXPECT_EQ(entry["tools"].size(), c.toolStarted ? 1u : 0u);
    EXPECT_EQ(entry["flashCommand"].is_null(), !c.toolStarted);
    EXPECT_FALSE(entry["messages"].empty());  // each machine's boxes
    if (c.verification) {
      EXPECT_EQ(entry["verification"]["result"], c.verification);
    } else {
      EXPECT_TRUE(entry["verification"].is_null());
    }
  }
  // The same table whatever the number of machines run at once.
  run = Run(line + "--restart --jobs 1 " + Path("sample.exe"));
  EXPECT_EQ(run.exitCode, 1);
  const ToolRun parallel = Run(line + "--restart --jobs 5 " + Path("sample.exe"));
  EXPECT_EQ(parallel.out, run.out);
  EXPECT_NE(run.out.find("1 of 5 machines came up on another BIOS than the new one"),
            std::string::npos)
      << run.out;
  // Without the machine whose flash does not take, the line passes.
  fs::remove(dir_ / "line/b-other-model.json");
  fs::remove(dir_ / "line/c-silent.json");
  fs::remove(dir_ / "line/d-cannot-start.json");
  EXPECT_EQ(Run(line + "--restart " + Path("sample.exe")).exitCode, 1);
  fs::remove(dir_ / "line/e-flash-does-not-take.json");
  EXPECT_EQ(Run(line + "--restart " + Path("sample.exe")).exitCode, 0);
}

// The release report as a page: self-contained, the package's identity, and one row per machine
// that says what the JSON document of the same run says.
TEST_F(SimToolTest, TheHtmlReportHoldsWhatTheJsonHolds) {
  const fs::path source = fixture::SourceDir();
  const std::string pack = "bash '" + (source / "examples/make-sample-package").string() +
                           "' --lpck '" + fixture::LpckPath() + "' " + Path("sample.exe") +
                           " >/dev/null 2>&1";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  const std::string line = "--machines '" + (source / "examples").string() + "' --restart ";
  const ToolRun json = Run(line + "--json " + Path("sample.exe"));
  const ToolRun html = Run(line + "--html " + Path("report.html") + " " + Path("sample.exe"));
  EXPECT_EQ(html.exitCode, json.exitCode);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  const std::string page = ReadHostFile(dir_ / "report.html");
  for (const char* foreign : {"<script", "<link", "<img", "src=", "http://", "https://"}) {
    EXPECT_EQ(page.find(foreign), std::string::npos) << foreign;
  }
  const auto unescape = [](std::string text) {
    for (const auto& [entity, c] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
      for (std::size_t at = text.find(entity); at != std::string::npos;
           at = text.find(entity, at + c.size())) {
        text.replace(at, entity.size(), c);
      }
    }
    return text;
  };
  const auto cell = [&](const std::string& row, const std::string& name) {
    std::smatch match;
    const std::regex pattern("<td class=\"" + name + "[^\"]*\">(.*?)</td>");
    return std::regex_search(row, match, pattern) ? unescape(match[1]) : std::string("(none)");
  };
  const std::string content = ReadHostFile(dir_ / "sample.exe");
  EXPECT_NE(page.find("<dd id=\"package-name\">sample.exe</dd>"), std::string::npos);
  EXPECT_NE(page.find("<dd id=\"package-size\">" + std::to_string(content.size()) + " bytes</dd>"),
            std::string::npos);
  EXPECT_NE(page.find("<dd id=\"package-signer\">not signed</dd>"), std::string::npos);
  std::regex rowPattern("<tr class=\"machine\" data-machine=\"([^\"]*)\">(.*?)</tr>");
  std::size_t rows = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), rowPattern), end; it != end; ++it) {
    ASSERT_LT(rows, document["machines"].size());
    const nlohmann::json& entry = document["machines"][rows++];
    const std::string row = (*it)[2];
    SCOPED_TRACE((*it)[1].str());
    EXPECT_EQ((*it)[1].str(), entry["machine"]);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", entry["resultCode"].get<std::uint32_t>());
    EXPECT_EQ(cell(row, "result"),
              std::string(code) + " " + entry["resultName"].get<std::string>());
    EXPECT_NE(row.find(entry["completed"].get<bool>() ? "result success" : "result failure"),
              std::string::npos);
    EXPECT_EQ(cell(row, "reason"),
              entry["reason"].is_null() ? "-" : entry["reason"].get<std::string>());
    std::string tools;
    for (const auto& tool : entry["tools"]) {
      tools += (tools.empty() ? "" : "<br>") + tool["commandLine"].get<std::string>();
    }
    EXPECT_EQ(cell(row, "tools"), tools.empty() ? "-" : tools);
    EXPECT_EQ(cell(row, "end"), entry["endAction"]);
    EXPECT_EQ(cell(row, "verification"), entry["verification"].is_null()
                                             ? "-"
                                             : entry["verification"]["result"].get<std::string>());
    EXPECT_EQ(cell(row, "controller"), entry["controllerKind"]);
    // Its run follows as a timeline with its boxes.
    EXPECT_NE(page.find("<h2 id=\"run-" + entry["machine"].get<std::string>() + "\">"),
              std::string::npos);
  }
  EXPECT_EQ(rows, document["machines"].size());
  EXPECT_EQ(
      Run("--machine " + Path("machine.json") + " --html x.html " + Path("sample.exe")).exitCode,
      2);
}

// The release check of a model line: the bundled examples and one machine of another model, in one
// command, one line per machine in name order.
TEST_F(SimToolTest, MachinesChecksAModelLine) {
  const fs::path source = fixture::SourceDir();
  const std::string pack = "bash '" + (source / "examples/make-sample-package").string() +
                           "' --lpck '" + fixture::LpckPath() + "' " + Path("sample.exe");
  ASSERT_EQ(std::system(pack.c_str()), 0);
  fs::create_directory(dir_ / "line");
  for (const auto& entry : fs::directory_iterator(source / "examples")) {
    if (entry.path().extension() == ".json") {
      fs::copy_file(entry.path(), dir_ / "line" / entry.path().filename());
    }
  }
  // The sample is packed for the SMSC MICOM: the KB3930 notebook's controller does not answer it.
  fs::remove(dir_ / "line/ene-kb3930-notebook.json");
  const std::string line = "--machines " + Path("line") + " ";
  ToolRun run = Run(line + Path("sample.exe"));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;

  nlohmann::json other =
      nlohmann::json::parse(ReadHostFile(dir_ / "line/phoenix-efi-notebook.json"));
  other["smbios"]["biosVersion"] = "P04ABC.012";
  Write("line/other-model.json", other.dump());
  run = Run(line + Path("sample.exe"));
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;  // no progress line into a file
  const std::string expected[] = {
      "MACHINE  RESULT  REASON  TOOLS STARTED  END ACTION",
      "ami-efi-desktop  0x00000001 RETURN_END_SUCCESS  -  afuwinx64 P05XYZ.cap /p /b /n /r  "
      "restart",
      "other-model  0x80000002 RETURN_FAIL_MODEL  Fail : Model(BIOS Part Number): The BIOS/MICOM "
      "model to be updated is different.  Check the program.  Current Model (BIOS Part Number) : "
      "QX500(XYZ)  New Model (BIOS Part Number) : QX500(XYZ)  -  none",
      "phoenix-efi-notebook  0x00000001 RETURN_END_SUCCESS  -  "
      "QFlash64 /n /s /sa /ips /exit /file P05XYZ.cap  poweroff",
      "phoenix-legacy-aio  0x00000001 RETURN_END_SUCCESS  -  QWinFlash P05XYZ.cap /P /bbl  "
      "poweroff",
      "3 of 4 machines ended with result 1 or 2",
  };
  EXPECT_EQ(TableLines(run.out),
            std::vector<std::string>(std::begin(expected), std::end(expected)));

  run = Run(line + "--json " + Path("sample.exe") + " -- /UNATTENDED /NOREBOOT");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json document = nlohmann::json::parse(run.out);
  EXPECT_FALSE(document["allCompleted"].get<bool>());
  ASSERT_EQ(document["machines"].size(), 4u);
  const nlohmann::json& desktop = document["machines"][0];
  EXPECT_EQ(desktop["machine"], "ami-efi-desktop");
  EXPECT_EQ(desktop["resultCode"], 2);  // the options reached every machine
  EXPECT_EQ(desktop["flashCommand"], "afuwinx64 P05XYZ.cap /p /b /n /r");
  EXPECT_EQ(desktop["endAction"], "none");
  const nlohmann::json& mismatch = document["machines"][1];
  EXPECT_EQ(mismatch["resultName"], "RETURN_FAIL_MODEL");
  EXPECT_TRUE(mismatch["flashCommand"].is_null());
  EXPECT_FALSE(mismatch["completed"].get<bool>());

  // A description that cannot be used is a line of its own and an unusable input.
  Write("line/typo.json", R"({"windows": {"wow64x": true}})");
  run = Run(line + Path("sample.exe"));
  EXPECT_EQ(run.exitCode, 2);
  const std::vector<std::string> table = TableLines(run.out);
  ASSERT_EQ(table.size(), 7u) << run.out;
  EXPECT_EQ(table[5], "typo  -  bad machine description: windows.wow64x: unknown key  -  -");
}

}  // namespace
}  // namespace tarvolin::fixture
