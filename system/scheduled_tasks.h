#pragma once
// Tasks of the system's task scheduler: one started at system start as SYSTEM, and its removal.

#include <string_view>

namespace tarvolin::sys {

class ScheduledTasks {
 public:
  virtual ~ScheduledTasks() = default;
  // Creates the task name that runs program (an absolute path) with arguments at every system
  // start under the SYSTEM account, with the highest rights, and that only Administrators and
  // SYSTEM may read or change. Never replaces a task of that name: false when one exists.
  virtual bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                                   std::u16string_view arguments) = 0;
  // True when the task is gone (also when there was none).
  virtual bool DeleteTask(std::u16string_view name) = 0;
};

}  // namespace tarvolin::sys
