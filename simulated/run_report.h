#pragma once
// One program run on a simulated machine and the report of what it did, for the dry-run tool and
// the end-to-end tests.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/result_code.h"

namespace tarvolin::sys {
struct System;
}

namespace tarvolin::sim {

class SimMachine;

struct RunReport {
  ResultCode resultCode{};     // the program's own code
  std::uint32_t exitCode = 0;  // what the process exits with
  std::string resultName;
  std::vector<std::string> log;  // the lines this run added to the log file
  std::string endAction;         // "restart", "poweroff" or "none", the words of the history
  nlohmann::json json;           // the whole report
};

// An event of what went over the driver's device: a port or memory access, or what the
// controllers made of one ("port.write 0064 AD", "ec.command 9D", "kbc.lost 0060 74").
bool IsHardwareEvent(std::string_view event);

// Reports only what this run did, though the machine may have been run on before.
// system: the interfaces the program gets; null for the machine's own.
RunReport RunAndReport(SimMachine& machine, std::u16string_view commandTail,
                       const sys::System* system = nullptr);

// What the machine holds across runs: the run history's records as written ("history"), the
// values of the result key ("registry") and the names of the registered tasks ("scheduledTasks").
void ReportMachineState(SimMachine& machine, nlohmann::json& report);

// The restart after a run: the files marked for deletion go, the BIOS version becomes that of the
// last pending record's image unless the flash did not take, and every start-up task runs as the
// system would run it. Returns {result, biosVersion, exitCode} of the check (result "none" when
// no task ran).
nlohmann::json RestartMachine(SimMachine& machine, bool flashApplies);

}  // namespace tarvolin::sim
