#pragma once
// Tasks of the system's task scheduler: one started at system start as SYSTEM, and its removal.

#include <string_view>

namespace tarvolin::sys {

class ScheduledTasks {
 public:
  virtual ~ScheduledTasks() = default;
  // Registers (or replaces) the task name that runs program with arguments at every system start
  // under the SYSTEM account, with the highest rights. True when it is registered.
  virtual bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                                   std::u16string_view arguments) = 0;
  // True when the task is gone (also when there was none).
  virtual bool DeleteTask(std::u16string_view name) = 0;
};

}  // namespace tarvolin::sys
