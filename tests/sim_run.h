#pragma once
// One run state on a fresh simulated machine, with its log path set and the work folder present,
// so a test can run a step and read back what it logged.

#include <string>
#include <string_view>
#include <vector>

#include "app/run_state.h"
#include "simulated/sim_machine.h"

namespace tarvolin::fixture {

inline constexpr std::u16string_view kWorkFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update";

class SimRun {
 public:
  explicit SimRun(sim::SimMachineConfig config = {})
      : machine(std::move(config)), runState(machine.System()) {
    machine.files.PlantDirectory(kWorkFolder);
    runState.log.InitPath();
    runState.log.Open();  // the folder stands for a secured work folder
  }

  // The log's lines in order (an entry holding line feeds gives several lines).
  std::vector<std::string> LogLines() {
    const std::string content = machine.files.ReadFile(runState.log.Path()).value_or("");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
      const std::size_t end = content.find("\r\n", start);
      if (end == std::string::npos) {
        lines.push_back(content.substr(start));
        break;
      }
      lines.push_back(content.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // How many recorded events begin with a prefix, such as "smbios.read".
  std::size_t CountEvents(std::string_view prefix) const {
    std::size_t count = 0;
    for (const std::string& event : machine.recorder.events) {
      if (event.starts_with(prefix)) ++count;
    }
    return count;
  }

  sim::SimMachine machine;
  RunState runState;
};

}  // namespace tarvolin::fixture
