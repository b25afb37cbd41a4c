#pragma once
// One run of a package on one described machine, shared by the single-machine and the
// many-machine forms of tarvolin-sim.

#include <optional>
#include <string>

#include "simulated/machine_description.h"
#include "simulated/run_report.h"
#include "simulated/sim_machine.h"

namespace tarvolin::simtool {

// Reads and parses the description at path; the files it names are found beside it. The error
// does not repeat the path.
bool LoadMachineDescription(const std::string& path, sim::MachineDescription& description,
                            std::string& error);

struct RunRequest {
  const std::string* package = nullptr;  // the program file with its package
  std::string packageName;               // the file name the program gets unless described
  std::optional<int> answer;             // given: wins over the description's answers
  std::u16string commandTail;
};

// Places the program on the machine and runs it; false with an error when it cannot be placed.
bool RunOnMachine(const sim::MachineDescription& description, sim::SimMachine& machine,
                  const RunRequest& request, sim::RunReport& report, std::string& error);

// Whether a run is continued at the next start: it ended with a restart, a power-off or
// /NOREBOOT.
bool WantsRestart(const sim::RunReport& report);

// The machine the description asks for, on root (empty: a fresh temporary one).
sim::SimMachineConfig ConfigFor(const sim::MachineDescription& description,
                                const RunRequest& request, const std::string& root);

}  // namespace tarvolin::simtool
