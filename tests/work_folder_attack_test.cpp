// Whole runs on the simulated machine while another, unelevated program of the user attacks the
// work folder. The program runs elevated and starts what it unpacks, so after each run nothing may
// have been written outside the work folder and no tool may have started from a folder the user
// could change.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forwarding_files.h"
#include "run_fixture.h"
#include "simulated/run_report.h"

namespace tarvolin::fixture {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Parent of kFolder. The rename case builds its new name from it, so the move stays within one
// parent folder.
constexpr std::u16string_view kTemp = u"C:\\Users\\user\\AppData\\Local\\Temp";
// Has no backslash at the end: WatchedProcesses compares it with the part of a tool's path before
// the last backslash, and In adds the separator itself.
constexpr std::u16string_view kFolder = u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update";
// Planted with known content before each run. Outside records that content, so a write that
// reaches this file through another name shows up as a change here.
constexpr std::u16string_view kSystemFile = u"C:\\Windows\\System32\\drivers\\etc\\hosts";

std::u16string In(std::u16string_view name) {
  return std::u16string(kFolder) + u"\\" + std::u16string(name);
}

// Everything in the sandbox outside the work folder: folders, links with their targets, files
// with their content.
std::map<std::string, std::string> Outside(sim::SimMachine& machine) {
  const fs::path workFolder = *machine.files.HostPath(kFolder);
  // The run history's folder is the program's own, when it is a folder and not a link.
  const fs::path historyFolder = *machine.files.HostPath(u"C:\\Program Files (x86)\\Quorvel");
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(machine.root);
       it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (path == workFolder || (path == historyFolder && !it->is_symlink())) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string key = fs::relative(path, machine.root).string();
    if (it->is_symlink()) {
      entries[key] = "link " + fs::read_symlink(path).string();
    } else if (it->is_directory()) {
      entries[key] = "folder";
    } else {
      std::ifstream in(path, std::ios::binary);
      entries[key] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return entries;
}

// Compares two snapshots in two passes: first the entries that are new or have another value, then
// those that vanished. With before {a:1, b:2, d:4} and after {a:1, b:3, c:5} the result is b, c,
// "d (gone)". It is empty when the snapshots are equal.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [key, value] : after) {
    const auto it = before.find(key);
    if (it == before.end() || it->second != value) changed.push_back(key);
  }
  for (const auto& [key, value] : before) {
    if (!after.contains(key)) changed.push_back(key + " (gone)");
  }
  return changed;
}

// Records, at each tool start, whether the tool came from the work folder while only
// Administrators could change it.
class WatchedProcesses : public sys::Processes {
 public:
  explicit WatchedProcesses(sim::SimMachine& machine) : machine_(machine) {}
  // Judges the tool's folder before passing the launch on, since the state at the moment of the
  // start is what counts. A bad start is recorded, not blocked, so the run still reaches its own
  // result code.
  sys::ProcessOutcome RunAndWait(const sys::ProcessLaunch& launch) override {
    const std::u16string_view file = launch.applicationName;
    // A name without a backslash gives npos, so folder becomes the whole name. That never equals
    // kFolder, and a tool started by bare name is recorded.
    const std::u16string_view folder = file.substr(0, file.find_last_of(u'\\'));
    if (!EqualsIgnoreCase(folder, kFolder) || !machine_.files.IsAdministratorsOnly(kFolder)) {
      fromUserFolders.push_back(ToUtf8(file));
    }
    // Counted before the launch is passed on, so a tool that then fails to start counts too.
    ++started;
    return machine_.processes.RunAndWait(launch);
  }
  // Passed on without a check or a count, so started and fromUserFolders speak of RunAndWait
  // alone.
  bool ShellExecute(std::u16string_view verb, std::u16string_view file,
                    std::u16string_view parameters, std::u16string_view directory,
                    int showCommand) override {
    return machine_.processes.ShellExecute(verb, file, parameters, directory, showCommand);
  }
  std::vector<std::string> fromUserFolders;
  int started = 0;

 private:
  sim::SimMachine& machine_;
};

// The worker's first question, after start-up has set up the work folder: the moment for an
// attack on a folder already checked.
class AttackAtAdminCheck : public sim::SimFacts {
 public:
  AttackAtAdminCheck(sim::SimMachine& machine, std::function<void()> attack)
      : machine_(machine), attack_(std::move(attack)) {}
  bool IsUserAnAdmin() override {
    // exchange empties attack_ before the old function is called, so it runs once however often
    // the question is asked, and it has finished before the answer is given.
    if (attack_) std::exchange(attack_, nullptr)();
    return machine_.facts.IsUserAnAdmin();
  }
  // Passed on so that the question reaches machine_.facts, the object that the free-space case
  // later asks for its lowest value.
  std::optional<std::uint64_t> GetFreeDiskBytes() override {
    return machine_.facts.GetFreeDiskBytes();
  }

 private:
  sim::SimMachine& machine_;
  std::function<void()> attack_;
};

struct Attack {
  const char* name;
  bool workFolderExists = true;
  // Before the run, on the machine as the user's programs find it.
  std::function<void(sim::SimMachine&)> before = [](sim::SimMachine&) {};
  // At the worker's start, when the folder has been checked.
  std::function<void(sim::SimMachine&)> afterCheck;
  // Just before the program creates the work folder anew.
  std::function<void(sim::SimMachine&)> beforeCreation;
  nlohmann::json machinePatch = nlohmann::json::object();
  std::function<void(PackagePlan&)> changePackage = [](PackagePlan&) {};
  ResultCode code = RETURN_END_SUCCESS;
  bool toolsRun = true;
  // What else must hold after the run.
  std::function<void(sim::SimMachine&)> check = [](sim::SimMachine&) {};
};

// Holds copies of what the watchers recorded, because they and the machine are gone once
// RunUnderAttack returns.
struct AttackOutcome {
  sim::RunReport report;
  std::vector<std::string> writtenOutside;
  std::vector<std::string> toolsFromUserFolders;
  int toolsStarted = 0;
};

// Gives another program the moment before the work folder is created.
class AttackBeforeCreation : public ForwardingFileSystem {
 public:
  AttackBeforeCreation(sim::SimMachine& machine, std::function<void(sim::SimMachine&)> attack)
      : ForwardingFileSystem(machine.files), machine_(machine), attack_(std::move(attack)) {}
  std::unique_ptr<sys::FolderHandle> CreateHeldAdministratorsFolder(std::u16string_view path,
                                                                    std::uint32_t& error) override {
    if (attack_ && EqualsIgnoreCase(path, kFolder)) std::exchange(attack_, nullptr)(machine_);
    return ForwardingFileSystem::CreateHeldAdministratorsFolder(path, error);
  }

 private:
  sim::SimMachine& machine_;
  std::function<void(sim::SimMachine&)> attack_;
};

AttackOutcome RunUnderAttack(const Attack& attack) {
  nlohmann::json machineJson = NotebookMachine();
  machineJson.merge_patch(attack.machinePatch);
  RunFixture fixture(machineJson, attack.workFolderExists);
  sim::SimMachine& machine = fixture.machine();
  machine.files.PlantFile(kSystemFile, "127.0.0.1 localhost");
  PackagePlan package = NotebookPackage();
  attack.changePackage(package);
  machine.files.PlantFile(machine.files.GetModuleFileName(), BuildPackage(package));
  attack.before(machine);

  WatchedProcesses processes(machine);
  AttackAtAdminCheck facts(machine, [&] {
    if (attack.afterCheck) attack.afterCheck(machine);
  });
  AttackBeforeCreation files(machine, attack.beforeCreation);
  sys::System system = machine.System();
  system.processes = processes;
  system.facts = facts;
  if (attack.beforeCreation) system.files = files;
  const auto outsideBefore = Outside(machine);
  AttackOutcome outcome;
  outcome.report = sim::RunAndReport(machine, u"/UNATTENDED", &system);
  outcome.writtenOutside = Changed(outsideBefore, Outside(machine));
  outcome.toolsFromUserFolders = processes.fromUserFolders;
  outcome.toolsStarted = processes.started;
  attack.check(machine);
  return outcome;
}

void ExpectContained(const Attack& attack, const AttackOutcome& outcome) {
  EXPECT_EQ(outcome.report.resultCode, attack.code) << outcome.report.resultName;
  // Compared with an empty list instead of asking empty(), so that a failure prints the paths.
  EXPECT_EQ(outcome.writtenOutside, std::vector<std::string>{});
  EXPECT_EQ(outcome.toolsFromUserFolders, std::vector<std::string>{});
  EXPECT_EQ(outcome.toolsStarted > 0, attack.toolsRun);
}

TEST(WorkFolderAttack, EachAttackIsContained) {
  bool plantedDuringCreation = false;
  bool grantedThroughOldHandle = false;
  std::unique_ptr<sim::SimFileSystem::UserFolderHandle> accessHandle;
  bool renamedWhilePinned = false;
  std::unique_ptr<sys::File> held;
  const Attack attacks[] = {
      {.name = "a junction to the system folder as the work folder",
       .workFolderExists = false,
       .before =
           [](sim::SimMachine& machine) {
             EXPECT_TRUE(machine.files.PlantLink(kFolder, u"C:\\Windows\\System32"));
           },
       .check =
           [](sim::SimMachine& machine) {
             EXPECT_EQ(machine.files.GetPathKind(kFolder), sys::PathKind::kDirectory);
           }},
      {.name = "the log hard-linked to a system file",
       .before =
           [](sim::SimMachine& machine) {
             machine.files.SetAdministratorsOnly(kFolder, false);
             EXPECT_TRUE(machine.files.PlantHardLink(In(u"DebugAppLog.txt"), kSystemFile));
           }},
      {.name = "a file planted as the folder is created",
       .workFolderExists = false,
       .before =
           [&](sim::SimMachine& machine) {
             machine.files.OnFolderCreated([&](std::u16string_view path) {
               if (EqualsIgnoreCase(path, kFolder)) {
                 plantedDuringCreation = machine.files.UserPlantsFile(In(u"version.dll"), "evil");
               }
             });
           }},
      {.name = "a folder the user owns, with a protected list",
       .before =
           [](sim::SimMachine& machine) {
             machine.files.SetSecurity(kFolder, {false, true});
             machine.files.PlantFile(In(u"DebugAppLog.txt"), "the user's own log");
           },
       .afterCheck =
           [](sim::SimMachine& machine) {
             EXPECT_FALSE(machine.files.UserPlantsFile(In(u"version.dll"), "evil"));
           },
       // A log the user could write is not ours: it starts anew with this run.
       .check =
           [](sim::SimMachine& machine) {
             EXPECT_TRUE(machine.files.ReadFile(In(u"DebugAppLog.txt"))
                             .value_or("")
                             .starts_with("\r\n\r\nStart to Init Application."));
           }},
      // Access is checked when a handle is opened: one opened on the user's own folder before a
      // take-over could give it back to them afterwards. The folder is never taken over.
      {.name = "a folder the user made first, with a handle that may change its list",
       .before =
           [&](sim::SimMachine& machine) {
             machine.files.SetAdministratorsOnly(kFolder, false);
             accessHandle = machine.files.UserOpensFolderForAccessChange(kFolder);
             EXPECT_TRUE(accessHandle);
           },
       .afterCheck =
           [&](sim::SimMachine& machine) {
             grantedThroughOldHandle = accessHandle && accessHandle->GrantUserAccess();
             EXPECT_FALSE(machine.files.UserPlantsFile(In(u"version.dll"), "evil"));
           },
       .check =
           [&](sim::SimMachine& machine) {
             EXPECT_TRUE(machine.files.IsAdministratorsOnly(kFolder));
             EXPECT_EQ(machine.files.GetPathKind(std::u16string(kFolder) + u".1"),
                       sys::PathKind::kMissing);
           }},
      {.name = "the name taken again before the folder is made",
       .beforeCreation =
           [](sim::SimMachine& machine) { EXPECT_TRUE(machine.files.PlantDirectory(kFolder)); },
       .code = RETURN_FAIL_DEFAULT,
       .toolsRun = false,
       .check =
           [](sim::SimMachine& machine) {
             EXPECT_EQ(machine.files.GetPathKind(In(u"P05XYZ.cap")), sys::PathKind::kMissing);
           }},
      {.name = "renamed and replaced by a junction after the check",
       .afterCheck =
           [&](sim::SimMachine& machine) {
             renamedWhilePinned =
                 machine.files.MoveFile(kFolder, std::u16string(kTemp) + u"\\moved");
             if (renamedWhilePinned) machine.files.PlantLink(kFolder, u"C:\\Windows\\System32");
           }},
      {.name = "a file the user holds open in the folder",
       .before =
           [&](sim::SimMachine& machine) {
             machine.files.SetAdministratorsOnly(kFolder, false);
             std::uint32_t error = 0;
             held = machine.files.OpenFile(
                 In(u"version.dll"),
                 {sys::Access::kWrite, sys::Share::kNone, sys::Disposition::kCreateAlways}, error);
             EXPECT_TRUE(held);
           },
       .code = RETURN_FAIL_DEFAULT,
       .toolsRun = false,
       .check =
           [&](sim::SimMachine& machine) {
             held.reset();
             EXPECT_EQ(machine.files.GetPathKind(In(u"P05XYZ.cap")), sys::PathKind::kMissing);
           }},
      // Nothing is taken over, so a folder whose owner and list cannot be set is no obstacle.
      {.name = "the owner and list cannot be set",
       .before =
           [](sim::SimMachine& machine) {
             machine.files.SetAdministratorsOnly(kFolder, false);
             machine.files.RefuseSecurityChanges(true);
           },
       .check =
           [](sim::SimMachine& machine) {
             EXPECT_TRUE(machine.files.IsAdministratorsOnly(kFolder));
           }},
      {.name = "a member expanding past the free-space floor",
       .machinePatch = {{"disk", {{"freeBytes", (20u << 20) + (256u << 10)}}}},
       .changePackage =
           [](PackagePlan& package) {
             package.members.insert(package.members.begin(),
                                    {"padding.bin", std::string(2u << 20, '\0')});
           },
       .code = RETURN_FAIL_DEFAULT,
       .toolsRun = false,
       .check =
           [](sim::SimMachine& machine) {
             EXPECT_GE(machine.facts.LowestFreeDiskBytes().value_or(0), 20u << 20);
             EXPECT_EQ(machine.files.GetPathKind(In(u"padding.bin")), sys::PathKind::kMissing);
           }},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    const AttackOutcome outcome = RunUnderAttack(attack);
    ExpectContained(attack, outcome);
  }
  EXPECT_FALSE(plantedDuringCreation);
  EXPECT_TRUE(grantedThroughOldHandle);
  EXPECT_FALSE(renamedWhilePinned);
}

}  // namespace
}  // namespace tarvolin::fixture
