#pragma once
// What the program did on the simulated machine, in order, for tests and the dry-run report.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarvolin::sim {

// A number as the event lines show it: upper-case hex, zero-padded to digits.
inline std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

struct RecordedMessageBox {
  std::u16string caption;
  std::u16string text;
  std::uint32_t style = 0;
  int answer = 0;
};

struct RecordedProcess {
  std::u16string file;  // full path of the program started
  std::u16string commandLine;
  std::u16string currentDirectory;
  std::uint32_t creationFlags = 0;
  std::uint32_t exitCode = 0;
  std::map<std::u16string, std::u16string> environment;  // the tool's variables, by name
};

struct RecordedShellStart {
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  int showCommand = 0;
};

class Recorder {
 public:
  // One line per action, such as "port.write 0064 AD" or "service.create QBIOSIO"; every
  // simulated component appends here, so tests can assert exact sequences across components.
  void Event(std::string line) { events.push_back(std::move(line)); }

  std::vector<std::string> events;
  std::vector<RecordedMessageBox> messageBoxes;
  std::vector<RecordedProcess> processes;
  std::vector<RecordedShellStart> shellStarts;
  std::vector<bool> shutdowns;  // true: restart, false: power-off
};

}  // namespace tarvolin::sim
