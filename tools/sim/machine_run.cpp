#include "tools/sim/machine_run.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/result_code.h"
#include "support/text.h"
#include "tools/common/host_file.h"

namespace tarvolin::simtool {

bool LoadMachineDescription(const std::string& path, sim::MachineDescription& description,
                            std::string& error) {
  tools::HostFileError readError = tools::HostFileError::kNone;
  const auto text = tools::ReadHostFile<std::string>(path, readError);
  if (!text) {
    error = "cannot read the machine description";
    return false;
  }
  std::string problem;
  if (!sim::ParseMachineDescription(*text, description, problem,
                                    std::filesystem::path(path).parent_path())) {
    error = "bad machine description: " + problem;
    return false;
  }
  return true;
}

sim::SimMachineConfig ConfigFor(const sim::MachineDescription& description,
                                const RunRequest& request, const std::string& root) {
  sim::SimMachineConfig config = description.config;
  config.root = root;
  // A described program path wins; otherwise a package named tool.exe is set to run from the
  // Downloads folder as tool.exe.
  if (!description.programPathGiven) {
    config.files.moduleFileName = u"C:\\Users\\user\\Downloads\\" + FromUtf8(request.packageName);
  }
  return config;
}

bool WantsRestart(const sim::RunReport& report) {
  return report.endAction != "none" || report.resultCode == RETURN_END_NOREBOOT;
}

bool RunOnMachine(const sim::MachineDescription& description, sim::SimMachine& machine,
                  const RunRequest& request, sim::RunReport& report, std::string& error) {
  // Has to come before the answer override below, which replaces the answers the description gave.
  sim::ApplyMachineDescription(description, machine);
  if (request.answer) {
    machine.messageBoxes.Script({});
    machine.messageBoxes.SetDefaultAnswer(*request.answer);
  }
  const std::u16string programPath = machine.files.GetModuleFileName();
  if (!machine.files.PlantFile(programPath, *request.package)) {
    error = "cannot place the program at " + ToUtf8(programPath);
    return false;
  }
  report = sim::RunAndReport(machine, request.commandTail);
  return true;
}

}  // namespace tarvolin::simtool
