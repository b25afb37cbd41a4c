// The whole machine identification over an arbitrary raw SMBIOS table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/run_state.h"
#include "fuzz_support.h"
#include "platform/smbios.h"
#include "platform/system_info.h"
#include "simulated/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvolin::sim::SimMachine machine(tarvolin::fuzz::InMemoryMachine("smbios"));
  machine.smbios.config.reachable = true;
  machine.smbios.config.rawTable = std::vector<std::uint8_t>(data, data + size);
  machine.recorder.events.clear();
  tarvolin::RunState runState(machine.System());  // a fresh, unloaded table store each time
  tarvolin::SystemInfo info{};
  static_cast<void>(info.Collect(*runState.smbiosTable, *runState.system.smbios,
                                 *runState.system.facts, runState.log));
  return 0;
}
