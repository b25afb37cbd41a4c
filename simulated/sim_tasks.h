#pragma once
// The task scheduler and the registry of the simulated machine: what was registered and set,
// kept for the report and for running the start-up tasks at a simulated restart.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "system/registry.h"
#include "system/scheduled_tasks.h"

namespace tarvolin::sim {

struct SimTask {
  std::u16string program;
  std::u16string arguments;
};

class SimScheduledTasks : public sys::ScheduledTasks {
 public:
  bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                           std::u16string_view arguments) override {
    if (refuse) return false;
    tasks[std::u16string(name)] = {std::u16string(program), std::u16string(arguments)};
    return true;
  }
  bool DeleteTask(std::u16string_view name) override {
    tasks.erase(std::u16string(name));
    return true;
  }

  std::map<std::u16string, SimTask> tasks;
  bool refuse = false;  // registration fails, as without the service
};

class SimRegistry : public sys::Registry {
 public:
  using Value = std::variant<std::uint32_t, std::u16string>;

  bool SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value) override {
    keys[std::u16string(key)][std::u16string(name)] = value;
    return true;
  }
  bool SetString(std::u16string_view key, std::u16string_view name,
                 std::u16string_view value) override {
    keys[std::u16string(key)][std::u16string(name)] = std::u16string(value);
    return true;
  }

  std::map<std::u16string, std::map<std::u16string, Value>> keys;
};

}  // namespace tarvolin::sim
