#include "app/verification.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/application.h"
#include "app/report_result.h"
#include "app/run_history.h"
#include "app/run_state.h"
#include "app/update_context.h"
#include "app/update_run.h"
#include "package/package.h"
#include "package/signature.h"
#include "platform/smbios.h"
#include "support/paths.h"
#include "support/text.h"
#include "system/digest.h"
#include "system/files.h"
#include "system/machine.h"
#include "system/registry.h"
#include "system/scheduled_tasks.h"

namespace tarvolin {
namespace {

std::string UtcTimestamp(RunState& runState) {
  const sys::LocalTime now = runState.system.facts->GetUtcTime();
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{now.year},
                unsigned{now.month}, unsigned{now.day}, unsigned{now.hour}, unsigned{now.minute},
                unsigned{now.second});
  return text;
}

// Accepts both kinds of slash, and a path without one is returned whole. The result is a view into
// the caller's path.
std::u16string_view FileNameOf(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::string_view EndActionName(EndAction action) {
  switch (action) {
    case EndAction::kReboot:
      return "restart";
    case EndAction::kPowerOff:
      return "poweroff";
    case EndAction::kNone:
      break;
  }
  return "none";
}

// The SHA-256 of a file read back whole; nullopt when it cannot be read or digested.
std::optional<sys::Sha256Value> DigestOfFile(RunState& runState, std::u16string_view path) {
  std::uint32_t error = 0;
  const auto file = runState.system.files->OpenFile(
      path, {sys::Access::kRead, sys::Share::kRead, sys::Disposition::kOpenExisting, true}, error);
  std::unique_ptr<sys::Hash> hash;
  if (!file || runState.system.digests->StartSha256(hash) != sys::digest::kOk || !hash) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> piece(64 * 1024);
  for (std::size_t got = 0;;) {
    if (!ReadFully(*file, piece, got)) return std::nullopt;
    if (got == 0) break;
    if (hash->Update(std::span(piece).first(got)) != sys::digest::kOk) return std::nullopt;
  }
  sys::Sha256Value value{};
  if (hash->Finish(value) != sys::digest::kOk) return std::nullopt;
  return value;
}

std::u16string VerifyCopyPath(const HistoryStore& store) {
  return PathInFolder(store.folder(), kVerifyProgramName);
}

// The copy is made of the program part read through the handle the check held, and the task is
// registered only once the copy's digest is that of the bytes checked. True when the copy is in
// place and its task registered; otherwise neither is left behind.
bool ArmVerification(RunState& runState, const HistoryStore& store, CheckedProgram& program) {
  sys::FileSystem& files = *runState.system.files;
  const std::u16string copy = VerifyCopyPath(store);
  std::vector<std::uint8_t> part(static_cast<std::size_t>(program.programPartSize));
  std::size_t got = 0;
  const bool read = program.file && !part.empty() && program.programPartSha256 &&
                    program.file->Seek(0) && ReadFully(*program.file, part, got) &&
                    got == part.size();
  if (!read || !ReplaceFileContent(files, copy, part)) {
    runState.log.Write(u"Fail to place the verification program %s", copy);
    return false;
  }
  if (DigestOfFile(runState, copy) != program.programPartSha256) {
    files.DeleteFile(copy);
    runState.log.Write(u"Fail to place the verification program %s", copy);
    return false;
  }
  // A task of that name may have been made by anyone, with an access list of their own, which
  // registering over it could keep: it goes, and ours is created anew.
  sys::ScheduledTasks& tasks = *runState.system.tasks;
  if (!tasks.DeleteTask(kVerifyTaskName) ||
      !tasks.RegisterStartupTask(kVerifyTaskName, copy, kVerifyOption)) {
    runState.log.Write(u"Fail to register the task %s", kVerifyTaskName);
    files.DeleteFile(copy);
    return false;
  }
  return true;
}

// The last record still waiting for its check; none when a check came after it.
std::optional<std::string> LastPending(const std::vector<std::string>& lines) {
  // Searches from the newest record back. "not-needed" records are passed over, so pending
  // followed by not-needed still gives the pending one, while pending followed by verified gives
  // none.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const auto verification = HistoryField(*line, "verification");
    if (verification == "pending") return *line;
    if (verification == "verified" || verification == "mismatch") return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void RecordRun(UpdateContext& context, ResultCode code) {
  RunState& runState = context.runState;
  sys::FileSystem& files = *runState.system.files;
  const SystemInfo& info = context.systemInfo;
  CheckedProgram& program = context.program;
  // A run that ended before the check reads the held file here; without a digest the record is
  // still kept, as for a package that could not be read.
  DigestCheckedProgram(*runState.system.digests, program);

  HistoryRecord record;
  record.time = UtcTimestamp(runState);
  record.package = ToUtf8(FileNameOf(files.GetModuleFileName()));
  record.packageSha256 = program.sha256;
  record.product = ToUtf8(info.productName.View());
  record.partNumber = ToUtf8(info.partNumber.View());
  record.biosVersionBefore = ToUtf8(info.biosVersion.View());
  record.biosVersionNew = ToUtf8(context.biosUpdater.newBios.biosVersion.View());
  record.resultCode = code;
  record.endAction =
      EndActionName(EndActionFor(code, info.systemType, runState.packageOptions.updateMethod));
  for (const ToolRun& tool : runState.toolRuns) {
    record.tools.push_back({tool.commandLine, tool.exitCode});
  }
  const bool pending =
      runState.flashToolsStarted > 0 && (code == RETURN_END_SUCCESS || code == RETURN_END_NOREBOOT);
  record.verification = pending ? "pending" : "not-needed";
  record.bitlocker = BitLockerStateName(runState.bitLocker.state);
  record.bitlockerError = runState.bitLocker.error;

  HistoryStore store;
  if (!store.Open(runState)) {
    runState.log.Write(u"Skip the run history");
    return;
  }
  if (pending && !ArmVerification(runState, store, program)) {
    record.verification = "not-scheduled";
  }
  if (!store.Append(runState, HistoryLine(record))) {
    runState.log.Write(u"Fail to write the run history");
    // Without its pending record the check would find nothing to do and stay registered.
    if (record.verification == "pending") {
      runState.system.tasks->DeleteTask(kVerifyTaskName);
      files.DeleteFile(VerifyCopyPath(store));
    }
  }
}

bool IsVerifyCommand(std::u16string_view tail) {
  while (!tail.empty() && (tail.front() == u' ' || tail.front() == u'\t')) tail.remove_prefix(1);
  while (!tail.empty() && (tail.back() == u' ' || tail.back() == u'\t')) tail.remove_suffix(1);
  // The option must be the whole tail: " /verify " matches, "/VERIFY /X" does not.
  return EqualsIgnoreCase(tail, kVerifyOption);
}

// The check's own success (nothing pending, or the version found): the code 0, which has no name.
constexpr ResultCode kCheckPassed = static_cast<ResultCode>(0);

ResultCode RunVerification(RunState& runState) {
  // Only the copy a run placed in the history folder may act: started from anywhere else (the
  // package itself, before the restart) it would record a false outcome, remove the task and
  // mark its own file for deletion.
  sys::FileSystem& files = *runState.system.files;
  const auto folder = HistoryFolderPath(files);
  if (!folder ||
      !EqualsIgnoreCase(files.GetModuleFileName(), PathInFolder(*folder, kVerifyProgramName))) {
    return RETURN_FAIL_INVALID_OPTION;
  }
  sys::Sync& sync = *runState.system.sync;
  InstanceGuard guard;
  if (!guard.Acquire(sync, runState.log)) return RETURN_FAIL_ALREADY_RUNNING;

  HistoryStore store;
  if (!store.Open(runState)) return kCheckPassed;
  const auto pending = LastPending(store.Lines(runState));
  if (!pending) return kCheckPassed;

  SmbiosBiosInformation bios;
  runState.smbiosTable->ReadBiosInformation(*runState.system.smbios, *runState.system.facts, bios);
  const std::string expected = HistoryField(*pending, "biosVersionNew").value_or("");
  const bool verified =
      !bios.version.empty() && VersionCheckFindsEqual(bios.version, FromUtf8(expected));
  const ResultCode code = verified ? kCheckPassed : RETURN_FAIL_VERIFY;

  HistoryRecord record;
  record.time = UtcTimestamp(runState);
  for (const auto& [field, name] :
       {std::pair{&record.package, "package"}, std::pair{&record.packageSha256, "packageSha256"},
        std::pair{&record.product, "product"}, std::pair{&record.partNumber, "partNumber"},
        std::pair{&record.biosVersionBefore, "biosVersionBefore"}}) {
    *field = HistoryField(*pending, name).value_or("");
  }
  record.biosVersionNew = expected;
  record.biosVersionFound = ToUtf8(bios.version);
  record.resultCode = code;
  record.verification = verified ? "verified" : "mismatch";
  store.Append(runState, HistoryLine(record));

  sys::Registry& registry = *runState.system.registry;
  registry.SetDword(kResultKey, u"LastResult", ToNumber(code));
  registry.SetString(kResultKey, u"LastBiosVersion", bios.version);
  registry.SetString(kResultKey, u"LastVerification", FromUtf8(record.verification));
  registry.SetString(kResultKey, u"LastPackage", FromUtf8(record.package));

  runState.system.tasks->DeleteTask(kVerifyTaskName);
  files.DeleteAtRestart(files.GetModuleFileName());
  return code;
}

}  // namespace tarvolin
