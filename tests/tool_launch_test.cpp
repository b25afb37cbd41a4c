#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "case_name.h"
#include "flash/bios_updater.h"
#include "flash/flash_command.h"
#include "simulated/sim_machine.h"
#include "support/text.h"

namespace tarvolin {
namespace {

// Both folders end in a backslash, so a file name can be appended directly.
constexpr char16_t kWorkFolder[] = u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";
constexpr char16_t kDownloads[] = u"C:\\Users\\user\\Downloads\\";

std::u16string InWork(std::u16string_view name) {
  return std::u16string(kWorkFolder) + std::u16string(name);
}

class ToolLaunch : public testing::Test {
 protected:
  ToolLaunch() : runState(machine.System()), updater(runState.UpdaterPorts()) {
    machine.files.PlantDirectory(kWorkFolder);
    machine.files.SetCurrentDirectory(kWorkFolder);
    runState.workFolder.Assign(kWorkFolder);
    runState.log.InitPath();
    runState.log.Open();  // the folder stands for a secured work folder
    updater.newBios.fileName.Assign(u"P04XYZ.cap");
    updater.currentSystem.systemType = SYSTEM_TYPE_LAPTOP;
  }

  void PlantTool(std::u16string_view name, std::string_view content = "tool") {
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_TRUE(machine.files.PlantFile(InWork(name), content));
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    const std::optional<std::string> log = machine.files.ReadFile(InWork(u"DebugAppLog.txt"));
    // No log file gives an empty list, so callers check for that before they use back().
    if (!log) return lines;
    std::size_t start = 0;
    // Lines end in CR LF; text after the last line end is not returned.
    for (std::size_t end; (end = log->find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(log->substr(start, end - start));
    }
    return lines;
  }

  std::u16string ExpectedFlashLine(std::uint32_t isWow64) {
    return *BuildFlashCommandLine(updater.currentSystem, updater.newBios,
                                  updater.phoenixCoreVersion, runState.packageOptions, isWow64);
  }

  sim::SimMachine machine;
  RunState runState;
  BiosUpdater updater;
};

struct LaunchCase {
  const char* name;
  BiosVendor biosVendor;
  UpdateMethod updateMethod;
  double coreVersion;
  std::uint32_t isWow64;
  UpdateFlags flags;
  // The file expected to start, which the test also plants in the work folder.
  const char16_t* program;
  std::uint32_t creationFlags;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const LaunchCase& c, std::ostream* os) {
  *os << c.name;
}

// For AMI the update method can select the eMMC tool; otherwise isWow64 picks the 64-bit or 32-bit
// one. For Phoenix EFI, core version 2.1 still gets WinFlash.exe and 2.2 gets the QFlash tools.
// FLAG_SILENT adds 0x08000000 to the creation flags, making 0x04000000 into 0x0C000000, while
// FLAG_UNATTENDED leaves them as they are.
const LaunchCase kLaunchCases[] = {
    {"Ami64", BIOS_VENDOR_AMI_EFI, METHOD_CAPSULE, 0.0, 1, 0, u"afuwinx64.exe", 0x04000000},
    {"Ami32Silent", BIOS_VENDOR_AMI_EFI, METHOD_DIRECT, 0.0, 0, FLAG_SILENT, u"afuwin.exe",
     0x0C000000},
    {"AmiEmmc", BIOS_VENDOR_AMI_EFI, METHOD_EMMC_FOTA, 0.0, 1, FLAG_UNATTENDED, u"afuemmc.exe",
     0x04000000},
    {"PhoenixEfi21Silent", BIOS_VENDOR_PHOENIX_EFI, METHOD_DIRECT, 2.1, 1, FLAG_SILENT,
     u"WinFlash.exe", 0x0C000000},
    {"PhoenixEfi22", BIOS_VENDOR_PHOENIX_EFI, METHOD_DIRECT, 2.2, 0, 0, u"QFlash32.exe",
     0x04000000},
    {"PhoenixLegacySilent", BIOS_VENDOR_PHOENIX_LEGACY, METHOD_DIRECT, 0.0, 1, FLAG_SILENT,
     u"QWinFlash.exe", 0x0C000000},
};

class FlashLaunch : public ToolLaunch, public testing::WithParamInterface<LaunchCase> {};

TEST_P(FlashLaunch, StartsTheToolFromTheWorkFolderAndWaits) {
  const LaunchCase& c = GetParam();
  updater.currentSystem.biosVendor = c.biosVendor;
  updater.phoenixCoreVersion = c.coreVersion;
  runState.packageOptions.updateMethod = c.updateMethod;
  runState.packageOptions.flags = c.flags;
  runState.packageOptions.extraFlashArgs.Assign(u"/extra");
  PlantTool(c.program);
  // Copies outside the work folder that an executable search could prefer.
  ASSERT_TRUE(machine.files.PlantFile(std::u16string(kDownloads) + c.program, "planted"));

  EXPECT_EQ(updater.FlashBios(kWorkFolder, c.isWow64), std::nullopt);

  ASSERT_EQ(machine.recorder.processes.size(), 1u);
  const sim::RecordedProcess& started = machine.recorder.processes[0];
  const std::u16string line = ExpectedFlashLine(c.isWow64);
  EXPECT_EQ(ToUtf8(started.file), ToUtf8(InWork(c.program)));
  EXPECT_EQ(ToUtf8(started.commandLine), ToUtf8(line));
  EXPECT_EQ(ToUtf8(started.currentDirectory), ToUtf8(kWorkFolder));
  EXPECT_EQ(started.creationFlags, c.creationFlags);
  const std::vector<std::string> log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Bios command : " + ToUtf8(line));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashLaunch, testing::ValuesIn(kLaunchCases), CaseName<LaunchCase>);

// No flash tool for the kind: a launch that could not be made, never a success.
TEST_F(ToolLaunch, BiosKindsWithoutLauncherStartNothingAndFail) {
  PlantTool(u"afuwinx64.exe");
  PlantTool(u"WinFlash.exe");
  PlantTool(u"QWinFlash_64.exe");
  for (const BiosVendor vendor : {BIOS_VENDOR_NOT_DEFINED, BIOS_VENDOR_AMI_LEGACY, BiosVendor{7}}) {
    updater.currentSystem.biosVendor = vendor;
    EXPECT_EQ(updater.FlashBios(kWorkFolder, 1), RETURN_FAIL_DEFAULT) << ToNumber(vendor);
  }
  EXPECT_TRUE(machine.recorder.processes.empty());
  EXPECT_TRUE(machine.files.ReadFile(InWork(u"QWinFlash_64.exe")).has_value());
  EXPECT_EQ(LogLines(), std::vector<std::string>(3, "Vendor update process fail 32"));
}

TEST_F(ToolLaunch, MissingToolIsNeverLookedForOutsideTheWorkFolder) {
  updater.currentSystem.biosVendor = BIOS_VENDOR_AMI_EFI;
  // The program's own folder, where a search would look first, and the current directory.
  machine.files.SetModuleFileName(std::u16string(kDownloads) + u"Tarvolin.exe");
  ASSERT_TRUE(machine.files.PlantFile(std::u16string(kDownloads) + u"afuwin.exe", "planted"));
  ASSERT_TRUE(machine.files.PlantFile(u"C:\\Windows\\System32\\afuwin.exe", "planted"));
  machine.files.SetCurrentDirectory(kDownloads);

  EXPECT_EQ(updater.FlashBios(kWorkFolder, 0), RETURN_FAIL_DEFAULT);

  EXPECT_TRUE(machine.recorder.processes.empty());
  const std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 2u);
  // The command line is logged before the start is tried, so a failed launch leaves both lines.
  EXPECT_EQ(log[0], "Bios command : " + ToUtf8(ExpectedFlashLine(0)));
  EXPECT_EQ(log[1], "Vendor update process fail 2");
}

TEST_F(ToolLaunch, LineLongerThan511IsRefusedNotCut) {
  updater.currentSystem.biosVendor = BIOS_VENDOR_AMI_EFI;
  runState.packageOptions.updateMethod = METHOD_DIRECT;
  PlantTool(u"afuwin.exe");
  updater.newBios.fileName.Assign(std::u16string(240, u'F') + u".cap");
  const std::size_t fixedPart = ExpectedFlashLine(0).size();

  runState.packageOptions.extraFlashArgs.Assign(std::u16string(511 - fixedPart, u'a'));
  ASSERT_EQ(ExpectedFlashLine(0).size(), 511u);
  EXPECT_EQ(updater.FlashBios(kWorkFolder, 0), std::nullopt);
  ASSERT_EQ(machine.recorder.processes.size(), 1u);
  EXPECT_EQ(machine.recorder.processes[0].commandLine.size(), 511u);

  runState.packageOptions.extraFlashArgs.Assign(std::u16string(512 - fixedPart, u'a'));
  EXPECT_EQ(updater.FlashBios(kWorkFolder, 0), RETURN_FAIL_DEFAULT);
  EXPECT_EQ(machine.recorder.processes.size(), 1u);
  const std::vector<std::string> log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Vendor update process fail ce");
}

TEST_F(ToolLaunch, ExitCodeOfTheToolIsNotLookedAt) {
  updater.currentSystem.biosVendor = BIOS_VENDOR_AMI_EFI;
  PlantTool(u"afuwinx64.exe");
  PlantTool(u"MicoUpd_E.exe");
  machine.processes.Config().exitCodes = {{u"AFUWINX64", 1}};
  machine.processes.Config().exitCode = 0xC0000005;

  EXPECT_EQ(updater.FlashBios(kWorkFolder, 1), std::nullopt);
  EXPECT_TRUE(updater.UpdateMicom(kWorkFolder));

  ASSERT_EQ(machine.recorder.processes.size(), 2u);
  EXPECT_EQ(machine.recorder.processes[0].exitCode, 1u);
  EXPECT_EQ(machine.recorder.processes[1].exitCode, 0xC0000005u);
}

struct RenameCase {
  const char* name;
  std::uint32_t isWow64;
  const char* used;    // suffix of the files moved into place
  const char* unused;  // suffix of the files left alone
};

void PrintTo(const RenameCase& c, std::ostream* os) {
  *os << c.name;
}

class QWinFlashRenames : public ToolLaunch, public testing::WithParamInterface<RenameCase> {};

TEST_P(QWinFlashRenames, MoveTheToolFilesButKeepAnExistingProgram) {
  const RenameCase& c = GetParam();
  updater.currentSystem.biosVendor = BIOS_VENDOR_PHOENIX_LEGACY;
  const std::string stems[] = {"QWinFlash", "PhlashNT", "PhlashLc", "PHLASH"};
  const std::string extensions[] = {".exe", ".sys", ".dll", ".INI"};
  for (int i = 0; i < 4; ++i) {
    for (const char* suffix : {c.used, c.unused}) {
      PlantTool(FromUtf8(stems[i] + suffix + extensions[i]), stems[i] + suffix);
    }
  }
  PlantTool(u"QWinFlash.exe", "existing");

  EXPECT_EQ(updater.FlashBios(kWorkFolder, c.isWow64), std::nullopt);

  const auto content = [&](const std::string& name) {
    return machine.files.ReadFile(InWork(FromUtf8(name)));
  };
  EXPECT_EQ(content("QWinFlash.exe"), "existing");
  EXPECT_EQ(content(std::string("QWinFlash") + c.used + ".exe"), std::string("QWinFlash") + c.used);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(content(stems[i] + extensions[i]), stems[i] + c.used);
    EXPECT_FALSE(content(stems[i] + c.used + extensions[i]).has_value());
    EXPECT_EQ(content(stems[i] + c.unused + extensions[i]), stems[i] + c.unused);
  }
  ASSERT_EQ(machine.recorder.processes.size(), 1u);
  EXPECT_EQ(ToUtf8(machine.recorder.processes[0].file), ToUtf8(InWork(u"QWinFlash.exe")));
}

INSTANTIATE_TEST_SUITE_P(Cases, QWinFlashRenames,
                         testing::Values(RenameCase{"Windows64", 1, "_64", "_32"},
                                         RenameCase{"Windows32", 0, "_32", "_64"}),
                         CaseName<RenameCase>);

// With neither the plain program nor a suffixed one in the folder, the result is that of any
// missing tool: nothing starts and the last log line carries code 2.
TEST_F(ToolLaunch, QWinFlashRunsWhenNoFileIsThereToRename) {
  updater.currentSystem.biosVendor = BIOS_VENDOR_PHOENIX_LEGACY;
  EXPECT_EQ(updater.FlashBios(kWorkFolder, 1), RETURN_FAIL_DEFAULT);
  EXPECT_TRUE(machine.recorder.processes.empty());
  EXPECT_EQ(LogLines().back(), "Vendor update process fail 2");
}

TEST_F(ToolLaunch, PhoenixEfiEndsTheResidentUtilitiesBeforeTheTool) {
  updater.currentSystem.biosVendor = BIOS_VENDOR_PHOENIX_EFI;
  updater.phoenixCoreVersion = 2.2;
  machine.facts.config.version = {6, 1, 7601, 2};
  PlantTool(u"QFlash64.exe");

  EXPECT_EQ(updater.FlashBios(kWorkFolder, 1), std::nullopt);

  EXPECT_FALSE(machine.recorder.shellStarts.empty());
  const std::vector<std::string>& events = machine.recorder.events;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("process.run ", 0), 0u);
  EXPECT_EQ(events.front().rfind("shell.execute ", 0), 0u);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{"Success to kill Tuneboard in Win7",
                                      "Bios command : " + ToUtf8(ExpectedFlashLine(1))}));
}

TEST_F(ToolLaunch, MicomUpdaterRunsWithItsOwnLineAndTexts) {
  PlantTool(u"MicoUpd_E.exe");
  for (const UpdateFlags flags : {UpdateFlags{}, FLAG_SILENT}) {
    runState.packageOptions.flags = flags;
    EXPECT_TRUE(updater.UpdateMicom(kWorkFolder));
  }

  ASSERT_EQ(machine.recorder.processes.size(), 2u);
  for (const sim::RecordedProcess& started : machine.recorder.processes) {
    EXPECT_EQ(ToUtf8(started.file), ToUtf8(InWork(u"MicoUpd_E.exe")));
    EXPECT_EQ(ToUtf8(started.commandLine), "MicoUpd_E P04XYZ.cap");
    EXPECT_EQ(ToUtf8(started.currentDirectory), ToUtf8(kWorkFolder));
  }
  EXPECT_EQ(machine.recorder.processes[0].creationFlags, 0x04000000u);
  EXPECT_EQ(machine.recorder.processes[1].creationFlags, 0x0C000000u);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"MICOM command : MicoUpd_E P04XYZ.cap",
                                                  "MICOM command : MicoUpd_E P04XYZ.cap"}));
}

// The program's own environment holds what the user's session added (a PATH entry of the user's,
// a TEMP of theirs, a variable of their own); a tool gets the machine's variables, with the work
// folder as TEMP and TMP.
TEST_F(ToolLaunch, ToolsGetTheSystemEnvironmentWithTheWorkFolderAsTemp) {
  const std::u16string userPath = u"C:\\Users\\user\\bin";
  machine.files.SetEnvironment(u"Path", u"C:\\Windows\\system32;C:\\Windows;" + userPath);
  machine.files.SetEnvironment(u"TMP", u"C:\\Users\\user\\AppData\\Local\\Temp");
  machine.files.SetEnvironment(u"USERTOOLS", userPath);
  updater.currentSystem.biosVendor = BIOS_VENDOR_AMI_EFI;
  PlantTool(u"afuwinx64.exe");
  PlantTool(u"MicoUpd_E.exe");

  EXPECT_EQ(updater.FlashBios(kWorkFolder, 1), std::nullopt);
  EXPECT_TRUE(updater.UpdateMicom(kWorkFolder));

  std::map<std::u16string, std::u16string> expected = machine.processes.Config().systemEnvironment;
  const std::u16string work(kWorkFolder, std::size(kWorkFolder) - 2);  // without the backslash
  expected[u"TEMP"] = work;
  expected[u"TMP"] = work;
  ASSERT_EQ(machine.recorder.processes.size(), 2u);
  for (const sim::RecordedProcess& started : machine.recorder.processes) {
    SCOPED_TRACE(ToUtf8(started.commandLine));
    EXPECT_EQ(started.environment, expected);
    for (const auto& [name, value] : started.environment) {
      EXPECT_EQ(value.find(userPath), std::u16string::npos) << ToUtf8(name);
    }
  }
}

TEST_F(ToolLaunch, MissingMicomUpdaterFails) {
  ASSERT_TRUE(machine.files.PlantFile(std::u16string(kDownloads) + u"MicoUpd_E.exe", "planted"));
  EXPECT_FALSE(updater.UpdateMicom(kWorkFolder));
  EXPECT_TRUE(machine.recorder.processes.empty());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"MICOM command : MicoUpd_E P04XYZ.cap",
                                                  "MICOM update process fail 2"}));
}

TEST_F(ToolLaunch, WithoutAWorkFolderTheToolComesFromTheCurrentDirectory) {
  const std::u16string folder = u"C:\\Users\\user\\Desktop";
  ASSERT_TRUE(machine.files.PlantFile(folder + u"\\MicoUpd_E.exe", "tool"));
  machine.files.SetCurrentDirectory(folder);

  EXPECT_TRUE(updater.UpdateMicom(u""));

  ASSERT_EQ(machine.recorder.processes.size(), 1u);
  EXPECT_EQ(ToUtf8(machine.recorder.processes[0].file), ToUtf8(folder + u"\\MicoUpd_E.exe"));
  EXPECT_EQ(ToUtf8(machine.recorder.processes[0].currentDirectory), ToUtf8(folder));
}

}  // namespace
}  // namespace tarvolin
