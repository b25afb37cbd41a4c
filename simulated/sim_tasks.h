#pragma once
// The task scheduler and the registry of the simulated machine: what was registered and set,
// kept for the report and for running the start-up tasks at a simulated restart. Both belong to
// the machine, so, as on Windows, a program without administrator rights changes neither
// (E_ACCESSDENIED, ERROR_ACCESS_DENIED).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "simulated/sim_system.h"
#include "system/registry.h"
#include "system/scheduled_tasks.h"

namespace tarvolin::sim {

struct SimTask {
  std::u16string program;
  std::u16string arguments;
};

class SimScheduledTasks : public sys::ScheduledTasks {
 public:
  explicit SimScheduledTasks(SimFacts& facts) : facts_(facts) {}

  bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                           std::u16string_view arguments) override {
    if (refuse || !facts_.IsUserAnAdmin()) return false;
    tasks[std::u16string(name)] = {std::u16string(program), std::u16string(arguments)};
    return true;
  }
  bool DeleteTask(std::u16string_view name) override {
    if (!facts_.IsUserAnAdmin()) return false;
    tasks.erase(std::u16string(name));
    return true;
  }

  std::map<std::u16string, SimTask> tasks;
  bool refuse = false;  // registration fails, as without the service

 private:
  SimFacts& facts_;
};

class SimRegistry : public sys::Registry {
 public:
  using Value = std::variant<std::uint32_t, std::u16string>;

  explicit SimRegistry(SimFacts& facts) : facts_(facts) {}

  bool SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value) override {
    return Set(key, name, value);
  }
  bool SetString(std::u16string_view key, std::u16string_view name,
                 std::u16string_view value) override {
    return Set(key, name, std::u16string(value));
  }

  std::map<std::u16string, std::map<std::u16string, Value>> keys;

 private:
  bool Set(std::u16string_view key, std::u16string_view name, Value value) {
    if (!facts_.IsUserAnAdmin()) return false;
    keys[std::u16string(key)][std::u16string(name)] = std::move(value);
    return true;
  }

  SimFacts& facts_;
};

}  // namespace tarvolin::sim
