#include "simulated/sim_processes.h"

#include <cstdio>

#include "simulated/sim_files.h"
#include "support/text.h"
#include "system/files.h"

namespace tarvolin::sim {

namespace {

constexpr std::uint32_t kAccessDenied = 5;
constexpr std::uint32_t kBadExeFormat = 193;
constexpr std::uint32_t kDirectoryInvalid = 267;  // ERROR_DIRECTORY

// Eight digits and the terminating zero fill the buffer exactly; 0x400 becomes 00000400.
std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// Takes what follows the last slash of either kind and drops a final .exe in any case:
// C:\Tools\Flash.EXE gives Flash. The result is a view into the argument and must not outlive it.
std::u16string_view ToolName(std::u16string_view applicationName) {
  const std::size_t slash = applicationName.find_last_of(u"\\/");
  std::u16string_view name =
      slash == std::u16string_view::npos ? applicationName : applicationName.substr(slash + 1);
  if (name.size() >= 4 && EqualsIgnoreCase(name.substr(name.size() - 4), u".exe")) {
    name.remove_suffix(4);
  }
  return name;
}

}  // namespace

std::uint32_t SimProcesses::ExitCodeOf(std::u16string_view applicationName) const {
  const std::u16string_view tool = ToolName(applicationName);
  // The map's keys differ by case but the comparison does not, so of two keys equal but for case
  // the first in map order wins.
  for (const auto& [name, code] : config_.exitCodes) {
    if (EqualsIgnoreCase(name, tool)) return code;
  }
  return config_.exitCode;
}

bool SimProcesses::Names(const std::vector<std::u16string>& names,
                         std::u16string_view applicationName) {
  const std::u16string_view tool = ToolName(applicationName);
  for (const std::u16string& name : names) {
    if (EqualsIgnoreCase(name, tool)) return true;
  }
  return false;
}

sys::ProcessOutcome SimProcesses::RunAndWait(const sys::ProcessLaunch& launch) {
  sys::ProcessOutcome outcome;
  const auto fail = [&](std::uint32_t error) {
    outcome.error = error;
    recorder_.Event("process.fail " + ToUtf8(launch.applicationName) + " error " +
                    std::to_string(error));
    return outcome;
  };
  // Windows checks the folder the process is to start in before it looks at the program.
  if (!launch.currentDirectory.empty() &&
      files_.GetPathKind(launch.currentDirectory) != sys::PathKind::kDirectory) {
    return fail(kDirectoryInvalid);
  }
  // Without a full path a real start would search folders; nothing here may depend on that.
  if (launch.applicationName.empty() ||
      files_.GetPathKind(launch.applicationName) != sys::PathKind::kFile) {
    return fail(sys::error::kFileNotFound);
  }
  // The program file is opened to be run, sharing it only for reading: a handle still writing it
  // keeps it from starting.
  std::uint32_t openError = 0;
  if (!files_.OpenFile(launch.applicationName,
                       {sys::Access::kRead, sys::Share::kRead, sys::Disposition::kOpenExisting},
                       openError) &&
      openError == sys::error::kSharingViolation) {
    return fail(openError);
  }
  if (Names(config_.cannotStart, launch.applicationName)) return fail(kBadExeFormat);
  outcome.created = true;
  outcome.exitCodeRead = !Names(config_.exitCodeUnreadable, launch.applicationName);
  outcome.exitCode = outcome.exitCodeRead ? ExitCodeOf(launch.applicationName) : 0;
  if (!outcome.exitCodeRead) outcome.error = kAccessDenied;
  recorder_.processes.push_back({launch.applicationName, launch.commandLine,
                                 launch.currentDirectory, launch.creationFlags, outcome.exitCode,
                                 EnvironmentOf(launch)});
  recorder_.Event("process.run " + ToUtf8(launch.applicationName) + " flags " +
                  Hex8(launch.creationFlags) + " in " + ToUtf8(launch.currentDirectory) + " : " +
                  ToUtf8(launch.commandLine) + " -> exit " + std::to_string(outcome.exitCode));
  return outcome;
}

std::map<std::u16string, std::u16string> SimProcesses::EnvironmentOf(
    const sys::ProcessLaunch& launch) const {
  if (launch.environment == sys::ChildEnvironment::kParent) return files_.Environment();
  std::map<std::u16string, std::u16string> environment = config_.systemEnvironment;
  std::erase_if(environment, [](const auto& variable) {
    return EqualsIgnoreCase(variable.first, u"TEMP") || EqualsIgnoreCase(variable.first, u"TMP");
  });
  environment[u"TEMP"] = launch.temporaryFolder;
  environment[u"TMP"] = launch.temporaryFolder;
  return environment;
}

bool SimProcesses::ShellExecute(std::u16string_view verb, std::u16string_view file,
                                std::u16string_view parameters, std::u16string_view directory,
                                int showCommand) {
  recorder_.shellStarts.push_back({std::u16string(verb), std::u16string(file),
                                   std::u16string(parameters), std::u16string(directory),
                                   showCommand});
  recorder_.Event("shell.execute " + ToUtf8(verb) + " " + ToUtf8(file) + " " + ToUtf8(parameters) +
                  " in " + ToUtf8(directory) + " show " + std::to_string(showCommand));
  return true;
}

}  // namespace tarvolin::sim
