#pragma once
// Host files and a built tool run in a folder, with its exit status and output captured.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/common/host_file.h"

namespace tarvolin::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// The whole file, or "" when there is none: a test compares what it finds.
inline std::string ReadHostFile(const std::filesystem::path& path) {
  tools::HostFileError error;
  return tools::ReadHostFile<std::string>(path, error).value_or("");
}

inline void WriteHostFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Runs tool with arguments (a shell fragment, whose own redirections win) in folder, with no
// standard input; what it writes to standard output and error is captured through two files in
// folder, removed again.
inline ToolRun RunToolIn(const std::filesystem::path& folder, const std::string& tool,
                         const std::string& arguments) {
  const std::string command = "cd '" + folder.string() + "' && '" + tool + "' </dev/null " +
                              arguments + " >.stdout 2>.stderr";
  const int status = std::system(command.c_str());
  ToolRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadHostFile(folder / ".stdout");
  run.err = ReadHostFile(folder / ".stderr");
  std::filesystem::remove(folder / ".stdout");
  std::filesystem::remove(folder / ".stderr");
  return run;
}

}  // namespace tarvolin::testing
