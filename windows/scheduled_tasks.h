#pragma once
// Start-up tasks through the Task Scheduler's COM interface.

#include <string>
#include <string_view>

#include "system/scheduled_tasks.h"

namespace tarvolin::win {

// The definition RegisterStartupTask registers, as the scheduler's XML.
std::wstring StartupTaskXml(std::wstring_view program, std::wstring_view arguments);

class ScheduledTasks : public sys::ScheduledTasks {
 public:
  bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                           std::u16string_view arguments) override;
  bool DeleteTask(std::u16string_view name) override;
};

}  // namespace tarvolin::win
