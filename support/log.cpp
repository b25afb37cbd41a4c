#include "support/log.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/paths.h"
#include "support/work_folder.h"
#include "system/files.h"
#include "system/machine.h"

namespace tarvolin {

namespace {

// The other thread holds the file only for one entry, so a short wait nearly always gets it.
constexpr std::uint32_t kRetryStepMilliseconds = 10;
constexpr std::uint32_t kRetryLimitMilliseconds = 1000;
// Start-up writes a handful of entries before the work folder is secured; a run without a work
// folder must not grow memory without bound.
constexpr std::size_t kWaitingLimit = 256;
// A run writes a few hundred entries; a copy that keeps growing past this keeps its beginning.
constexpr std::size_t kRunCopyLimit = 4 * 1024 * 1024;

}  // namespace

std::vector<std::uint8_t> LogEntryBytes(std::u16string_view text) {
  text = text.substr(0, std::min(text.size(), kLogEntryLimit));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() + 2);
  for (char16_t unit : text) {
    if (unit == u'\n') bytes.push_back('\r');
    bytes.push_back(unit > 0xFF ? std::uint8_t{'?'} : static_cast<std::uint8_t>(unit));
  }
  bytes.push_back('\r');
  bytes.push_back('\n');
  return bytes;
}

void AppLog::InitPath() {
  const std::u16string path =
      WorkFolderUnder(files_.GetEnvironmentVariable(u"TEMP").value_or(u"")) +
      std::u16string(kLogFileName);
  // A log whose path does not fit is not written at all.
  path_ = FitsPath(path) ? path : u"";
}

void AppLog::Open() {
  std::lock_guard lock(mutex_);
  if (open_) return;
  open_ = true;
  for (const std::u16string& entry : waiting_) Append(entry);
  waiting_.clear();
}

std::vector<std::uint8_t> AppLog::RunBytes() {
  std::lock_guard lock(mutex_);
  return runBytes_;
}

bool AppLog::IsOpen() {
  std::lock_guard lock(mutex_);
  return open_;
}

void AppLog::WriteEntry(std::u16string_view text) {
  {
    std::lock_guard lock(mutex_);
    if (runBytes_.size() < kRunCopyLimit) {
      const std::vector<std::uint8_t> bytes = LogEntryBytes(text);
      runBytes_.insert(runBytes_.end(), bytes.begin(), bytes.end());
    }
    if (!open_) {
      if (waiting_.size() < kWaitingLimit) {
        waiting_.emplace_back(text.substr(0, std::min(text.size(), kLogEntryLimit)));
      }
      return;
    }
  }
  Append(text);
}

void AppLog::Append(std::u16string_view text) {
  if (path_.empty()) return;
  const sys::OpenRequest request{sys::Access::kWrite, sys::Share::kNone,
                                 sys::Disposition::kOpenAlways, /*refuseLinks=*/true};
  std::uint32_t error = 0;
  auto file = files_.OpenFile(path_, request, error);
  for (std::uint32_t waited = 0;
       !file && error == sys::error::kSharingViolation && waited < kRetryLimitMilliseconds;
       waited += kRetryStepMilliseconds) {
    clock_.Sleep(kRetryStepMilliseconds);
    file = files_.OpenFile(path_, request, error);
  }
  // A second name of the file could be anywhere: such a log is not written.
  if (!file || file->LinkCount() != 1u || !file->SeekToEnd()) return;
  file->Write(LogEntryBytes(text));
}

}  // namespace tarvolin
