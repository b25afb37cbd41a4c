#include "app/run_outcome.h"

#include <memory>
#include <vector>

#include "app/run_history.h"
#include "app/run_state.h"
#include "support/format.h"
#include "support/text.h"
#include "support/work_folder.h"
#include "system/files.h"

namespace tarvolin {
namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// The length of a full path's drive part ("C:\"); 0 for any other path.
std::size_t RootLength(std::u16string_view path) {
  if (path.size() < 3 || path[1] != u':' || !IsSeparator(path[2])) return 0;
  const char16_t drive = static_cast<char16_t>(path[0] | 0x20);
  return drive >= u'a' && drive <= u'z' ? 3 : 0;
}

}  // namespace

std::uint32_t ProcessExitCode(ResultCode code, bool msiExitCodes, EndAction endAction) {
  if (!msiExitCodes) return ToNumber(code);
  switch (code) {
    case RETURN_END_SUCCESS:
      return endAction == EndAction::kNone ? kMsiRestartRequired : kMsiRestarting;
    case RETURN_END_NOREBOOT:
      return kMsiRestartRequired;
    case RETURN_FAIL_BIOS_DATE:
      return kMsiSuccess;
    case RETURN_FAIL_DISK_SPACE:
    case RETURN_FAIL_AC_ADAPTER:
    case RETURN_FAIL_BATTERY:
    case RETURN_FAIL_AC_AND_BATTERY:
    case RETURN_FAIL_ALREADY_RUNNING:
      return kMsiAnotherInstall;
    case RETURN_FAIL_USER_CANCEL:
      return kMsiUserExit;
    default:
      return kMsiFailure;
  }
}

bool WriteLogCopy(sys::FileSystem& files, std::u16string_view path,
                  std::span<const std::uint8_t> bytes, std::u16string& reason) {
  // A write to a share as SYSTEM hands the machine's credentials to its server; "\\.\" and
  // "\\?\" reach devices and other name spaces.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    reason = u"a network or device path";
    return false;
  }
  const std::size_t root = RootLength(path);
  if (root == 0) {
    reason = u"not a full path";
    return false;
  }
  bool isFolder = IsSeparator(path.back());
  std::vector<std::u16string_view> parts;
  for (std::size_t position = root; position < path.size();) {
    std::size_t end = position;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string_view part = path.substr(position, end - position);
    if (part == u"." || part == u"..") {
      reason = u"not a full path";
      return false;
    }
    if (!part.empty()) parts.push_back(part);
    position = end + 1;
  }
  // Each folder is checked and then held, so none can be swapped for a link behind the check.
  std::vector<std::unique_ptr<sys::FolderHandle>> held;
  std::u16string current(path.substr(0, root));
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const std::u16string next =
        index == 0 ? current + std::u16string(parts[index]) : PathInFolder(current, parts[index]);
    const sys::PathKind kind = files.GetPathKind(next);
    const bool last = index + 1 == parts.size();
    if (kind == sys::PathKind::kLink) {
      reason = u"a part of the path is a link";
      return false;
    }
    if (last && !isFolder && kind != sys::PathKind::kDirectory) {
      current = next;
      break;
    }
    if (kind != sys::PathKind::kDirectory) {
      reason = u"the folder does not exist";
      return false;
    }
    std::uint32_t error = 0;
    auto handle = files.OpenFolder(next, error);
    if (!handle) {
      reason = error == sys::error::kCantAccessFile ? u"a part of the path is a link"
                                                    : u"the folder cannot be opened";
      return false;
    }
    held.push_back(std::move(handle));
    current = next;
    if (last) isFolder = true;
  }
  const std::u16string target = isFolder ? PathInFolder(current, kLogFileName) : current;
  if (!FitsPath(target + u".new")) {
    reason = u"the path is too long";
    return false;
  }
  const sys::PathKind kind = files.GetPathKind(target);
  if (kind == sys::PathKind::kLink) {
    reason = u"a part of the path is a link";
    return false;
  }
  if (kind == sys::PathKind::kDirectory || !ReplaceFileContent(files, target, bytes)) {
    reason = u"the file cannot be written";
    return false;
  }
  return true;
}

std::uint32_t CloseRun(RunState& runState, ResultCode code, EndAction endAction) {
  runState.result = code;
  const std::u16string last =
      Format(u"Result : %08X %s", ToNumber(code), Widen(ResultCodeName(code)));
  const std::u16string_view copyPath = runState.deployment.logCopyPath.View();
  if (!copyPath.empty()) {
    // The copy ends as the log does, with the result.
    std::vector<std::uint8_t> bytes = runState.log.RunBytes();
    const std::vector<std::uint8_t> lastBytes = LogEntryBytes(last);
    bytes.insert(bytes.end(), lastBytes.begin(), lastBytes.end());
    std::u16string reason;
    if (!WriteLogCopy(*runState.system.files, copyPath, bytes, reason)) {
      runState.log.Write(u"Fail to write the log to %s : %s", copyPath, reason);
    }
  }
  runState.log.WriteEntry(last);
  return ProcessExitCode(code, runState.deployment.msiExitCodes, endAction);
}

}  // namespace tarvolin
