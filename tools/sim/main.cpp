// tarvolin-sim: runs the whole program on a described simulated machine and reports what it did.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/status_window_model.h"
#include "simulated/machine_description.h"
#include "simulated/run_report.h"
#include "simulated/sim_machine.h"
#include "simulated/sim_program.h"
#include "support/log.h"
#include "support/result_code.h"
#include "support/text.h"

namespace {

using tarvolin::FromUtf8;
using tarvolin::ToUtf8;
namespace sim = tarvolin::sim;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInvocation = 2;

constexpr const char* kUsage =
    "usage: tarvolin-sim --machine MACHINE.json [--root DIR] [--answer ok|cancel]\n"
    "                    [--report REPORT.json] PACKAGE [-- OPTION...]\n";

struct Invocation {
  std::string machine;
  std::string root;
  std::optional<int> answer;  // given: wins over the description's answers
  std::string report;
  std::string package;
  std::vector<std::string> options;
};

bool ParseInvocation(int argc, char** argv, Invocation& invocation, std::string& error) {
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    const auto value = [&](std::string& out) {
      if (index + 1 >= argc) {
        error = argument + " needs a value";
        return false;
      }
      out = argv[++index];
      return true;
    };
    if (argument == "--") {
      for (++index; index < argc; ++index) invocation.options.emplace_back(argv[index]);
      break;
    }
    if (argument == "--machine") {
      if (!value(invocation.machine)) return false;
    } else if (argument == "--root") {
      if (!value(invocation.root)) return false;
    } else if (argument == "--report") {
      if (!value(invocation.report)) return false;
    } else if (argument == "--answer") {
      std::string answer;
      if (!value(answer)) return false;
      if (answer == "ok") {
        invocation.answer = 1;
      } else if (answer == "cancel") {
        invocation.answer = 2;
      } else {
        error = "--answer takes ok or cancel, not \"" + answer + "\"";
        return false;
      }
    } else if (argument.starts_with("--")) {
      error = "unknown option " + argument;
      return false;
    } else if (invocation.package.empty()) {
      invocation.package = argument;
    } else {
      error = "more than one PACKAGE (\"" + invocation.package + "\" and \"" + argument +
              "\"); program options follow \"--\"";
      return false;
    }
  }
  if (invocation.machine.empty()) error = "--machine is required";
  if (error.empty() && invocation.package.empty()) error = "PACKAGE is required";
  return error.empty();
}

// Reading a folder as a stream throws on some libraries, so only regular files are read.
std::optional<std::string> ReadHostFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation;
  std::string error;
  if (!ParseInvocation(argc, argv, invocation, error)) {
    std::cerr << "tarvolin-sim: " << error << "\n" << kUsage;
    return kExitBadInvocation;
  }
  const auto machineText = ReadHostFile(invocation.machine);
  if (!machineText) {
    std::cerr << "tarvolin-sim: cannot read the machine description " << invocation.machine << "\n";
    return kExitBadInvocation;
  }
  const auto package = ReadHostFile(invocation.package);
  if (!package) {
    std::cerr << "tarvolin-sim: cannot read PACKAGE " << invocation.package << "\n";
    return kExitBadInvocation;
  }

  sim::MachineDescription description;
  if (!sim::ParseMachineDescription(*machineText, description, error)) {
    std::cerr << "tarvolin-sim: bad machine description " << invocation.machine << ": " << error
              << "\n";
    return kExitBadInvocation;
  }
  description.config.root = invocation.root;
  if (!description.programPathGiven) {
    description.config.files.moduleFileName =
        u"C:\\Users\\user\\Downloads\\" +
        FromUtf8(std::filesystem::path(invocation.package).filename().string());
  }
  if (!invocation.root.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(invocation.root, ec);
    if (ec || !std::filesystem::is_directory(invocation.root, ec)) {
      std::cerr << "tarvolin-sim: cannot create the root " << invocation.root << "\n";
      return kExitBadInvocation;
    }
  }

  sim::SimMachine machine(description.config);
  sim::ApplyMachineDescription(description, machine);
  if (invocation.answer) {
    machine.messageBoxes.Script({});
    machine.messageBoxes.SetDefaultAnswer(*invocation.answer);
  }
  const std::u16string programPath = machine.files.GetModuleFileName();
  if (!machine.files.PlantFile(programPath, *package)) {
    std::cerr << "tarvolin-sim: cannot place the program at " << ToUtf8(programPath) << "\n";
    return kExitBadInvocation;
  }

  std::string tail;
  for (const std::string& option : invocation.options) {
    if (!tail.empty()) tail += ' ';
    tail += option;
  }
  const sim::RunReport report = sim::RunAndReport(machine, FromUtf8(tail));

  std::cout << "result: " << Hex(report.resultCode) << " " << report.resultName << "\n";
  for (const auto& box : machine.recorder.messageBoxes) {
    std::cout << "message box (style " << Hex(box.style) << ", answer " << box.answer
              << "): " << ToUtf8(box.caption) << "\n";
    std::istringstream lines(ToUtf8(box.text));
    for (std::string line; std::getline(lines, line);) std::cout << "    " << line << "\n";
  }
  for (const auto& process : machine.recorder.processes) {
    std::cout << "started: " << ToUtf8(process.file)
              << "\n    command line: " << ToUtf8(process.commandLine) << "\n";
  }
  for (const auto& start : machine.recorder.shellStarts) {
    std::cout << "shell start: " << ToUtf8(start.verb) << " " << ToUtf8(start.file) << " "
              << ToUtf8(start.parameters) << "\n";
  }
  std::cout << "end action: " << report.endAction << "\n";

  if (!invocation.report.empty()) {
    std::ofstream out(invocation.report, std::ios::binary | std::ios::trunc);
    out << report.json.dump(2) << "\n";
    if (!out) {
      std::cerr << "tarvolin-sim: cannot write the report " << invocation.report << "\n";
      return kExitBadInvocation;
    }
  }
  const bool done = report.resultCode == tarvolin::RETURN_END_SUCCESS ||
                    report.resultCode == tarvolin::RETURN_END_NOREBOOT;
  return done ? kExitDone : kExitFailed;
}
