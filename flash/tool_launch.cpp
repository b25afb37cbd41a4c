#include "flash/tool_launch.h"

#include "support/log.h"
#include "support/paths.h"
#include "system/files.h"
#include "system/processes.h"

namespace tarvolin {

std::u16string ToolPath(std::u16string_view folder, std::u16string_view commandLine) {
  const std::u16string_view program = commandLine.substr(0, commandLine.find(u' '));
  std::u16string path = PathInFolder(folder, program);
  // Only the first word is searched for a dot: "tool new.rom" still gives tool.exe, although its
  // argument has one.
  if (program.find(u'.') == std::u16string_view::npos) path += u".exe";
  return path;
}

bool RunTool(const ToolLaunchPorts& ports, UpdateFlags flags, std::u16string_view workFolder,
             std::u16string_view commandLine, const ToolLogTexts& texts) {
  ports.log.Write(texts.command, commandLine);
  if (commandLine.size() > kToolCommandLineLimit) {
    ports.log.Write(texts.failure, kCommandLineTooLongError);
    return false;
  }

  sys::ProcessLaunch launch;
  launch.currentDirectory =
      workFolder.empty() ? ports.files.GetCurrentDirectory() : std::u16string(workFolder);
  launch.applicationName = ToolPath(launch.currentDirectory, commandLine);
  launch.commandLine = commandLine;
  // The tools run elevated: nothing of the user's session environment may choose what they load.
  launch.environment = sys::ChildEnvironment::kSystem;
  launch.temporaryFolder = launch.currentDirectory;
  while (launch.temporaryFolder.size() > 3 && launch.temporaryFolder.back() == u'\\') {
    launch.temporaryFolder.pop_back();
  }
  launch.creationFlags = sys::kCreateDefaultErrorMode;
  if (flags.Has(FLAG_SILENT)) launch.creationFlags |= sys::kCreateNoWindow;

  const sys::ProcessOutcome outcome = ports.processes.RunAndWait(launch);
  if (outcome.created) {
    ++ports.toolsStarted;
    ports.toolRuns.push_back({std::u16string(commandLine), outcome.exitCode});
  }
  if (!outcome.created || !outcome.exitCodeRead) {
    ports.log.Write(texts.failure, outcome.error);
    return false;
  }
  return true;
}

}  // namespace tarvolin
