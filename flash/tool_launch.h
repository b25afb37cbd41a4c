#pragma once
// What the flash and MICOM launchers share: the command line of each flash tool and the start of
// a tool from the work folder.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_options.h"
#include "platform/system_info.h"

namespace tarvolin {

class AppLog;

namespace sys {
class FileSystem;
class Processes;
}  // namespace sys

// The longest command line a tool is started with; a longer one is refused, never cut.
inline constexpr std::size_t kToolCommandLineLimit = 511;
// The system error reported for a refused line: ERROR_FILENAME_EXCED_RANGE.
inline constexpr std::uint32_t kCommandLineTooLongError = 206;

// Each flash tool's line, " " and extraFlashArgs included.
std::u16string AmiFlashCommandLine(const SystemInfo& currentSystem, const BiosFileInfo& newBios,
                                   const PackageOptions& options, std::uint32_t isWow64);
std::u16string QWinFlashCommandLine(const BiosFileInfo& newBios, const PackageOptions& options);
std::u16string PhoenixEfiFlashCommandLine(const BiosFileInfo& newBios, double phoenixCoreVersion,
                                          const PackageOptions& options, std::uint32_t isWow64);

// The program a line starts: its first word in the folder, with ".exe" when the word has no
// extension. The executable search is never used, since it looks in the program's own folder
// first, where anything downloaded beside the package could sit.
std::u16string ToolPath(std::u16string_view folder, std::u16string_view commandLine);

struct ToolRun {
  std::u16string commandLine;
  std::uint32_t exitCode = 0;
};

// What a tool start reaches: the system's files and processes, the log, and the run's count and
// records of the tools it started.
struct ToolLaunchPorts {
  sys::FileSystem& files;
  sys::Processes& processes;
  AppLog& log;
  std::atomic<std::uint32_t>& toolsStarted;  // MICOM updater and BIOS flash tools
  std::vector<ToolRun>& toolRuns;            // each started tool, for the run history
};

struct ToolLogTexts {
  std::u16string_view command;  // one %s: the command line
  std::u16string_view failure;  // one %x: the system error
};

// Logs the line, starts its program from the work folder (the current directory when that is
// empty) with the folder as its current directory and as TEMP and TMP in the system's environment,
// without a window under FLAG_SILENT, and waits for its end. True when it ran to its end; its exit
// code is not looked at.
bool RunTool(const ToolLaunchPorts& ports, UpdateFlags flags, std::u16string_view workFolder,
             std::u16string_view commandLine, const ToolLogTexts& texts);

}  // namespace tarvolin
