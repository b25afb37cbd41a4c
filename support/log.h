#pragma once
// The diagnostic log "DebugAppLog.txt" in the work folder: one entry per step, appended from
// either thread, never reported as failing.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/format.h"

namespace tarvolin {

namespace sys {
class FileSystem;
class Clock;
}  // namespace sys

inline constexpr std::size_t kLogEntryLimit = 1023;  // characters kept of one entry

// One entry as the file holds it: cut at 1,023 characters, LF as CR LF, closed with CR LF, code
// units above U+00FF as "?".
std::vector<std::uint8_t> LogEntryBytes(std::u16string_view text);

class AppLog {
 public:
  AppLog(sys::FileSystem& files, sys::Clock& clock) : files_(files), clock_(clock) {}

  // InitAppLogPath: "TEMP", a backslash unless it ends with one,
  // "__Quorvel_Update\DebugAppLog.txt".
  void InitPath();
  std::u16string_view Path() const { return path_; }

  // Until the work folder is secured nothing may reach the disk: entries wait in memory, and
  // Open writes them, in order, and every later entry directly. A log never opened writes nothing.
  void Open();
  bool IsOpen();

  template <typename... Args>
  void Write(std::u16string_view format, const Args&... args) {
    WriteEntry(Format(format, args...));
  }
  // Appends one already formatted entry: cut at 1,023 characters, LF written as CR LF, closed
  // with CR LF, code units above U+00FF written as "?".
  void WriteEntry(std::u16string_view text);

  // This run's entries as the file holds them, whether or not they reached it: the copy a
  // deployment tool collects.
  std::vector<std::uint8_t> RunBytes();

 private:
  void Append(std::u16string_view text);

  sys::FileSystem& files_;
  sys::Clock& clock_;
  std::u16string path_;
  std::mutex mutex_;  // guards the waiting entries and the switch to writing
  bool open_ = false;
  std::vector<std::u16string> waiting_;
  std::vector<std::uint8_t> runBytes_;  // guarded by mutex_
};

}  // namespace tarvolin
