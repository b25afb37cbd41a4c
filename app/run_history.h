#pragma once
// The run history "Quorvel\Tarvolin\history.jsonl" under the Program Files folder: one JSON object
// a line for each run, the last kHistoryRecordsKept of them, in a folder that belongs to
// Administrators alone under a folder where only administrators can create anything. Deployment
// tools read it; the check after the restart reads its last pending record.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flash/tool_launch.h"
#include "support/result_code.h"

namespace tarvolin {

class RunState;

namespace sys {
class FileSystem;
class FolderHandle;
}  // namespace sys

inline constexpr std::u16string_view kHistoryFileName = u"history.jsonl";
inline constexpr std::size_t kHistoryRecordsKept = 100;
inline constexpr std::size_t kHistoryBytesRead = 1u << 20;  // of the file's end, at most

struct HistoryRecord {
  std::string time;  // UTC, "2026-12-18T09:30:00Z"
  std::string package;
  std::string packageSha256;
  std::string product;
  std::string partNumber;
  std::string biosVersionBefore;
  std::string biosVersionNew;
  ResultCode resultCode{};
  std::string endAction = "none";  // "restart", "poweroff", "none"
  std::vector<ToolRun> tools;
  std::string verification = "not-needed";  // "pending", "not-needed", "verified", "mismatch"
  std::string biosVersionFound;  // the check's record: the version the machine came up with
  std::string bitlocker;         // a run's record: BitLockerStateName; the check's record has none
  std::optional<std::uint32_t> bitlockerError;
};

// Writes bytes as the whole content of path through a new file beside it that is renamed into
// place; a link at either name is removed, never written through.
bool ReplaceFileContent(sys::FileSystem& files, std::u16string_view path,
                        std::span<const std::uint8_t> bytes);

// The record as one line of JSON, without the line end.
std::string HistoryLine(const HistoryRecord& record);

// The text of a string member of a line as HistoryLine writes it; nullopt when it has none.
std::optional<std::string> HistoryField(std::string_view line, std::string_view name);

// "Quorvel\Tarvolin" under the Program Files folder the system names, without a closing
// backslash; nullopt when the system names none.
std::optional<std::u16string> HistoryFolderPath(sys::FileSystem& files);

// The history folder, made and held as Administrators' alone while the object lives.
class HistoryStore {
 public:
  HistoryStore();
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Makes "Quorvel" when missing (with the rights it inherits; an existing one is used as it is)
  // and "Tarvolin" as Administrators' alone (created so or taken over), both held open. False
  // (logged) when either cannot be had safely; nothing is then written.
  bool Open(RunState& runState);
  // HistoryFolderPath; empty until opened.
  const std::u16string& folder() const { return folder_; }
  // The records' lines, oldest first: the last kHistoryRecordsKept whole lines of the file's last
  // kHistoryBytesRead bytes; none when the file is missing, a link or unreadable.
  std::vector<std::string> Lines(RunState& runState) const;
  // Writes the history with line added, the oldest lines beyond the kept count dropped, into a
  // new file that is then renamed into place.
  bool Append(RunState& runState, std::string_view line);

 private:
  std::u16string folder_;
  std::vector<std::unique_ptr<sys::FolderHandle>> held_;
};

}  // namespace tarvolin
