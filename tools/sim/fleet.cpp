#include "tools/sim/fleet.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/result_code.h"

namespace tarvolin::simtool {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kFlashCommandEntry = "Bios command : ";

struct MachineOutcome {
  std::string name;   // the description's file name without ".json"
  std::string error;  // set: the machine could not be run
  ResultCode resultCode = 0;
  std::string resultName;
  std::optional<std::string> flashCommand;  // as the program logged it before starting the tool
  std::string lastLogEntry;                 // the step where the run ended
  std::string endAction;
  std::optional<std::uint32_t> controllerKind;  // nullopt: not described
};

std::string ControllerKindName(std::uint32_t kind) {
  static constexpr const char* kNames[] = {"smsc", "ene-kb9010", "ene-kb3930", "renesas", "none"};
  return kind < std::size(kNames) ? kNames[kind] : std::to_string(kind);
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

MachineOutcome RunOne(const fs::path& file, const RunRequest& request) {
  MachineOutcome outcome;
  outcome.name = file.stem().string();
  sim::MachineDescription description;
  if (!LoadMachineDescription(file.string(), description, outcome.error)) return outcome;
  outcome.controllerKind = description.config.hardware.embeddedController.kind;
  sim::SimMachine machine(ConfigFor(description, request, ""));
  sim::RunReport report;
  if (!RunOnMachine(description, machine, request, report, outcome.error)) return outcome;
  outcome.resultCode = report.resultCode;
  outcome.resultName = report.resultName;
  outcome.endAction = report.endAction;
  for (const std::string& line : report.log) {
    if (line.starts_with(kFlashCommandEntry)) {
      outcome.flashCommand = TrimEnd(line.substr(kFlashCommandEntry.size()));
    }
  }
  if (!report.log.empty()) outcome.lastLogEntry = report.log.back();
  return outcome;
}

bool Completed(const MachineOutcome& outcome) {
  return outcome.error.empty() &&
         (outcome.resultCode == RETURN_END_SUCCESS || outcome.resultCode == RETURN_END_NOREBOOT);
}

// A line that rewrites itself, for a person watching a terminal; never in a redirected output.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {
    Show();
  }
  void Done(const std::string& name) {
    const std::lock_guard lock(mutex_);
    ++done_;
    last_ = name;
    Show();
  }
  void Clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  void Show() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[Ktarvolin-sim: %zu of %zu machines done%s%s", done_, total_,
                 last_.empty() ? "" : ", last ", last_.c_str());
    std::fflush(stderr);
  }

  std::mutex mutex_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::string last_;
  bool shown_;
};

void PrintTable(const std::vector<MachineOutcome>& outcomes) {
  struct Row {
    std::string machine, result, detail, endAction;
  };
  std::vector<Row> rows = {{"MACHINE", "RESULT", "FLASH COMMAND OR LAST STEP", "END ACTION"}};
  for (const MachineOutcome& outcome : outcomes) {
    if (!outcome.error.empty()) {
      rows.push_back({outcome.name, "-", outcome.error, "-"});
    } else {
      rows.push_back(
          {outcome.name, Hex(outcome.resultCode) + " " + outcome.resultName,
           outcome.flashCommand ? *outcome.flashCommand : "after \"" + outcome.lastLogEntry + "\"",
           outcome.endAction});
    }
  }
  std::size_t widths[3] = {};
  for (const Row& row : rows) {
    widths[0] = std::max(widths[0], row.machine.size());
    widths[1] = std::max(widths[1], row.result.size());
    widths[2] = std::max(widths[2], row.detail.size());
  }
  for (const Row& row : rows) {
    std::cout << row.machine << std::string(widths[0] - row.machine.size() + 2, ' ') << row.result
              << std::string(widths[1] - row.result.size() + 2, ' ') << row.detail
              << std::string(widths[2] - row.detail.size() + 2, ' ') << row.endAction << "\n";
  }
  const auto completed = std::count_if(outcomes.begin(), outcomes.end(), Completed);
  std::cout << completed << " of " << outcomes.size() << " machines ended with result 1 or 2\n";
  for (const MachineOutcome& outcome : outcomes) {
    if (outcome.error.empty() && !outcome.controllerKind) {
      std::cout << outcome.name
                << ": the controller kind was not described (embeddedController.kind), so its "
                   "controller answered every protocol\n";
    }
  }
}

void PrintJson(const std::vector<MachineOutcome>& outcomes) {
  Json machines = Json::array();
  for (const MachineOutcome& outcome : outcomes) {
    Json entry = {{"machine", outcome.name}};
    if (!outcome.error.empty()) {
      entry["error"] = outcome.error;
    } else {
      entry["resultCode"] = outcome.resultCode;
      entry["resultName"] = outcome.resultName;
      entry["flashCommand"] = outcome.flashCommand ? Json(*outcome.flashCommand) : Json(nullptr);
      entry["lastLogEntry"] = outcome.lastLogEntry;
      entry["endAction"] = outcome.endAction;
      entry["controllerKind"] = outcome.controllerKind
                                    ? Json(ControllerKindName(*outcome.controllerKind))
                                    : Json(nullptr);
    }
    entry["completed"] = Completed(outcome);
    machines.push_back(std::move(entry));
  }
  const bool allCompleted = std::all_of(outcomes.begin(), outcomes.end(), Completed);
  std::cout << Json{{"machines", machines}, {"allCompleted", allCompleted}}.dump(2) << "\n";
}

}  // namespace

int RunFleet(const std::string& folder, const RunRequest& request, bool json) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    std::cerr << "tarvolin-sim: cannot read the folder " << folder << "\n";
    return 2;
  }
  if (files.empty()) {
    std::cerr << "tarvolin-sim: no machine descriptions (*.json) in " << folder << "\n";
    return 2;
  }
  std::sort(files.begin(), files.end());

  std::vector<MachineOutcome> outcomes(files.size());
  std::atomic<std::size_t> next = 0;
  Progress progress(files.size());
  const std::size_t workers =
      std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
  {
    std::vector<std::jthread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) {
      threads.emplace_back([&] {
        for (std::size_t index = next++; index < files.size(); index = next++) {
          outcomes[index] = RunOne(files[index], request);
          progress.Done(outcomes[index].name);
        }
      });
    }
  }
  progress.Clear();

  if (json) {
    PrintJson(outcomes);
  } else {
    PrintTable(outcomes);
  }
  if (std::any_of(outcomes.begin(), outcomes.end(),
                  [](const MachineOutcome& outcome) { return !outcome.error.empty(); })) {
    return 2;
  }
  return std::all_of(outcomes.begin(), outcomes.end(), Completed) ? 0 : 1;
}

}  // namespace tarvolin::simtool
