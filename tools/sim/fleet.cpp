#include "tools/sim/fleet.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <span>
#include <thread>
#include <vector>

#include "simulated/sim_digest.h"
#include "support/result_code.h"
#include "system/digest.h"
#include "tools/sim/release_report.h"

namespace tarvolin::simtool {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kFleetSchemaVersion = 2;

struct StartedTool {
  std::string commandLine;
  std::uint32_t exitCode = 0;
};

struct MachineOutcome {
  std::string name;   // the description's file name without ".json"
  std::string error;  // set: the machine could not be run
  ResultCode resultCode{};
  std::uint32_t exitCode = 0;
  std::string resultName;
  std::vector<StartedTool> tools;  // only those that started
  std::string reason;              // why a run that did not complete ended; empty otherwise
  std::string lastLogEntry;        // the step after which the run ended
  std::string endAction;
  Json messages = Json::array();                // the boxes, as the run report holds them
  Json verification = nullptr;                  // with --restart: the check after the restart
  std::vector<std::string> log;                 // the lines the run added to the log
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

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The failure's own box when it showed one, with the first failure the log names. The last log
// line is where the run stopped, often a step that succeeded, so it is never given as the reason.
// The step before the closing "Result : " entry.
std::string LastStep(const std::vector<std::string>& log) {
  for (auto line = log.rbegin(); line != log.rend(); ++line) {
    if (!line->starts_with("Result : ")) return *line;
  }
  return {};
}

std::string ReasonOf(const sim::RunReport& report) {
  std::string logged;
  for (const std::string& line : report.log) {
    if (IsFailureEntry(line)) {
      logged = OneLine(line);
      break;
    }
  }
  if (!report.json["messages"].empty()) {
    const Json& box = report.json["messages"].back();
    const std::string shown =
        OneLine(box["caption"].get<std::string>() + ": " + box["text"].get<std::string>());
    return logged.empty() ? shown : shown + " (log: " + logged + ")";
  }
  if (!logged.empty()) return logged;
  return "no failure logged; the run ended after \"" + OneLine(LastStep(report.log)) + "\"";
}

bool IsDone(ResultCode code) {
  return code == RETURN_END_SUCCESS || code == RETURN_END_NOREBOOT;
}

MachineOutcome RunOne(const fs::path& file, const RunRequest& request, bool restart) {
  MachineOutcome outcome;
  outcome.name = file.stem().string();
  sim::MachineDescription description;
  if (!LoadMachineDescription(file.string(), description, outcome.error)) return outcome;
  outcome.controllerKind = description.config.hardware.embeddedController.kind;
  sim::SimMachine machine(ConfigFor(description, request, ""));
  sim::RunReport report;
  if (!RunOnMachine(description, machine, request, report, outcome.error)) return outcome;
  outcome.resultCode = report.resultCode;
  outcome.exitCode = report.exitCode;
  outcome.resultName = report.resultName;
  outcome.endAction = report.endAction;
  outcome.messages = report.json["messages"];
  for (const Json& process : report.json["processes"]) {
    outcome.tools.push_back(
        {process["commandLine"].get<std::string>(), process["exitCode"].get<std::uint32_t>()});
  }
  outcome.lastLogEntry = LastStep(report.log);
  outcome.log = report.log;
  if (!IsDone(report.resultCode)) outcome.reason = ReasonOf(report);
  if (restart && WantsRestart(report)) {
    outcome.verification = sim::RestartMachine(machine, description.flashApplies);
  }
  return outcome;
}

bool Mismatch(const MachineOutcome& outcome) {
  return outcome.verification.is_object() && outcome.verification["result"] == "mismatch";
}

bool Completed(const MachineOutcome& outcome) {
  return outcome.error.empty() && IsDone(outcome.resultCode);
}

// A line that rewrites itself, for a person watching a terminal; never in a redirected output.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(::isatty(STDERR_FILENO) == 1) {
    Show();
  }
  void Done(const std::string& name) {
    // Workers call this at the same time. The lock covers the drawing too, so the count and the
    // name on the line belong together; the constructor draws without it, as no worker exists yet.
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
    // The carriage return goes to the start of the line and ESC[K erases to its end, so a shorter
    // text leaves no rest of a longer one.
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

std::string ToolsText(const MachineOutcome& outcome) {
  std::string text;
  for (const StartedTool& tool : outcome.tools) {
    if (!text.empty()) text += "; ";
    text += OneLine(tool.commandLine);
  }
  return text.empty() ? "-" : text;
}

void PrintTable(const std::vector<MachineOutcome>& outcomes, bool restart) {
  std::vector<std::vector<std::string>> rows = {
      {"MACHINE", "RESULT", "REASON", "TOOLS STARTED", "END ACTION"}};
  if (restart) rows[0].push_back("VERIFICATION");
  for (const MachineOutcome& outcome : outcomes) {
    if (!outcome.error.empty()) {
      rows.push_back({outcome.name, "-", outcome.error, "-", "-"});
      if (restart) rows.back().push_back("-");
      continue;
    }
    rows.push_back({outcome.name, Hex(ToNumber(outcome.resultCode)) + " " + outcome.resultName,
                    outcome.reason.empty() ? "-" : outcome.reason, ToolsText(outcome),
                    outcome.endAction});
    if (restart) {
      rows.back().push_back(outcome.verification.is_object()
                                ? outcome.verification["result"].get<std::string>()
                                : "-");
    }
  }
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (std::size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], row[column].size());
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      if (column + 1 < row.size())
        line += std::string(widths[column] - row[column].size() + 2, ' ');
    }
    std::cout << line << "\n";
  }
  const auto completed = std::count_if(outcomes.begin(), outcomes.end(), Completed);
  std::cout << completed << " of " << outcomes.size() << " machines ended with result 1 or 2\n";
  const auto mismatches = std::count_if(outcomes.begin(), outcomes.end(), Mismatch);
  if (restart) {
    std::cout << mismatches << " of " << outcomes.size()
              << " machines came up on another BIOS than the new one\n";
  }
  for (const MachineOutcome& outcome : outcomes) {
    if (outcome.error.empty() && !outcome.controllerKind) {
      std::cout << outcome.name
                << ": the controller kind was not described (embeddedController.kind), so its "
                   "controller answered every protocol\n";
    }
  }
}

Json MachineJson(const MachineOutcome& outcome) {
  const bool ran = outcome.error.empty();
  Json tools = Json::array();
  for (const StartedTool& tool : outcome.tools) {
    tools.push_back({{"commandLine", tool.commandLine}, {"exitCode", tool.exitCode}});
  }
  // The flash tool is the last tool a run starts.
  const Json flashCommand =
      outcome.tools.empty() ? Json(nullptr) : Json(OneLine(outcome.tools.back().commandLine));
  return {
      {"machine", outcome.name},
      {"error", ran ? Json(nullptr) : Json(outcome.error)},
      {"resultCode", ran ? Json(ToNumber(outcome.resultCode)) : Json(nullptr)},
      {"resultName", ran ? Json(outcome.resultName) : Json(nullptr)},
      {"exitCode", ran ? Json(outcome.exitCode) : Json(nullptr)},
      {"reason", ran && !outcome.reason.empty() ? Json(outcome.reason) : Json(nullptr)},
      {"flashCommand", flashCommand},
      {"tools", tools},
      {"messages", outcome.messages},
      {"lastLogEntry", ran ? Json(outcome.lastLogEntry) : Json(nullptr)},
      {"endAction", ran ? Json(outcome.endAction) : Json(nullptr)},
      {"verification", outcome.verification},
      {"controllerKind",
       outcome.controllerKind ? Json(ControllerKindName(*outcome.controllerKind)) : Json(nullptr)},
      {"completed", Completed(outcome)}};
}

void PrintJson(const std::vector<MachineOutcome>& outcomes) {
  Json machines = Json::array();
  for (const MachineOutcome& outcome : outcomes) machines.push_back(MachineJson(outcome));
  const bool allCompleted = std::all_of(outcomes.begin(), outcomes.end(), Completed);
  const bool anyMismatch = std::any_of(outcomes.begin(), outcomes.end(), Mismatch);
  std::cout << Json{{"schemaVersion", kFleetSchemaVersion},
                    {"machines", machines},
                    {"allCompleted", allCompleted},
                    {"anyVerificationMismatch", anyMismatch}}
                   .dump(2)
            << "\n";
}

PackageIdentity IdentityOf(const RunRequest& request, const std::vector<MachineOutcome>& outcomes) {
  PackageIdentity identity;
  identity.name = request.packageName;
  identity.size = request.package->size();
  sim::SimDigests digests;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(request.package->data()),
                        request.package->size());
  if (sys::Sha256Hex(digests, bytes, identity.sha256) != sys::digest::kOk) {
    identity.sha256 = "unavailable";
  }
  // As the updater saw it before it unpacked anything.
  constexpr std::string_view kSigned = "Package signature : ";
  identity.signer = "not seen (no machine got as far as the signature check)";
  for (const MachineOutcome& outcome : outcomes) {
    for (const std::string& line : outcome.log) {
      if (line.starts_with(kSigned)) {
        identity.signer = line.substr(kSigned.size());
        return identity;
      }
      if (line.starts_with("Package is not signed")) {
        identity.signer = "not signed";
        return identity;
      }
    }
  }
  return identity;
}

bool WriteHtml(const std::string& path, const RunRequest& request,
               const std::vector<MachineOutcome>& outcomes) {
  std::vector<ReportedMachine> machines;
  for (const MachineOutcome& outcome : outcomes) {
    machines.push_back({MachineJson(outcome), outcome.log});
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << ReleaseReportHtml(IdentityOf(request, outcomes), machines);
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int RunFleet(const std::string& folder, const RunRequest& request, const FleetOptions& options) {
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
  const std::size_t workers = std::min<std::size_t>(files.size(), options.jobs);
  {
    std::vector<std::jthread> threads;
    for (std::size_t worker = 0; worker < workers; ++worker) {
      threads.emplace_back([&] {
        for (std::size_t index = next++; index < files.size(); index = next++) {
          outcomes[index] = RunOne(files[index], request, options.restart);
          progress.Done(outcomes[index].name);
        }
      });
    }
  }
  progress.Clear();

  if (options.json) {
    PrintJson(outcomes);
  } else {
    PrintTable(outcomes, options.restart);
  }
  if (!options.html.empty() && !WriteHtml(options.html, request, outcomes)) {
    std::cerr << "tarvolin-sim: cannot write the report " << options.html << "\n";
    return 2;
  }
  if (std::any_of(outcomes.begin(), outcomes.end(),
                  [](const MachineOutcome& outcome) { return !outcome.error.empty(); })) {
    return 2;
  }
  const bool mismatch = std::any_of(outcomes.begin(), outcomes.end(), Mismatch);
  return std::all_of(outcomes.begin(), outcomes.end(), Completed) && !mismatch ? 0 : 1;
}

}  // namespace tarvolin::simtool
