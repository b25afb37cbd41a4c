// The simulated side of the stand-in driver's checks, from one machine description for both:
//
//   standin-machine config MACHINE.json
//       prints the stand-in driver's machine file (its machine.txt) for the description.
//   standin-machine smbios MACHINE.json OUT
//       writes the raw SMBIOS table the simulated machine serves, for the test composition of the
//       program (empty when the description has none).
//   standin-machine scenario MACHINE.json KIND INDEX OUT
//       runs driver_scenario.h on the simulated machine of the description and writes what the
//       stand-in would have written under Wine: OUT/ports.txt, OUT/state.txt, and OUT/output.txt
//       with the "scenario: " and "log: " lines of driver-check.exe.
//   standin-machine trace REPORT.json OUT
//       writes what a tarvolin-sim report tells in the form the Wine side gives it: the hardware
//       trace and final state as above, and result.txt (the code), end.txt (restart, poweroff or
//       none), tools.txt (each tool's command line and working folder, as the stand-in tool
//       records them) and log.txt.
//   standin-machine compare SIMULATED WINE
//       compares the files of two such folders: each file present in SIMULATED must be in WINE
//       with the same lines, where in ports.txt a block of up to four lines repeated back to back
//       (the polls of one wait, whose number depends on the clock) counts once, and in log.txt a
//       date and time is any date and time. Exit status 1 and
//       the first difference when they differ.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "simulated/machine_description.h"
#include "simulated/run_report.h"
#include "simulated/sim_machine.h"
#include "simulated/sim_smbios.h"
#include "support/text.h"
#include "tests/windows/driver/driver_scenario.h"
#include "tools/common/cli.h"

namespace tarvolin {
namespace {

constexpr std::size_t kRegionCapacity = 256;  // bytes of one memory line of the stand-in
constexpr std::size_t kRegionLimit = 16;

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return true;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream stream(path, std::ios::binary);
  stream << text;
  return static_cast<bool>(stream);
}

std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

bool Describe(const std::string& path, sim::MachineDescription& description) {
  std::string text, error;
  if (!ReadText(path, text)) {
    std::cerr << "standin-machine: cannot read " << path << "\n";
    return false;
  }
  if (!sim::ParseMachineDescription(text, description, error,
                                    std::filesystem::path(path).parent_path())) {
    std::cerr << "standin-machine: " << path << ": " << error << "\n";
    return false;
  }
  return true;
}

// The stand-in's machine file; false for a machine it cannot hold.
bool StandinConfig(const sim::HardwareDescription& hardware, std::string& out) {
  const sim::EmbeddedControllerDescription& ec = hardware.embeddedController;
  out = ec.kind ? "kind " + std::to_string(*ec.kind) + "\n" : "";
  out += "answers " + std::to_string(ec.answersAtPoll.value_or(0)) + "\n";
  out += "ene3930-ready " + std::to_string(ec.ene3930ReadyAfterReads.value_or(0)) + "\n";
  if (ec.ene3930InUpdateMode) out += "ene3930-update-mode\n";
  if (ec.kbcPendingOutput) {
    out += std::string("kbc-output ") + (ec.kbcPendingOutput->fromMouse ? "mouse " : "keyboard ") +
           Hex(ec.kbcPendingOutput->byte, 2) + "\n";
  }
  if (hardware.physicalMemory.size() > kRegionLimit) {
    std::cerr << "standin-machine: the stand-in holds at most " << kRegionLimit << " regions\n";
    return false;
  }
  for (const sim::MemoryRegion& region : hardware.physicalMemory) {
    if (region.bytes.size() > kRegionCapacity) {
      std::cerr << "standin-machine: a stand-in region holds at most " << kRegionCapacity
                << " bytes\n";
      return false;
    }
    out += "memory " + Hex(region.address, 1) + " ";
    for (std::uint8_t byte : region.bytes) out += Hex(byte, 2);
    out += "\n";
  }
  if (hardware.driverFaults.startFailures > 0) out += "fail-load\n";
  return true;
}

// The stand-in's state.txt for the same final state.
std::string StateText(std::uint8_t commandByte, bool blocked, bool updateMode,
                      std::uint32_t reloads) {
  return "kbc-command-byte " + Hex(commandByte, 2) + "\npower-button-override-blocked " +
         (blocked ? "1" : "0") + "\nene3930-update-mode " + (updateMode ? "1" : "0") +
         "\nsmsc-reloads " + Hex(reloads, 1) + "\n";
}

int Scenario(const std::string& machinePath, std::uint32_t kind, bool useIndexPorts,
             const std::string& out) {
  sim::MachineDescription description;
  if (!Describe(machinePath, description)) return 2;
  sim::SimMachine machine(description.config);
  sim::ApplyMachineDescription(description, machine);
  RunState runState(machine.System());
  runState.log.InitPath();
  const std::u16string logPath(runState.log.Path());
  const std::u16string folder = logPath.substr(0, logPath.rfind(u'\\') + 1);
  machine.files.PlantDirectory(folder.substr(0, folder.size() - 1));
  machine.files.PlantFile(folder + u"QBIOSIO32.sys", "driver32");
  machine.files.PlantFile(folder + u"QBIOSIO64.sys", "driver64");
  runState.workFolder.Assign(folder);
  runState.log.Open();  // the folder stands for a secured work folder

  std::string output;
  for (const std::string& line : standin::RunScenario(runState, {kind, useIndexPorts})) {
    output += "scenario: " + line + "\n";
  }
  for (const std::string& line :
       standin::LogLines(machine.files.ReadFile(logPath).value_or(""), ToUtf8(folder))) {
    output += "log: " + line + "\n";
  }
  std::string ports;
  for (const std::string& event : machine.recorder.events) {
    if (sim::IsHardwareEvent(event)) ports += event + "\n";
  }
  const sim::HardwareState state = machine.hardware.State();
  const bool written = WriteText(out + "/output.txt", output) &&
                       WriteText(out + "/ports.txt", ports) &&
                       WriteText(out + "/state.txt",
                                 StateText(state.kbcCommandByte, state.powerButtonOverrideBlocked,
                                           state.ene3930UpdateMode, state.smscReloads));
  return written ? 0 : 2;
}

int Trace(const std::string& reportPath, const std::string& out) {
  std::string text;
  if (!ReadText(reportPath, text)) return 2;
  const nlohmann::json report = nlohmann::json::parse(text, nullptr, false);
  if (report.is_discarded() || !report.contains("hardwareTrace")) {
    std::cerr << "standin-machine: " << reportPath << " has no hardwareTrace\n";
    return 2;
  }
  std::string ports;
  for (const auto& event : report["hardwareTrace"]) ports += event.get<std::string>() + "\n";
  std::string log;
  for (const auto& line : report["log"]) log += line.get<std::string>() + "\n";
  // As the stand-in tool records itself: its command line and its working folder.
  std::string tools;
  for (const auto& process : report["processes"]) {
    std::string folder = process["currentDirectory"].get<std::string>();
    if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    tools += "command=" + process["commandLine"].get<std::string>() + "\nfolder=" + folder + "\n";
  }
  const nlohmann::json& state = report["finalState"];
  const bool written =
      WriteText(out + "/ports.txt", ports) && WriteText(out + "/log.txt", log) &&
      WriteText(out + "/tools.txt", tools) &&
      WriteText(out + "/result.txt",
                "0x" + Hex(report["resultCode"].get<std::uint32_t>(), 8) + "\n") &&
      WriteText(out + "/end.txt", report["endAction"].get<std::string>() + "\n") &&
      WriteText(out + "/state.txt",
                StateText(state["keyboardControllerCommandByte"].get<std::uint8_t>(),
                          state["powerButtonOverrideBlocked"].get<bool>(),
                          state["ene3930UpdateMode"].get<bool>(),
                          state["smscReloads"].get<std::uint32_t>()));
  return written ? 0 : 2;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Each block of one to four lines that repeats the block right before it is dropped.
std::vector<std::string> Collapsed(const std::vector<std::string>& lines) {
  constexpr std::size_t kLongestBlock = 4;
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    out.push_back(line);
    for (std::size_t block = 1; block <= kLongestBlock && block * 2 <= out.size();) {
      const auto end = out.end();
      if (std::equal(end - block, end, end - 2 * block)) {
        out.erase(end - block, end);
        block = 1;
      } else {
        ++block;
      }
    }
  }
  return out;
}

// The run header's local time ("Start to Init Application. 2026-12-18 10:30:00") is the one log
// entry that depends on the clock.
std::vector<std::string> WithoutTimes(std::vector<std::string> lines) {
  static const std::regex time(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{2}:\d{2})");
  for (std::string& line : lines) line = std::regex_replace(line, time, "<time>");
  return lines;
}

int Compare(const std::string& simulated, const std::string& wine) {
  int differences = 0;
  for (const char* name :
       {"result.txt", "end.txt", "tools.txt", "log.txt", "output.txt", "ports.txt", "state.txt"}) {
    std::string expectedText, actualText;
    if (!ReadText(simulated + "/" + name, expectedText)) continue;
    if (!ReadText(wine + "/" + name, actualText)) {
      std::cout << "compare: " << wine << "/" << name << " is missing\n";
      ++differences;
      continue;
    }
    std::vector<std::string> expected = Lines(expectedText), actual = Lines(actualText);
    if (std::string_view(name) == "ports.txt") {
      expected = Collapsed(expected);
      actual = Collapsed(actual);
    }
    if (std::string_view(name) == "log.txt") {
      expected = WithoutTimes(expected);
      actual = WithoutTimes(actual);
    }
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    if (at == expected.size() && at == actual.size()) continue;
    ++differences;
    std::cout << "compare: " << name << " differs at line " << at + 1 << " (simulated "
              << expected.size() << " lines, Wine " << actual.size() << ")\n";
    const std::size_t from = at < 3 ? 0 : at - 3;
    for (std::size_t i = from; i < at + 3; ++i) {
      std::cout << "  simulated: " << (i < expected.size() ? expected[i] : "<end>")
                << "\n  wine:      " << (i < actual.size() ? actual[i] : "<end>") << "\n";
    }
  }
  return differences == 0 ? 0 : 1;
}

constexpr const char* kUsage =
    "usage: standin-machine config MACHINE.json | smbios MACHINE.json OUT | scenario "
    "MACHINE.json KIND INDEX OUT"
    " | trace REPORT.json OUT | compare SIMULATED WINE\n";

int Run(int argc, char** argv) {
  // One command word and its operands, checked per command below.
  std::vector<std::string> words;
  CLI::App app;
  app.add_option("COMMAND", words);
  if (const auto status = cli::Parse(app, "standin-machine", kUsage, argc, argv)) return *status;
  std::vector<const char*> operands = {argv[0]};
  for (const std::string& word : words) operands.push_back(word.c_str());
  argc = static_cast<int>(operands.size());
  argv = const_cast<char**>(operands.data());
  if (argc == 3 && std::strcmp(argv[1], "config") == 0) {
    sim::MachineDescription description;
    if (!Describe(argv[2], description)) return 2;
    std::string config;
    if (!StandinConfig(description.config.hardware, config)) return 2;
    std::cout << config;
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "smbios") == 0) {
    sim::MachineDescription description;
    if (!Describe(argv[2], description)) return 2;
    sim::SimSmbiosSource source(description.config.smbios);
    const sys::SmbiosRawTable raw = source.ReadRawTable();
    const std::string bytes(raw.bytes.begin(), raw.bytes.end());
    return WriteText(argv[3], raw.availability == sys::SmbiosAvailability::kTable ? bytes : "") ? 0
                                                                                                : 2;
  }
  if (argc == 6 && std::strcmp(argv[1], "scenario") == 0) {
    return Scenario(argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                    std::strcmp(argv[4], "1") == 0, argv[5]);
  }
  if (argc == 4 && std::strcmp(argv[1], "trace") == 0) return Trace(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2], argv[3]);
  std::cerr << kUsage;
  return 2;
}

}  // namespace
}  // namespace tarvolin

int main(int argc, char** argv) {
  return tarvolin::Run(argc, argv);
}
