// The run history and the check after the restart, on the simulated machine.

#include "app/verification.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/run_history.h"
#include "app/update_run.h"
#include "forwarding_files.h"
#include "package/package_options.h"
#include "run_fixture.h"
#include "simulated/run_report.h"
#include "simulated/sim_digest.h"
#include "simulated/sim_program.h"
#include "support/result_code.h"
#include "system/digest.h"

namespace tarvolin {
namespace {

using fixture::NotebookMachine;
using fixture::NotebookPackage;
using fixture::PackagePlan;
using fixture::RunFixture;
using json = nlohmann::json;

constexpr std::u16string_view kHistoryFolder = u"C:\\ProgramData\\Quorvel\\Tarvolin";
constexpr std::u16string_view kHistoryFile = u"C:\\ProgramData\\Quorvel\\Tarvolin\\history.jsonl";
constexpr std::u16string_view kVerifyCopy =
    u"C:\\ProgramData\\Quorvel\\Tarvolin\\TarvolinVerify.exe";
constexpr std::string_view kTask = "Quorvel BIOS Update Verification";

json Patched(const json& patch) {
  json machine = NotebookMachine();
  machine.merge_patch(patch);
  return machine;
}

std::string Digest(std::string_view text) {
  sim::SimDigests digests;
  std::string hex;
  EXPECT_EQ(
      sys::Sha256Hex(
          digests, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), hex),
      sys::digest::kOk);
  return hex;
}

TEST(RunHistory, LinesKeepEveryFieldAndReadBack) {
  HistoryRecord record;
  record.product = "Q\"X\\5\n00";
  record.resultCode = RETURN_FAIL_DEFAULT;
  record.tools = {{u"QFlash64 /file \"a b\".cap", 3}};
  const std::string line = HistoryLine(record);
  const json parsed = json::parse(line);
  EXPECT_EQ(parsed["product"], "Q\"X\\5\n00");
  EXPECT_EQ(parsed["resultCode"], 0x80000020u);
  EXPECT_EQ(parsed["resultName"], "RETURN_FAIL_DEFAULT");
  EXPECT_EQ(parsed["tools"],
            json::parse(R"([{"commandLine":"QFlash64 /file \"a b\".cap","exitCode":3}])"));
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
  std::uint32_t updateMethod;
  std::u16string tail;
  std::optional<int> answer;  // the confirmation's answer
  ResultCode code;
  std::string verification;  // of the run's record
  std::string endAction;
  // After the restart: the check's outcome ("" when nothing is registered).
  std::string afterRestart;
  ResultCode verifyExitCode;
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
       RETURN_FAIL_VERIFY},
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
    EXPECT_EQ(record["packageSha256"], Digest(program));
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
    EXPECT_EQ(report.json["history"][1]["packageSha256"], Digest(program));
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
  EXPECT_EQ(sim::RunProgram(machine, u"/VERIFY").exitCode, RETURN_FAIL_ALREADY_RUNNING);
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
  machine.files.SetAdministratorsOnly(u"C:\\ProgramData\\Quorvel", true);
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
TEST(Verification, ACopyThatIsNotTheCheckedProgramIsNotRegistered) {
  class ChangedCopy : public fixture::ForwardingFileSystem {
   public:
    explicit ChangedCopy(sim::SimFileSystem& files) : ForwardingFileSystem(files), files_(files) {}
    bool MoveFile(std::u16string_view from, std::u16string_view to) override {
      const bool moved = ForwardingFileSystem::MoveFile(from, to);
      if (moved && to.ends_with(kVerifyProgramName)) files_.PlantFile(to, "MZ not the program");
      return moved;
    }

   private:
    sim::SimFileSystem& files_;
  };
  RunFixture fixture(NotebookMachine());
  sim::SimMachine& machine = fixture.machine();
  ChangedCopy files(machine.files);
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
    bool programDataUnset;
  } cases[] = {
      {"a file as the Quorvel folder",
       std::u16string(kHistoryFolder.substr(0, kHistoryFolder.rfind(u'\\'))), false},
      {"a file as the Tarvolin folder", std::u16string(kHistoryFolder), false},
      {"ProgramData not set", u"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    if (!c.fileAt.empty()) machine.files.PlantFile(c.fileAt, "a file");
    if (c.programDataUnset) machine.files.SetEnvironment(u"ProgramData", std::nullopt);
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
    EXPECT_EQ(report.json["history"][0]["verification"], "pending");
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

// Folders the user can reach at the history's place: a link is removed, never written through;
// folders that cannot be made Administrators' alone leave the run without a history and without
// a changed result.
TEST(RunHistory, FolderAttacksWriteNothingThroughThem) {
  struct Attack {
    const char* name;
    std::u16string linkAt;  // empty: none
    bool refuseSecurity;
    bool historyWritten;
  } const attacks[] = {
      {"the Quorvel folder a junction", u"C:\\ProgramData\\Quorvel", false, true},
      {"the Tarvolin folder a junction", u"C:\\ProgramData\\Quorvel\\Tarvolin", false, true},
      {"the history file a link", std::u16string(kHistoryFile), false, true},
      {"a user's folder that cannot be taken over", u"", true, false},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    RunFixture fixture(NotebookMachine());
    sim::SimMachine& machine = fixture.machine();
    const std::u16string target = u"C:\\Users\\user\\target";
    machine.files.PlantDirectory(target);
    machine.files.PlantFile(target + u"\\history.jsonl", "mine\n");
    if (!attack.linkAt.empty()) {
      if (attack.linkAt == kHistoryFile) {
        machine.files.PlantDirectory(kHistoryFolder);
        machine.files.SetAdministratorsOnly(u"C:\\ProgramData\\Quorvel", true);
        machine.files.SetAdministratorsOnly(kHistoryFolder, true);
        machine.files.PlantLink(attack.linkAt, target + u"\\history.jsonl");
      } else {
        machine.files.PlantDirectory(u"C:\\ProgramData\\Quorvel");
        machine.files.PlantLink(attack.linkAt, target);
      }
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
  }
}

}  // namespace
}  // namespace tarvolin
