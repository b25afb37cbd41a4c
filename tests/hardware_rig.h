#pragma once
// A simulated machine with a run state and an I/O driver client on it, for the hardware tests.

#include <memory>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "platform/io_driver.h"
#include "simulated/sim_machine.h"
#include "support/text.h"

namespace tarvolin::testing {

inline constexpr std::u16string_view kWorkFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";

inline sim::SimMachineConfig RigConfig(sim::HardwareDescription hardware = {}) {
  sim::SimMachineConfig config;
  config.hardware = std::move(hardware);
  return config;
}

class HardwareRig {
 public:
  explicit HardwareRig(sim::SimMachineConfig config = RigConfig())
      : machine(std::move(config)), runState(machine.System()) {
    machine.files.PlantDirectory(kWorkFolder.substr(0, kWorkFolder.size() - 1));
    machine.files.PlantFile(std::u16string(kWorkFolder) + u"QBIOSIO32.sys", "driver32");
    machine.files.PlantFile(std::u16string(kWorkFolder) + u"QBIOSIO64.sys", "driver64");
    runState.workFolder.Assign(kWorkFolder);
    runState.log.InitPath();
    runState.log.Open();  // the folder stands for a secured work folder
    driver = NewDriver();
  }

  // A client of the driver on this machine, as a run makes one.
  std::unique_ptr<IoDriver> NewDriver() {
    return std::make_unique<IoDriver>(*runState.system.drivers, *runState.system.clock,
                                      *runState.system.facts, runState.log,
                                      runState.workFolder.View());
  }

  // The log as lines, without their CR LF.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    const std::string content = machine.files.ReadFile(runState.log.Path()).value_or("");
    std::size_t start = 0;
    while (start < content.size()) {
      const std::size_t end = content.find("\r\n", start);
      lines.push_back(content.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 2;
    }
    return lines;
  }

  // Events recorded since the last Mark(), optionally only those beginning with prefix.
  void Mark() { mark_ = machine.recorder.events.size(); }
  std::vector<std::string> Events(std::string_view prefix = "") const {
    std::vector<std::string> out;
    const auto& events = machine.recorder.events;
    for (std::size_t i = mark_; i < events.size(); ++i) {
      if (events[i].starts_with(prefix)) out.push_back(events[i]);
    }
    return out;
  }

  sim::SimMachine machine;
  RunState runState;
  std::unique_ptr<IoDriver> driver;

 private:
  std::size_t mark_ = 0;
};

}  // namespace tarvolin::testing
