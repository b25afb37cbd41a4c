// One fault injected at each step of a run that can fail: the run ends with that step's code and
// line, and whatever the fault, the machine is left usable: mice and keyboard back, no driver
// service, only the log in the work folder, the power button's override given back where no
// flash tool ran, and nothing written outside the work folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "lpck_fixture.h"
#include "run_fixture.h"
#include "support/result_code.h"

namespace tarvolin::fixture {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Files outside the work folder and the run history's folder, which are the program's own.
std::set<fs::path> HostFilesOutside(const fs::path& root, const fs::path& workFolder) {
  const fs::path historyFolder = root / "C" / "Program Files (x86)" / "Quorvel";
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto inside = [&entry](const fs::path& folder) {
      const fs::path relative = entry.path().lexically_relative(folder);
      return !relative.empty() && *relative.begin() != "..";
    };
    if (inside(workFolder) || inside(historyFolder)) continue;
    files.insert(entry.path());
  }
  return files;
}

// The package with one byte inside the deflate data of its image flipped.
std::string WithCorruptImage(const PackagePlan& plan) {
  // The image is found by compressing it again, which works only while Gzip yields the bytes that
  // BuildPackage stored. The image is the last member, hence the search from the end. Half its
  // length in, the position is past the gzip header and ahead of the checksum, and the XOR with a
  // nonzero value is sure to change the byte.
  std::string bytes = BuildPackage(plan);
  const std::string image = testing::Gzip(plan.members.back().content);
  const std::size_t at = bytes.rfind(image);
  bytes[at + image.size() / 2] = static_cast<char>(bytes[at + image.size() / 2] ^ 0x55);
  return bytes;
}

// One row of the table: what to break, in the machine, the package or the program file, and what
// the run must then show. The last two flags lift those checks that cannot hold for the row.
struct Fault {
  const char* name;
  // Rows that leave the machine alone pass an empty object. A null patch would replace the whole
  // machine description with null.
  json machinePatch;
  // Called without a test for null, so rows that change nothing pass keep.
  std::function<void(PackagePlan&)> changePackage;
  std::function<std::string(const PackagePlan&)> programFile;  // null: the plan as built
  std::u16string tail;
  // In Windows 1 is IDOK and 2 is IDCANCEL; only the row where the user cancels answers 2.
  int answer;  // to every box
  ResultCode code;
  std::string line;       // a line the log must hold ("" when no log reaches the disk)
  bool flashToolRan;      // a BIOS or MICOM tool was started
  bool controllerSilent;  // the keyboard controller cannot be told to unlock
};

TEST(FaultInjection, EveryFaultEndsWithItsCodeAndLeavesTheMachineUsable) {
  const auto keep = [](PackagePlan&) {};
  const auto without = [](std::string name) {
    return [name](PackagePlan& package) {
      std::erase_if(package.members, [&name](const PackageMember& m) { return m.name == name; });
    };
  };
  const auto kb9010 = [](PackagePlan& package) {
    package.micomVendor = MICOM_VENDOR_ENE_KB9010;
    package.members.back().content = PhoenixImage("P05XYZ", "2.1.0.100");
  };
  const Fault faults[] = {
      {"not an administrator",
       {{"windows", {{"admin", false}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_ADMIN,
       "Success to Create Thread",
       false,
       false},
      {"no disk space",
       {{"disk", {{"freeBytes", 5 * 1048576}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DISK_SPACE,
       "Success to Check Admin Account",
       false,
       false},
      {"the disk fills during the extraction",
       {{"disk", {{"freeBytes", 20 * 1048576 + 4096}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Unpack error : Failed while extracting one of the files",
       false,
       false},
      {"a truncated package", json::object(), keep,
       [](const PackagePlan& plan) {
         const std::string bytes = BuildPackage(plan);
         return bytes.substr(0, bytes.size() - 100);
       },
       u"", 1, RETURN_FAIL_DEFAULT, "Unpack error : Failed while extracting one of the files",
       false, false},
      {"a corrupt member", json::object(), keep, WithCorruptImage, u"", 1, RETURN_FAIL_DEFAULT,
       "Unpack error : Failed while extracting one of the files", false, false},
      {"an invalid option", json::object(), keep, nullptr, u"/UNATTENDED /FLASHNOW", 1,
       RETURN_FAIL_INVALID_OPTION, "Command line string : /UNATTENDED /FLASHNOW", false, false},
      // Without a table the installed version is empty, which the production rule refuses.
      {"SMBIOS unreachable",
       {{"smbios", nullptr}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_NOT_PRODUCTION,
       "Success to Get System Information",
       false,
       false},
      {"the driver does not start",
       {{"driver", {{"starts", false}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Fail to Install I/O Driver",
       false,
       false},
      {"the controller is silent before the flash",
       {{"embeddedController", {{"answers", false}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Fail to Disable keyboard controller input : timeout",
       false,
       true},
      {"the user cancels", json::object(), keep, nullptr, u"", 2, RETURN_FAIL_USER_CANCEL,
       "Success to Check System Power", false, false},
      {"on battery",
       {{"power", {{"acLine", 0}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_AC_ADAPTER,
       "Success to Check MICOM Chip Vendor",
       false,
       false},
      {"a weak battery",
       {{"power", {{"batteryPercent", 10}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_BATTERY,
       "Success to Check MICOM Chip Vendor",
       false,
       false},
      {"on a weak battery",
       {{"power", {{"acLine", 0}, {"batteryPercent", 10}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_AC_AND_BATTERY,
       "Success to Check MICOM Chip Vendor",
       false,
       false},
      {"another instance runs",
       {{"windows", {{"instanceRunning", true}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_ALREADY_RUNNING,
       "Fail to Check Already Execute",
       false,
       false},
      {"the MICOM updater is missing", json::object(),
       [&](PackagePlan& package) {
         kb9010(package);
         without("MicoUpd_E.exe")(package);
       },
       nullptr, u"", 1, RETURN_FAIL_DEFAULT, "Fail to Update MICOM", false, false},
      {"the flash tool is missing", json::object(), without("QFlash64.exe"), nullptr, u"", 1,
       RETURN_FAIL_DEFAULT, "Vendor update process fail 2", false, false},
      {"the flash tool cannot be started",
       {{"tools", {{"cannotStart", {"QFlash64"}}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Vendor update process fail c1",
       false,
       false},
      {"the flash tool's exit code cannot be read",
       {{"tools", {{"exitCodeUnreadable", {"QFlash64"}}}}},
       keep,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Vendor update process fail 5",
       true,
       false},
      {"the flash tool cannot be started after the MICOM updater ran",
       {{"tools", {{"cannotStart", {"WinFlash"}}}}},
       kb9010,
       nullptr,
       u"",
       1,
       RETURN_FAIL_DEFAULT,
       "Vendor update process fail c1",
       true,
       false},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    json machine = NotebookMachine();
    machine.merge_patch(fault.machinePatch);
    if (fault.machinePatch.contains("smbios") && fault.machinePatch["smbios"].is_null()) {
      machine["smbios"] = nullptr;  // merge_patch drops a null
    }
    RunFixture fixture(machine);
    fixture.machine().messageBoxes.SetDefaultAnswer(fault.answer);
    PackagePlan package = NotebookPackage();
    fault.changePackage(package);
    const std::string program =
        fault.programFile ? fault.programFile(package) : BuildPackage(package);

    sim::SimMachine& simulated = fixture.machine();
    simulated.files.PlantFile(simulated.files.GetModuleFileName(), program);
    const fs::path workFolder = *simulated.files.HostPath(fixture.WorkFolder());
    const auto before = HostFilesOutside(simulated.root, workFolder);
    const sim::RunReport report = fixture.RunProgramFile(program, fault.tail);

    EXPECT_EQ(report.resultCode, fault.code) << report.resultName << report.json["log"].dump(1);
    EXPECT_TRUE(IsFailure(report.resultCode)) << "a fault reported as success";
    if (!fault.line.empty()) {
      EXPECT_TRUE(LogHas(report, fault.line)) << report.json["log"].dump(1);
    }
    const json& state = report.json.at("finalState");
    EXPECT_TRUE(state.at("mouseDevicesEnabled").get<bool>());
    if (!fault.controllerSilent) {
      EXPECT_TRUE(state.at("keyboardControllerInputEnabled").get<bool>());
    }
    EXPECT_FALSE(state.at("driverServiceInstalled").get<bool>());
    if (!fault.flashToolRan) {
      EXPECT_FALSE(state.at("powerButtonOverrideBlocked").get<bool>());
      EXPECT_FALSE(state.at("ene3930UpdateMode").get<bool>());
    }
    if (fault.code != RETURN_FAIL_ALREADY_RUNNING) {
      EXPECT_EQ(report.json.at("workFolderFiles"), json::array({"DebugAppLog.txt"}));
    }
    EXPECT_EQ(report.endAction, "none");
    EXPECT_EQ(HostFilesOutside(simulated.root, workFolder), before);
  }
}

// A tool that runs to its end is not judged by its exit code: the update is done.
TEST(FaultInjection, AToolsOwnErrorCodeStillEndsInSuccess) {
  json machine = NotebookMachine();
  // This replaces the whole tools entry. The exit code is nonzero but readable, unlike the row
  // above where it cannot be read and the run fails.
  machine["tools"] = {{"exitCodes", {{"QFlash64", 7}}}};
  RunFixture failing(machine);
  const sim::RunReport report = failing.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  // Fatal, because the next line indexes the first process.
  ASSERT_EQ(report.json.at("processes").size(), 1u);
  EXPECT_EQ(report.json.at("processes")[0].at("exitCode"), 7);
}

}  // namespace
}  // namespace tarvolin::fixture
