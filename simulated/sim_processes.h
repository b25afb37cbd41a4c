#pragma once
// Child processes of the simulated machine: a tool "runs" when its program file exists in the
// sandbox, is recorded with everything it was started with, and exits with a chosen code. As on
// Windows, a start folder that is not a folder (ERROR_DIRECTORY) or a program file held open in a
// way that keeps it from being read (ERROR_SHARING_VIOLATION) refuses the start.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "simulated/recorder.h"
#include "system/processes.h"

namespace tarvolin::sim {

class SimFileSystem;

struct SimProcessesConfig {
  std::uint32_t exitCode = 0;  // for every tool not named in exitCodes
  // By tool name, the program's file name without ".exe" ("afuwinx64"), without regard to case.
  std::map<std::u16string, std::uint32_t> exitCodes;
  // By tool name as above: tools Windows refuses to start (ERROR_BAD_EXE_FORMAT), and tools that
  // run to their end but whose exit code cannot be read afterwards (ERROR_ACCESS_DENIED).
  std::vector<std::u16string> cannotStart;
  std::vector<std::u16string> exitCodeUnreadable;
  // The machine's own variables, which a tool started with the system's environment gets; the
  // program's own environment is the file system's, these with the user's additions.
  std::map<std::u16string, std::u16string> systemEnvironment = {
      {u"ComSpec", u"C:\\Windows\\system32\\cmd.exe"},
      {u"Path", u"C:\\Windows\\system32;C:\\Windows;C:\\Windows\\System32\\Wbem"},
      {u"ProgramData", u"C:\\ProgramData"},
      {u"SystemRoot", u"C:\\Windows"},
      {u"TEMP", u"C:\\Windows\\TEMP"},
      {u"TMP", u"C:\\Windows\\TEMP"},
      {u"windir", u"C:\\Windows"}};
};

class SimProcesses : public sys::Processes {
 public:
  SimProcesses(SimFileSystem& files, Recorder& recorder, SimProcessesConfig config = {})
      : files_(files), recorder_(recorder), config_(std::move(config)) {}

  sys::ProcessOutcome RunAndWait(const sys::ProcessLaunch& launch) override;
  bool ShellExecute(std::u16string_view verb, std::u16string_view file,
                    std::u16string_view parameters, std::u16string_view directory,
                    int showCommand) override;

  SimProcessesConfig& Config() { return config_; }

 private:
  std::uint32_t ExitCodeOf(std::u16string_view applicationName) const;
  std::map<std::u16string, std::u16string> EnvironmentOf(const sys::ProcessLaunch& launch) const;
  static bool Names(const std::vector<std::u16string>& names, std::u16string_view applicationName);

  SimFileSystem& files_;
  Recorder& recorder_;
  SimProcessesConfig config_;
};

}  // namespace tarvolin::sim
