#pragma once
// Start-up tasks through the Task Scheduler's COM interface.

#include "system/scheduled_tasks.h"

namespace tarvolin::win {

class ScheduledTasks : public sys::ScheduledTasks {
 public:
  bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                           std::u16string_view arguments) override;
  bool DeleteTask(std::u16string_view name) override;
};

}  // namespace tarvolin::win
