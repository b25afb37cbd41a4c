// The run history and the check after the restart, on the simulated machine.

#include "app/verification.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/run_history.h"
#include "app/update_run.h"
#include "forwarding_files.h"
#include "package/package_options.h"
#include "run_fixture.h"
#include "simulated/run_report.h"
#include "simulated/sim_digest.h"
#include "simulated/sim_program.h"
#include "support/result_code.h"
#include "support/text.h"
#include "system/digest.h"

namespace tarvolin {
namespace {

using fixture::ForwardingFileSystem;
using fixture::NotebookMachine;
using fixture::NotebookPackage;
using fixture::PackagePlan;
using fixture::RunFixture;
using json = nlohmann::json;

constexpr std::u16string_view kMakerFolder = u"C:\\Program Files (x86)\\Quorvel";
constexpr std::u16string_view kHistoryFolder = u"C:\\Program Files (x86)\\Quorvel\\Tarvolin";
constexpr std::u16string_view kHistoryFile =
    u"C:\\Program Files (x86)\\Quorvel\\Tarvolin\\history.jsonl";
constexpr std::u16string_view kVerifyCopy =
    u"C:\\Program Files (x86)\\Quorvel\\Tarvolin\\TarvolinVerify.exe";
constexpr std::string_view kTask = "Quorvel BIOS Update Verification";

// Follows JSON merge patch rules: nested objects merge key by key and other values replace. A
// patch of {"smbios": {"biosVersion": "P04ABC.012"}} changes that one version and keeps the rest
// of smbios; an empty object changes nothing.
json Patched(const json& patch) {
  json machine = NotebookMachine();
  machine.merge_patch(patch);
  return machine;
}

TEST(RunHistory, LinesKeepEveryFieldAndReadBack) {
  HistoryRecord record;
  // A quote, a backslash and a newline all need escaping in JSON. An unescaped newline would also
  // split the record in two, as the history holds one record per line.
  record.product = "Q\"X\\5\n00";
  record.resultCode = RETURN_FAIL_DEFAULT;
  record.tools = {{u"QFlash64 /file \"a b\".cap", 3}};
  const std::string line = HistoryLine(record);
  const json parsed = json::parse(line);
  EXPECT_EQ(parsed["product"], "Q\"X\\5\n00");
  // The code has its top bit set, so it has to be written unsigned: 2147483680. Written as a
  // signed 32-bit number it would read back as -2147483616 and not match.
  EXPECT_EQ(parsed["resultCode"], 0x80000020u);
  EXPECT_EQ(parsed["resultName"], "RETURN_FAIL_DEFAULT");
  EXPECT_EQ(parsed["tools"],
            json::parse(R"([{"commandLine":"QFlash64 /file \"a b\".cap","exitCode":3}])"));
  // The field comes back with its escapes undone. The verification was never set above, so
  // "not-needed" is the record's default, and an absent key gives nullopt rather than an empty
  // string.
  EXPECT_EQ(HistoryField(line, "product"), "Q\"X\\5\n00");
  EXPECT_EQ(HistoryField(line, "verification"), "not-needed");
  EXPECT_EQ(HistoryField(line, "missing"), std::nullopt);
}

// A record another tool wrote may escape a control character in capitals; anything but a control
// character or four hexadecimal digits is no text of ours.
TEST(RunHistory, FieldEscapesReadInEitherCase) {
  const struct {
    std::string_view line;
    std::optional<std::string> product;
  } cases[] = {
      {R"({"product":"a\u001Fb\u001fc\u000A"})", std::string{'a', 0x1F, 'b', 0x1F, 'c', '\n'}},
      {R"({"product":"\u00AB"})", std::nullopt},
      {R"({"product":"\u00G1"})", std::nullopt},
      {R"({"product":"\u001"})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryField(c.line, "product"), c.product) << c.line;
  }
}

// A suffix from the dot on, present on one side only, does not count: "P05XYZ.012" equals
// "P05XYZ", and "07AB" equals "07AB.1". A difference before the dot does count, and an empty
// version does not match a real one.
TEST(RunHistory, VersionCheckEquality) {
  EXPECT_TRUE(VersionCheckFindsEqual(u"P05XYZ", u"P05XYZ"));
  EXPECT_TRUE(VersionCheckFindsEqual(u"P05XYZ.012", u"P05XYZ"));
  EXPECT_FALSE(VersionCheckFindsEqual(u"P04XYZ.012", u"P05XYZ"));
  EXPECT_FALSE(VersionCheckFindsEqual(u"P05XYW", u"P05XYZ"));
  EXPECT_TRUE(VersionCheckFindsEqual(u"07AB", u"07AB.1"));
  EXPECT_FALSE(VersionCheckFindsEqual(u"07AC", u"07AB"));
  EXPECT_FALSE(VersionCheckFindsEqual(u"", u"P05XYZ"));
}

struct Scenario {
  const char* name;
  json machinePatch;
  UpdateMethod updateMethod;
  std::u16string tail;
  std::optional<int> answer;  // the confirmation's answer
  ResultCode code;
  std::string verification;  // of the run's record
  std::string endAction;
  // After the restart: the check's outcome ("" when nothing is registered).
  std::string afterRestart;
  std::uint32_t verifyExitCode;
};

TEST(Verification, RunsRecordAndCheckAfterTheRestart) {
  const Scenario scenarios[] = {
      {"a direct update that took", json::object(), METHOD_DIRECT, u"", std::nullopt,
       RETURN_END_SUCCESS, "pending", "poweroff", "verified", 0},
      {"a direct update that did not take",
       {{"tools", {{"flashApplies", false}}}},
       METHOD_DIRECT,
       u"",
       std::nullopt,
       RETURN_END_SUCCESS,
       "pending",
       "poweroff",
       "mismatch",
       ToNumber(RETURN_FAIL_VERIFY)},
      {"a capsule update with /NOREBOOT",
       {{"smbios", {{"biosVendor", "American Megatrends Inc."}, {"enclosureType", 13}}}},
       METHOD_CAPSULE,
       u"/NOREBOOT",
       std::nullopt,
       RETURN_END_NOREBOOT,
       "pending",
       "none",
       "verified",
       0},
      {"a cancelled run", json::object(), METHOD_DIRECT, u"", 2, RETURN_FAIL_USER_CANCEL,
       "not-needed", "none", "", 0},
      {"a model mismatch",
       {{"smbios", {{"biosVersion", "P04ABC.012"}}}},
       METHOD_DIRECT,
       u"",
       std::nullopt,
       RETURN_FAIL_MODEL,
       "not-needed",
       "none",
       "",
       0},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const json machineJson = Patched(s.machinePatch);
    RunFixture fixture(machineJson);
    sim::SimMachine& machine = fixture.machine();
    if (s.answer) {
      machine.messageBoxes.Script({});
      machine.messageBoxes.SetDefaultAnswer(*s.answer);
    }
    PackagePlan package = NotebookPackage();
    package.updateMethod = s.updateMethod;
    const std::string program = fixture::BuildPackage(package);
    sim::RunReport report = fixture.RunProgramFile(program, s.tail);
    EXPECT_EQ(report.resultCode, s.code) << report.resultName;

    ASSERT_EQ(report.json["history"].size(), 1u);
    const json& record = report.json["history"][0];
    EXPECT_EQ(record["verification"], s.verification);
    EXPECT_EQ(record["resultCode"], s.code);
    EXPECT_EQ(record["resultName"], ResultCodeName(s.code));
    EXPECT_EQ(record["endAction"], s.endAction);
    EXPECT_EQ(record["time"], "2026-12-18T09:30:00Z");
    EXPECT_EQ(record["package"], "Tarvolin.exe");
    EXPECT_EQ(record["packageSha256"], fixture::Sha256Of(program));
    EXPECT_EQ(record["biosVersionBefore"], machineJson["smbios"]["biosVersion"]);
    EXPECT_EQ(record["product"], "QX500");

    const bool pending = s.verification == "pending";
    EXPECT_EQ(report.json["scheduledTasks"], pending ? json::array({kTask}) : json::array());
    EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy),
              pending ? sys::PathKind::kFile : sys::PathKind::kMissing);
    EXPECT_EQ(report.json["registry"], json::object());
    if (!pending) {
      EXPECT_EQ(record["tools"], json::array());
      continue;
    }
    EXPECT_EQ(record["biosVersionNew"], "P05XYZ");
    ASSERT_FALSE(record["tools"].empty());
    EXPECT_EQ(record["tools"].back()["exitCode"], 0);
    // The copy is the program without its package: the head's offset word says where it ends.
    const std::string copy = machine.files.ReadFile(kVerifyCopy).value_or("");
    const std::uint32_t offset =
        static_cast<std::uint8_t>(program[0x28]) | static_cast<std::uint8_t>(program[0x29]) << 8 |
        static_cast<std::uint32_t>(static_cast<std::uint8_t>(program[0x2A])) << 16;
    EXPECT_EQ(copy, program.substr(0, offset));
    ASSERT_EQ(machine.tasks.tasks.size(), 1u);
    EXPECT_EQ(machine.tasks.tasks.begin()->second.program, kVerifyCopy);
    EXPECT_EQ(machine.tasks.tasks.begin()->second.arguments, u"/VERIFY");

    const json verification =
        sim::RestartMachine(machine, machineJson["tools"].value("flashApplies", true));
    sim::ReportMachineState(machine, report.json);
    const std::string version = s.afterRestart == "verified" ? "P05XYZ" : "P04XYZ.012";
    EXPECT_EQ(verification, json({{"result", s.afterRestart},
                                  {"biosVersion", version},
                                  {"exitCode", s.verifyExitCode}}));
    ASSERT_EQ(report.json["history"].size(), 2u);
    EXPECT_EQ(report.json["history"][1]["verification"], s.afterRestart);
    EXPECT_EQ(report.json["history"][1]["resultCode"], s.verifyExitCode);
    EXPECT_EQ(report.json["history"][1]["packageSha256"], fixture::Sha256Of(program));
    EXPECT_EQ(report.json["registry"], json({{"LastResult", s.verifyExitCode},
                                             {"LastBiosVersion", version},
                                             {"LastVerification", s.afterRestart},
                                             {"LastPackage", "Tarvolin.exe"}}));
    EXPECT_EQ(report.json["scheduledTasks"], json::array());
    // The copy goes at the next start; a further check has nothing pending and changes nothing.
    machine.files.Restart();
    EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy), sys::PathKind::kMissing);
    const std::string historyBefore = machine.files.ReadFile(kHistoryFile).value_or("");
    machine.files.PlantFile(kVerifyCopy, copy);
    machine.files.SetModuleFileName(kVerifyCopy);
    EXPECT_EQ(sim::RunProgram(machine, u"/verify").exitCode, 0u);
    EXPECT_EQ(machine.files.ReadFile(kHistoryFile), historyBefore);
  }
}

TEST(Verification, CheckWaitsWhileAnotherInstanceRuns) {
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  fixture.Run(NotebookPackage());
  auto held = machine.sync.CreateMutex(u"QVL BIOS UPDATE TOOL");
  machine.files.SetModuleFileName(kVerifyCopy);
  EXPECT_EQ(sim::RunProgram(machine, u"/VERIFY").exitCode, ToNumber(RETURN_FAIL_ALREADY_RUNNING));
  EXPECT_EQ(machine.tasks.tasks.size(), 1u);
  EXPECT_TRUE(machine.registry.keys.empty());
}

TEST(RunHistory, KeepsTheLastHundredRecords) {
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  std::string planted;
  for (int index = 0; index < 100; ++index) {
    planted += "{\"n\":" + std::to_string(index) + ",\"verification\":\"not-needed\"}\n";
  }
  machine.files.PlantDirectory(kHistoryFolder);
  machine.files.SetAdministratorsOnly(u"C:\\Program Files (x86)\\Quorvel", true);
  machine.files.SetAdministratorsOnly(kHistoryFolder, true);
  machine.files.PlantFile(kHistoryFile, planted);
  const sim::RunReport report = fixture.Run(NotebookPackage());
  const json& history = report.json["history"];
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history[0]["n"], 1);
  EXPECT_EQ(history[98]["n"], 99);
  EXPECT_EQ(history[99]["verification"], "pending");
}

// The copy the task would run as SYSTEM is registered only when the file in place has the digest
// of the bytes the check read; here something changes it right after it is written.
// The copy is read back as what it is: other bytes, or a link to the same bytes somewhere a user
// could change them later, are not registered.
TEST(Verification, ACopyThatIsNotTheCheckedProgramIsNotRegistered) {
  enum class Swap { kOtherBytes, kLinkToTheSameBytes };
  class SwappedCopy : public fixture::ForwardingFileSystem {
   public:
    SwappedCopy(sim::SimFileSystem& files, Swap swap)
        : ForwardingFileSystem(files), files_(files), swap_(swap) {}
    bool MoveFile(std::u16string_view from, std::u16string_view to) override {
      const bool moved = ForwardingFileSystem::MoveFile(from, to);
      if (!moved || !to.ends_with(kVerifyProgramName)) return moved;
      if (swap_ == Swap::kOtherBytes) {
        files_.PlantFile(to, "MZ not the program");
      } else {
        const std::u16string elsewhere =
            u"C:\\Users\\Public\\" + std::u16string(kVerifyProgramName);
        files_.PlantFile(elsewhere, files_.ReadFile(to).value_or(""));
        files_.DeleteFile(to);
        files_.PlantLink(to, elsewhere);
      }
      return moved;
    }

   private:
    sim::SimFileSystem& files_;
    Swap swap_;
  };
  for (const Swap swap : {Swap::kOtherBytes, Swap::kLinkToTheSameBytes}) {
    SCOPED_TRACE(swap == Swap::kOtherBytes ? "other bytes" : "a link to the same bytes");
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    SwappedCopy files(machine.files, swap);
    sys::System system = machine.System();
    system.files = files;
    fixture.UseSystem(system);
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    EXPECT_EQ(report.json["scheduledTasks"], json::array());
    EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy), sys::PathKind::kMissing);
    EXPECT_TRUE(
        fixture::LogHas(report, "Fail to place the verification program " + ToUtf8(kVerifyCopy)));
  }
}

// Blank lines are no records: they neither count towards the hundred nor stay in the file.
TEST(RunHistory, BlankLinesAreNoRecords) {
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  std::string planted = "\n";
  for (int index = 0; index < 100; ++index) {
    planted += "{\"n\":" + std::to_string(index) + ",\"verification\":\"not-needed\"}\n";
    if (index < 10) planted += "\n";
  }
  machine.files.PlantDirectory(kHistoryFolder);
  machine.files.SetAdministratorsOnly(u"C:\\ProgramData\\Quorvel", true);
  machine.files.SetAdministratorsOnly(kHistoryFolder, true);
  machine.files.PlantFile(kHistoryFile, planted);
  const sim::RunReport report = fixture.Run(NotebookPackage());
  ASSERT_EQ(report.json["history"].size(), 100u);
  EXPECT_EQ(report.json["history"][0]["n"], 1);
  const auto written = machine.files.ReadFile(kHistoryFile);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->find("\n\n"), std::string::npos);
  EXPECT_NE(written->front(), '\n');
}

// Where the history folder cannot be had, the run says that it goes without one, writes nothing
// and arms no check, and its result stays.
TEST(RunHistory, AFolderThatCannotBeHadIsSkipped) {
  const struct {
    const char* name;
    std::u16string fileAt;  // a file where a folder of the history should be; empty: none
    bool noProgramFiles;
  } cases[] = {
      {"a file as the Quorvel folder",
       std::u16string(kHistoryFolder.substr(0, kHistoryFolder.rfind(u'\\'))), false},
      {"a file as the Tarvolin folder", std::u16string(kHistoryFolder), false},
      {"no Program Files folder", u"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    if (!c.fileAt.empty()) machine.files.PlantFile(c.fileAt, "a file");
    if (c.noProgramFiles) machine.files.SetProgramFilesFolder(std::nullopt);
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    EXPECT_TRUE(fixture::LogHas(report, "Skip the run history"));
    EXPECT_FALSE(fixture::LogHas(report, "Fail to write the run history"));
    EXPECT_EQ(report.json["history"].size(), 0u);
    EXPECT_TRUE(machine.tasks.tasks.empty());
    EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy), sys::PathKind::kMissing);
    if (!c.fileAt.empty()) {
      EXPECT_EQ(machine.files.ReadFile(c.fileAt), "a file");
    }
  }
}

// A digest the system cannot make leaves the record without one, as an unreadable package does,
// and changes nothing about the run; but a copy that cannot be shown to be the program checked
// is not left for the start-up task.
TEST(RunHistory, KeptWithoutTheDigestWhenTheSystemCannotMakeIt) {
  enum class Fails { kStart, kUpdate, kFinish };
  class FailingDigests : public sys::Digests, public sys::Hash {
   public:
    explicit FailingDigests(Fails fails) : fails_(fails) {}
    std::uint32_t StartSha256(std::unique_ptr<sys::Hash>& hash) override {
      if (fails_ == Fails::kStart) return sys::digest::kUnavailable;
      hash = std::make_unique<Forward>(*this);
      return sys::digest::kOk;
    }
    std::uint32_t Update(std::span<const std::uint8_t>) override {
      return fails_ == Fails::kUpdate ? sys::digest::kFailed : sys::digest::kOk;
    }
    std::uint32_t Finish(sys::Sha256Value& value) override {
      value.fill(0xAB);  // what a failed finish may leave behind
      return fails_ == Fails::kFinish ? sys::digest::kFailed : sys::digest::kOk;
    }

   private:
    struct Forward : sys::Hash {
      explicit Forward(sys::Hash& to) : to(to) {}
      std::uint32_t Update(std::span<const std::uint8_t> bytes) override {
        return to.Update(bytes);
      }
      std::uint32_t Finish(sys::Sha256Value& value) override { return to.Finish(value); }
      sys::Hash& to;
    };
    Fails fails_;
  };

  RunFixture reference(NotebookMachine());
  const sim::RunReport expected = reference.Run(NotebookPackage());
  for (const Fails fails : {Fails::kStart, Fails::kUpdate, Fails::kFinish}) {
    SCOPED_TRACE(static_cast<int>(fails));
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    FailingDigests digests(fails);
    sys::System system = fixture.machine().System();
    system.digests = digests;
    fixture.UseSystem(system);
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    ASSERT_EQ(report.json["history"].size(), 1u);
    EXPECT_EQ(report.json["history"][0]["packageSha256"], "");
    // No copy whose digest is known can be placed, so no check is scheduled, and the record says
    // so.
    EXPECT_EQ(report.json["history"][0]["verification"], "not-scheduled");
    EXPECT_EQ(report.json["scheduledTasks"], json::array());
    EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy), sys::PathKind::kMissing);
    json log = report.json["log"];
    const auto placed = std::find(log.begin(), log.end(),
                                  "Fail to place the verification program " + ToUtf8(kVerifyCopy));
    ASSERT_NE(placed, log.end());
    log.erase(placed);
    EXPECT_EQ(log, expected.json["log"]);
  }
}

// Links at the history's place, which only an administrator can have made under Program Files:
// "Quorvel" is never changed, so a link there leaves the run without a history; a link as
// "Tarvolin" or as the history file is removed, never written through. A "Tarvolin" that cannot be
// made Administrators' alone is not used. None of it changes the run's result.
TEST(RunHistory, FolderAttacksWriteNothingThroughThem) {
  struct Attack {
    const char* name;
    std::u16string linkAt;  // empty: none
    bool refuseSecurity;
    bool historyWritten;
  } const attacks[] = {
      {"the Quorvel folder a junction", std::u16string(kMakerFolder), false, false},
      {"the Tarvolin folder a junction", std::u16string(kHistoryFolder), false, true},
      {"the history file a link", std::u16string(kHistoryFile), false, true},
      {"a folder that cannot be taken over", u"", true, false},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    const std::u16string target = u"C:\\Users\\user\\target";
    machine.files.PlantDirectory(target);
    machine.files.PlantFile(target + u"\\history.jsonl", "mine\n");
    if (attack.linkAt == kHistoryFile) {
      machine.files.PlantDirectory(kHistoryFolder);
      machine.files.SetAdministratorsOnly(kHistoryFolder, true);
      machine.files.PlantLink(attack.linkAt, target + u"\\history.jsonl");
    } else if (!attack.linkAt.empty()) {
      machine.files.PlantLink(attack.linkAt, target);
    }
    if (attack.refuseSecurity) {
      machine.files.PlantDirectory(kHistoryFolder);
      machine.files.RefuseSecurityChanges(true);
    }
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    std::vector<sys::DirectoryEntry> entries;
    ASSERT_TRUE(machine.files.FindFiles(target + u"\\*.*", entries));
    EXPECT_EQ(entries.size(), 3u);  // ".", ".." and the user's file
    EXPECT_EQ(machine.files.ReadFile(target + u"\\history.jsonl"), "mine\n");
    EXPECT_EQ(report.json["history"].size(), attack.historyWritten ? 1u : 0u);
    EXPECT_EQ(machine.tasks.tasks.size(), attack.historyWritten ? 1u : 0u);
    if (attack.historyWritten) {
      EXPECT_EQ(machine.files.GetPathKind(kHistoryFolder), sys::PathKind::kDirectory);
      EXPECT_TRUE(machine.files.IsAdministratorsOnly(kHistoryFolder));
    } else {
      EXPECT_TRUE(fixture::LogHas(report, "Skip the run history"));
    }
    if (attack.linkAt == kMakerFolder) {
      EXPECT_EQ(machine.files.GetPathKind(kMakerFolder), sys::PathKind::kLink);
    }
  }
}

// Everything under a folder, with each file's content and each folder's security.
std::map<std::string, std::string> Snapshot(sim::SimMachine& machine, std::u16string_view folder) {
  std::map<std::string, std::string> entries;
  const auto host = machine.files.HostPath(folder);
  if (!host || !std::filesystem::exists(*host)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(*host)) {
    const std::string key = entry.path().lexically_relative(*host).string();
    if (entry.is_directory()) {
      const auto security =
          machine.files.SecurityOf(std::u16string(folder) + u"\\" + FromUtf8(key));
      entries[key] = "folder " + std::to_string(security.ownerAdministrators) +
                     std::to_string(security.protectedAdministratorsList);
    } else {
      entries[key] = machine.files.ReadFile(std::u16string(folder) + u"\\" + FromUtf8(key))
                         .value_or("unreadable");
    }
  }
  return entries;
}

// A user who got to ProgramData first: a history claiming a pending update of their choosing, a
// "verification program" of theirs, a handle that may give them the folder back, and, in their
// own profile, a ProgramData variable that names a folder of theirs. None of it is read or
// written: the history and the copy live under Program Files, which the variable does not name.
TEST(RunHistory, AUsersProgramDataIsNeitherReadNorWritten) {
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  const std::u16string squatted = u"C:\\ProgramData\\Quorvel\\Tarvolin";
  machine.files.PlantFile(squatted + u"\\history.jsonl",
                          R"({"biosVersionNew":"P99EVIL","verification":"pending"})"
                          "\n");
  machine.files.PlantFile(squatted + u"\\TarvolinVerify.exe", "the user's program");
  const auto held = machine.files.UserOpensFolderForAccessChange(squatted);
  ASSERT_TRUE(held);
  const std::u16string own = u"C:\\Users\\user\\ProgramData";
  machine.files.PlantFile(own + u"\\Quorvel\\Tarvolin\\history.jsonl", "the user's\n");
  machine.files.SetEnvironment(u"ProgramData", own);
  // An administrator's "Tarvolin" without the list is taken over; "Quorvel" stays as it is.
  machine.files.PlantDirectory(kHistoryFolder);
  machine.files.SetSecurity(kMakerFolder, {true, false});
  const auto programDataBefore = Snapshot(machine, u"C:\\ProgramData");
  const auto ownBefore = Snapshot(machine, own);

  const sim::RunReport report = fixture.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  ASSERT_TRUE(held->GrantUserAccess());
  EXPECT_EQ(Snapshot(machine, u"C:\\ProgramData"), programDataBefore);
  EXPECT_EQ(Snapshot(machine, own), ownBefore);
  ASSERT_EQ(report.json["history"].size(), 1u);
  EXPECT_EQ(report.json["history"][0]["verification"], "pending");
  EXPECT_TRUE(machine.files.IsAdministratorsOnly(kHistoryFolder));
  const auto maker = machine.files.SecurityOf(kMakerFolder);
  EXPECT_TRUE(maker.ownerAdministrators);
  EXPECT_FALSE(maker.protectedAdministratorsList);
  ASSERT_EQ(machine.tasks.tasks.size(), 1u);
  EXPECT_EQ(machine.tasks.tasks.begin()->second.program, kVerifyCopy);

  // The check after the restart reads the history it trusts, not the user's pending record.
  const json verification = sim::RestartMachine(machine, true);
  EXPECT_EQ(verification["result"], "verified");
  EXPECT_EQ(verification["biosVersion"], "P05XYZ");
  EXPECT_EQ(Snapshot(machine, u"C:\\ProgramData"), programDataBefore);
}

// The Program Files folder comes from the machine's Windows, not from its environment.
TEST(RunHistory, LivesUnderTheMachinesProgramFiles) {
  struct Case {
    const char* name;
    json windows;
    std::u16string folder;
  } const cases[] = {
      {"64-bit Windows", {{"wow64", true}}, u"C:\\Program Files (x86)\\Quorvel\\Tarvolin"},
      {"32-bit Windows", {{"wow64", false}}, u"C:\\Program Files\\Quorvel\\Tarvolin"},
      {"another drive", {{"programFiles", "D:\\Apps"}}, u"D:\\Apps\\Quorvel\\Tarvolin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(Patched({{"windows", c.windows}}));
    sim::SimMachine& machine = fixture.machine();
    machine.files.SetEnvironment(u"ProgramFiles", u"C:\\Users\\user");
    machine.files.SetEnvironment(u"ProgramFiles(x86)", u"C:\\Users\\user");
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    EXPECT_EQ(machine.files.GetPathKind(c.folder + u"\\history.jsonl"), sys::PathKind::kFile);
    ASSERT_EQ(machine.tasks.tasks.size(), 1u);
    EXPECT_EQ(machine.tasks.tasks.begin()->second.program, c.folder + u"\\TarvolinVerify.exe");
  }
}

// A history grown by other hands is read from its end only: a line begun before the last MiB is
// dropped whole, and the rewritten file is no larger than what was read.
TEST(RunHistory, OnlyTheEndOfALargeHistoryIsRead) {
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  std::string planted = "{\"huge\":\"" + std::string(2u << 20, 'x') + "\"}\n";
  for (int index = 0; index < 3; ++index) {
    planted += "{\"n\":" + std::to_string(index) + ",\"verification\":\"not-needed\"}\n";
  }
  machine.files.PlantDirectory(kHistoryFolder);
  machine.files.SetAdministratorsOnly(kHistoryFolder, true);
  machine.files.PlantFile(kHistoryFile, planted);
  const sim::RunReport report = fixture.Run(NotebookPackage());
  const json& history = report.json["history"];
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0]["n"], 0);
  EXPECT_EQ(history[3]["verification"], "pending");
  EXPECT_LT(machine.files.ReadFile(kHistoryFile).value_or("").size(), 4096u);
}

// A pending record that cannot be written would leave a check with nothing to check, registered
// for every start: the copy and the task go again.
TEST(Verification, NoCheckIsLeftWithoutItsPendingRecord) {
  class HistoryNotWritten : public ForwardingFileSystem {
   public:
    using ForwardingFileSystem::ForwardingFileSystem;
    bool MoveFile(std::u16string_view from, std::u16string_view to) override {
      if (EqualsIgnoreCase(to, kHistoryFile)) return false;
      return ForwardingFileSystem::MoveFile(from, to);
    }
  };
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  HistoryNotWritten files(machine.files);
  sys::System system = machine.System();
  system.files = files;
  fixture.UseSystem(system);
  const sim::RunReport report = fixture.Run(NotebookPackage());
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_TRUE(fixture::LogHas(report, "Fail to write the run history"));
  EXPECT_TRUE(machine.tasks.tasks.empty());
  EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy), sys::PathKind::kMissing);
}

// /VERIFY acts only as the copy in the history folder: started from the package before the
// restart, or from a copy elsewhere, it records nothing, keeps the task and marks no file.
TEST(Verification, StartedFromAnywhereElseChangesNothing) {
  for (const std::u16string_view from :
       {std::u16string_view(u"C:\\Users\\user\\Downloads\\Tarvolin.exe"),
        std::u16string_view(u"C:\\Users\\user\\Downloads\\TarvolinVerify.exe")}) {
    SCOPED_TRACE(ToUtf8(from));
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    ASSERT_EQ(fixture.Run(NotebookPackage()).resultCode, RETURN_END_SUCCESS);
    const std::string history = machine.files.ReadFile(kHistoryFile).value_or("");
    machine.files.PlantFile(from, machine.files.ReadFile(kVerifyCopy).value_or(""));
    machine.files.SetModuleFileName(from);
    EXPECT_EQ(sim::RunProgram(machine, u"/VERIFY").exitCode, ToNumber(RETURN_FAIL_INVALID_OPTION));
    EXPECT_EQ(machine.files.ReadFile(kHistoryFile), history);
    EXPECT_EQ(machine.tasks.tasks.size(), 1u);
    EXPECT_TRUE(machine.registry.keys.empty());
    EXPECT_EQ(machine.files.Restart(), std::vector<std::u16string>{});
    EXPECT_EQ(machine.files.GetPathKind(from), sys::PathKind::kFile);
  }
}

// A task of the check's name that a standard user made before the run is deleted, and the
// check's own is created anew, Administrators' and SYSTEM's alone. When the user makes it again
// between the deletion and the registration, nothing is registered over it: the record says so.
TEST(Verification, ATaskPlantedFirstIsNeverRegisteredOver) {
  const std::u16string task(kTask.begin(), kTask.end());
  for (const bool plantedAgain : {false, true}) {
    SCOPED_TRACE(plantedAgain ? "planted again after the deletion" : "planted before the run");
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    const std::u16string usersProgram = u"C:\\Users\\user\\mine.exe";
    ASSERT_TRUE(machine.tasks.UserCreatesTask(task, usersProgram, u""));
    if (plantedAgain) {
      machine.tasks.afterDelete = [&] { machine.tasks.UserCreatesTask(task, usersProgram, u""); };
    }
    const sim::RunReport report = fixture.Run(NotebookPackage());
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    ASSERT_EQ(report.json["history"].size(), 1u);
    ASSERT_EQ(machine.tasks.tasks.count(task), 1u);
    const sim::SimTask& registered = machine.tasks.tasks.at(task);
    if (!plantedAgain) {
      EXPECT_EQ(report.json["history"][0]["verification"], "pending");
      EXPECT_TRUE(registered.administratorsOnly);
      EXPECT_EQ(registered.program, kVerifyCopy);
      EXPECT_EQ(registered.arguments, u"/VERIFY");
      continue;
    }
    EXPECT_EQ(report.json["history"][0]["verification"], "not-scheduled");
    EXPECT_TRUE(fixture::LogHas(report, "Fail to register the task " + std::string(kTask)));
    EXPECT_FALSE(registered.administratorsOnly);
    EXPECT_EQ(registered.program, usersProgram);
    EXPECT_EQ(machine.files.GetPathKind(kVerifyCopy), sys::PathKind::kMissing);
  }
}

}  // namespace
}  // namespace tarvolin
