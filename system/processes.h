#pragma once
// Child processes: started, waited for without time limit, exit code read; and shell starts.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolin::sys {

inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;
inline constexpr std::uint32_t kCreateDefaultErrorMode = 0x04000000;
inline constexpr int kShowHide = 0;

// kSystem: the machine's own variables, as a service gets them (none of the user's session, whose
// PATH any program of the user may change), with TEMP and TMP set to temporaryFolder.
enum class ChildEnvironment : std::uint8_t { kParent, kSystem };

struct ProcessLaunch {
  std::u16string applicationName;  // full path of the program to start
  std::u16string commandLine;
  std::uint32_t creationFlags = 0;
  std::u16string currentDirectory;
  ChildEnvironment environment = ChildEnvironment::kParent;
  std::u16string temporaryFolder;
};

struct ProcessOutcome {
  bool created = false;
  bool exitCodeRead = false;
  std::uint32_t exitCode = 0;
  std::uint32_t error = 0;  // system error code of the step that failed
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Creates the process (handles not inherited, the environment the launch asks for), waits for
  // its end without time limit and reads its exit code. A system environment that cannot be built
  // fails the start: the parent's is never taken in its place.
  virtual ProcessOutcome RunAndWait(const ProcessLaunch& launch) = 0;
  // ShellExecute with no owner window; true when the start was accepted. Not waited for.
  virtual bool ShellExecute(std::u16string_view verb, std::u16string_view file,
                            std::u16string_view parameters, std::u16string_view directory,
                            int showCommand) = 0;
};

}  // namespace tarvolin::sys
