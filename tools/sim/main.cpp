// tarvolin-sim: runs the whole program on a described simulated machine and reports what it did,
// or runs it on every machine of a folder and prints one line per machine.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "simulated/machine_description.h"
#include "simulated/run_report.h"
#include "simulated/sim_machine.h"
#include "support/result_code.h"
#include "support/text.h"
#include "tools/common/cli.h"
#include "tools/common/host_file.h"
#include "tools/sim/fleet.h"
#include "tools/sim/machine_run.h"

namespace {

using tarvolin::FromUtf8;
using tarvolin::ToUtf8;
namespace sim = tarvolin::sim;
namespace simtool = tarvolin::simtool;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
// Covers more than a bad command line: an unreadable description or package, a root that cannot be
// created, a program that cannot be placed and a report that cannot be written end with it too.
constexpr int kExitBadInvocation = 2;

constexpr const char* kUsage =
    "usage: tarvolin-sim --machine MACHINE.json [--root DIR] [--answer ok|cancel] [--restart]\n"
    "                    [--report REPORT.json] PACKAGE [-- OPTION...]\n"
    "       tarvolin-sim --machines DIR [--json] [--html REPORT.html] [--answer ok|cancel]\n"
    "                    [--restart] [--jobs N] PACKAGE [-- OPTION...]\n"
    "       tarvolin-sim --version\n";

struct Invocation {
  std::string machine;
  std::string machines;
  bool json = false;
  bool restart = false;  // the machine restarts after the run and runs its start-up tasks
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::string root;
  std::optional<int> answer;  // given: wins over the description's answers
  std::string report;
  std::string html;
  std::string package;
  std::vector<std::string> options;
};

// nullopt to go on; otherwise the exit status, after the usage, the version or the error.
std::optional<int> ParseInvocation(int argc, char** argv, Invocation& invocation) {
  // What follows "--" is the program's own command line, never the tool's.
  int toolArguments = argc;
  for (int index = 1; index < argc; ++index) {
    if (std::string_view(argv[index]) == "--") {
      toolArguments = index;
      for (++index; index < argc; ++index) invocation.options.emplace_back(argv[index]);
      break;
    }
  }
  std::string answer;
  std::vector<std::string> packages;
  CLI::App app;
  app.add_option("--machine", invocation.machine);
  app.add_option("--machines", invocation.machines);
  app.add_flag("--json", invocation.json);
  app.add_flag("--restart", invocation.restart);
  app.add_option("--jobs", invocation.jobs, "1 to 64")->check(CLI::Range(1u, 64u));
  app.add_option("--root", invocation.root);
  app.add_option("--html", invocation.html);
  app.add_option("--report", invocation.report);
  app.add_option("--answer", answer)->check(CLI::IsMember({"ok", "cancel"}));
  app.add_option("PACKAGE", packages);
  if (const auto status = tarvolin::cli::Parse(app, "tarvolin-sim", kUsage, toolArguments, argv)) {
    return status;
  }
  if (!answer.empty()) invocation.answer = answer == "ok" ? 1 : 2;
  std::string error;
  if (packages.size() > 1) {
    error = "more than one PACKAGE (\"" + packages[0] + "\" and \"" + packages[1] +
            "\"); program options follow \"--\"";
  } else if (!invocation.machines.empty()) {
    // Every machine of a folder starts on a fresh root and is reported in the one table.
    if (!invocation.machine.empty()) error = "give either --machine or --machines";
    if (!invocation.root.empty()) error = "--root is for one --machine";
    if (!invocation.report.empty()) error = "--report is for one --machine; use --json";
  } else if (!invocation.html.empty()) {
    error = "--html is for --machines";
  } else if (invocation.machine.empty()) {
    error = "--machine is required (or --machines)";
  } else if (invocation.json) {
    error = "--json is for --machines; use --report";
  }
  if (error.empty() && packages.empty()) error = "PACKAGE is required";
  if (!error.empty()) return tarvolin::cli::UsageError("tarvolin-sim", error, kUsage);
  invocation.package = packages[0];
  return std::nullopt;
}

// Eight upper-case digits with leading zeros, so 26 prints as 0x0000001A; the ten characters and
// the terminator fit the buffer.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

void PrintRun(const sim::SimMachine& machine, const sim::RunReport& report) {
  std::cout << "result: " << Hex(ToNumber(report.resultCode)) << " " << report.resultName << "\n";
  std::cout << "exit code: " << Hex(report.exitCode) << " (" << report.exitCode << ", signed "
            << static_cast<std::int32_t>(report.exitCode) << ")\n";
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
}

}  // namespace

int main(int argc, char** argv) {
  Invocation invocation;
  if (const auto status = ParseInvocation(argc, argv, invocation)) return *status;
  std::string error;
  sim::MachineDescription description;
  if (invocation.machines.empty() &&
      !simtool::LoadMachineDescription(invocation.machine, description, error)) {
    std::cerr << "tarvolin-sim: " << error << " (" << invocation.machine << ")\n";
    return kExitBadInvocation;
  }
  tarvolin::tools::HostFileError readError = tarvolin::tools::HostFileError::kNone;
  const auto package = tarvolin::tools::ReadHostFile<std::string>(invocation.package, readError);
  if (!package) {
    std::cerr << "tarvolin-sim: cannot read PACKAGE " << invocation.package << "\n";
    return kExitBadInvocation;
  }
  simtool::RunRequest request;
  request.package = &*package;
  request.packageName = std::filesystem::path(invocation.package).filename().string();
  request.answer = invocation.answer;
  std::string tail;
  for (const std::string& option : invocation.options) {
    if (!tail.empty()) tail += ' ';
    tail += option;
  }
  request.commandTail = FromUtf8(tail);

  if (!invocation.machines.empty()) {
    return simtool::RunFleet(
        invocation.machines, request,
        {invocation.json, invocation.restart, invocation.jobs, invocation.html});
  }

  if (!invocation.root.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(invocation.root, ec);
    if (ec || !std::filesystem::is_directory(invocation.root, ec)) {
      std::cerr << "tarvolin-sim: cannot create the root " << invocation.root << "\n";
      return kExitBadInvocation;
    }
  }
  sim::SimMachine machine(simtool::ConfigFor(description, request, invocation.root));
  sim::RunReport report;
  if (!simtool::RunOnMachine(description, machine, request, report, error)) {
    std::cerr << "tarvolin-sim: " << error << "\n";
    return kExitBadInvocation;
  }
  // A run that ended with a restart, a power-off or /NOREBOOT is continued at the next start.
  if (invocation.restart && simtool::WantsRestart(report)) {
    report.json["verification"] = sim::RestartMachine(machine, description.flashApplies);
    sim::ReportMachineState(machine, report.json);
  }
  PrintRun(machine, report);
  if (report.json.contains("verification")) {
    std::cout << "verification: " << report.json["verification"]["result"].get<std::string>()
              << " (exit code " << Hex(report.json["verification"]["exitCode"].get<std::uint32_t>())
              << ")\n";
  }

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
  // A flash that did not take is no success, though the run itself ended well.
  const bool mismatch =
      report.json.contains("verification") && report.json["verification"]["result"] == "mismatch";
  return done && !mismatch ? kExitDone : kExitFailed;
}
