#pragma once
// The task scheduler and the registry of the simulated machine: what was registered and set,
// kept for the report and for running the start-up tasks at a simulated restart. Both belong to
// the machine, so, as on Windows, a program without administrator rights changes neither
// (E_ACCESSDENIED, ERROR_ACCESS_DENIED).

#include <cstdint>
#include <functional>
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
  bool administratorsOnly = true;  // false: its maker, a standard user, may still change it
};

class SimScheduledTasks : public sys::ScheduledTasks {
 public:
  explicit SimScheduledTasks(SimFacts& facts) : facts_(facts) {}

  // As TASK_CREATE: a task of the name already there is never replaced (ERROR_ALREADY_EXISTS),
  // and the program must be a full path.
  bool RegisterStartupTask(std::u16string_view name, std::u16string_view program,
                           std::u16string_view arguments) override {
    if (refuse || !facts_.IsUserAnAdmin() || tasks.contains(std::u16string(name))) return false;
    if (program.size() < 3 || program[1] != u':' || program[2] != u'\\') return false;
    tasks[std::u16string(name)] = {std::u16string(program), std::u16string(arguments), true};
    return true;
  }
  bool DeleteTask(std::u16string_view name) override {
    if (!facts_.IsUserAnAdmin()) return false;
    tasks.erase(std::u16string(name));
    if (afterDelete) std::exchange(afterDelete, nullptr)();
    return true;
  }
  // What a standard user may do: create a task of their own, that they can change afterwards.
  bool UserCreatesTask(std::u16string_view name, std::u16string_view program,
                       std::u16string_view arguments) {
    if (tasks.contains(std::u16string(name))) return false;
    tasks[std::u16string(name)] = {std::u16string(program), std::u16string(arguments), false};
    return true;
  }

  std::map<std::u16string, SimTask> tasks;
  bool refuse = false;                // registration fails, as without the service
  std::function<void()> afterDelete;  // another program's moment, right after the next deletion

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
