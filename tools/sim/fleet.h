#pragma once
// A package run on every machine description of a folder: the release check of a model line.

#include <string>

#include "tools/sim/machine_run.h"

namespace tarvolin::simtool {

// Runs the request on each "*.json" of folder, each on a fresh machine, several at a time, and
// prints one line per machine in name order (or, with json, one document). Exit status: 0 when
// every machine ended with result 1 or 2 (and, with restart, came up on the new BIOS), 1 when one
// did not, 2 when a description or the folder could not be used.
struct FleetOptions {
  bool json = false;
  bool restart = false;  // each machine restarts after its run and runs the check after it
  unsigned jobs = 1;     // machines run at once
  std::string html;      // set: the release report is also written there as one HTML page
};

int RunFleet(const std::string& folder, const RunRequest& request, const FleetOptions& options);

}  // namespace tarvolin::simtool
