#pragma once
// The JSON machine description of the dry-run tool and the end-to-end tests, mapped onto the
// configuration of every simulated component. Unknown keys are refused, so that a typo never
// silently leaves a default in place.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulated/sim_machine.h"

namespace tarvolin::sim {

struct MachineDescription {
  SimMachineConfig config;
  bool instanceRunning = false;             // another instance holds the single-instance mutex
  std::vector<PlantedObject> namedObjects;  // made and held by other processes
  std::vector<int> messageBoxAnswers;       // in order; then the default answer
  std::optional<int> defaultAnswer;
  bool programPathGiven = false;  // windows.programPath named the program's file
  bool flashApplies = true;       // tools.flashApplies: the new image is what runs after a restart
};

// Parses a description; false with an error that names the bad key ("windows.wow64: ...").
// folder: where the description lies; the files it names (smbiosFile) are relative to it.
bool ParseMachineDescription(std::string_view jsonText, MachineDescription& description,
                             std::string& error, const std::filesystem::path& folder = {});

// What a description asks of a machine once it exists (held mutex, scripted answers).
void ApplyMachineDescription(const MachineDescription& description, SimMachine& machine);

}  // namespace tarvolin::sim
