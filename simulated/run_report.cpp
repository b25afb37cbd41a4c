#include "simulated/run_report.h"

#include <algorithm>
#include <span>
#include <string>

#include "app/run_history.h"
#include "app/status_window_model.h"
#include "app/verification.h"
#include "simulated/sim_machine.h"
#include "simulated/sim_program.h"
#include "support/log.h"
#include "support/text.h"
#include "support/work_folder.h"

namespace tarvolin::sim {
namespace {

using Json = nlohmann::json;

// Splits at CR LF. A final line break adds no empty line, so "a\r\n\r\nb\r\n" gives "a", "" and
// "b". A last line without a break is kept.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(ToUtf8(Widen(text.substr(start))));
      break;
    }
    lines.push_back(ToUtf8(Widen(text.substr(start, end - start))));
    start = end + 2;
  }
  return lines;
}

// What the recorder holds of one run: the entries past those it held before.
struct RecorderMark {
  std::size_t events = 0;
  std::size_t messageBoxes = 0;
  std::size_t processes = 0;
  std::size_t shellStarts = 0;
  std::size_t shutdowns = 0;

  // The counts are given by position, so their order must match the fields above.
  static RecorderMark Of(const Recorder& recorder) {
    return {recorder.events.size(), recorder.messageBoxes.size(), recorder.processes.size(),
            recorder.shellStarts.size(), recorder.shutdowns.size()};
  }
};

// Views the entries added after the mark: with 5 entries and a mark of 3, the last two. A mark
// past the end gives an empty view. The view is valid until the vector grows.
template <typename T>
std::span<const T> Since(const std::vector<T>& entries, std::size_t mark) {
  return std::span<const T>(entries).subspan(std::min(mark, entries.size()));
}

std::string EndActionOf(const Recorder& recorder, const RecorderMark& mark) {
  if (recorder.shutdowns.size() <= mark.shutdowns) return "none";
  return recorder.shutdowns.back() ? "restart" : "poweroff";
}

Json StatusWindowReport(const SimStatusWindow& window) {
  Json report = {{"everShown", false},
                 {"texts", Json::object()},
                 {"hiddenItems", Json::array()},
                 {"checkedItems", Json::array()}};
  const StatusWindowModel* model = window.model();
  if (model == nullptr) return report;
  report["everShown"] = model->everShown();
  for (const auto& [item, text] : model->texts())
    report["texts"][std::to_string(static_cast<int>(item))] = ToUtf8(text);
  for (const sys::StatusItem item : model->hiddenItems()) {
    report["hiddenItems"].push_back(static_cast<int>(item));
  }
  for (const auto& [item, image] : model->images()) {
    if (image == sys::kBitmapCheck) report["checkedItems"].push_back(static_cast<int>(item));
  }
  report["logo"] = static_cast<std::uint32_t>(model->Image(sys::kItemBiosLogo));
  return report;
}

// Lists the names the work folder holds at the time of the call, so it must follow the run. A
// failed search gives an empty list and no error.
Json WorkFolderFiles(SimMachine& machine) {
  Json files = Json::array();
  const auto temp = machine.files.GetEnvironmentVariable(u"TEMP");
  const std::u16string folder = WorkFolderUnder(temp.value_or(u""));
  std::vector<sys::DirectoryEntry> entries;
  if (!machine.files.FindFiles(folder + u"*.*", entries)) return files;
  for (const sys::DirectoryEntry& entry : entries) {
    if (entry.name == u"." || entry.name == u"..") continue;
    files.push_back(ToUtf8(entry.name));
  }
  return files;
}

std::u16string HistoryPath(SimMachine& machine) {
  return HistoryFolderPath(machine.files).value_or(u"") + u'\\' + std::u16string(kHistoryFileName);
}

std::vector<Json> HistoryRecords(SimMachine& machine) {
  std::vector<Json> records;
  const std::string text = machine.files.ReadFile(HistoryPath(machine)).value_or("");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      records.push_back(Json::parse(text.substr(start, end - start), nullptr, false));
    }
    start = end + 1;
  }
  return records;
}

}  // namespace

// Reports what outlasts a single run: history, result key and tasks. A missing registry key gives
// an empty object.
void ReportMachineState(SimMachine& machine, Json& report) {
  report["history"] = HistoryRecords(machine);
  report["registry"] = Json::object();
  if (const auto key = machine.registry.keys.find(std::u16string(kResultKey));
      key != machine.registry.keys.end()) {
    for (const auto& [name, value] : key->second) {
      // Values are either 32-bit numbers or texts; std::get would throw on any further type added
      // to the variant.
      if (const auto* number = std::get_if<std::uint32_t>(&value)) {
        report["registry"][ToUtf8(name)] = *number;
      } else {
        report["registry"][ToUtf8(name)] = ToUtf8(std::get<std::u16string>(value));
      }
    }
  }
  report["scheduledTasks"] = Json::array();
  for (const auto& [name, task] : machine.tasks.tasks)
    report["scheduledTasks"].push_back(ToUtf8(name));
}

Json RestartMachine(SimMachine& machine, bool flashApplies) {
  machine.files.Restart();
  if (flashApplies && machine.smbios.config.description) {
    const std::vector<Json> records = HistoryRecords(machine);
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      if (!record->is_object()) continue;
      if (record->value("verification", "") != "pending") continue;
      const std::string version = record->value("biosVersionNew", "");
      if (!version.empty()) machine.smbios.config.description->biosVersion = version;
      break;
    }
  }
  Json verification = {{"result", "none"}, {"biosVersion", ""}, {"exitCode", 0}};
  const std::u16string program = machine.files.GetModuleFileName();
  const auto tasks = machine.tasks.tasks;
  for (const auto& [name, task] : tasks) {
    machine.files.SetModuleFileName(task.program);
    // A task whose program is gone fails to start, as it would at a real start.
    if (machine.files.GetPathKind(task.program) != sys::PathKind::kFile) continue;
    const std::string before = machine.files.ReadFile(HistoryPath(machine)).value_or("");
    const ProgramOutcome outcome = RunProgram(machine, task.arguments);
    verification["exitCode"] = outcome.exitCode;
    const std::vector<Json> records = HistoryRecords(machine);
    if (machine.files.ReadFile(HistoryPath(machine)).value_or("") != before && !records.empty() &&
        records.back().is_object()) {
      verification["result"] = records.back().value("verification", "");
      verification["biosVersion"] = records.back().value("biosVersion", "");
    }
  }
  machine.files.SetModuleFileName(program);
  return verification;
}

// Selects events by the start of the line: "port.write 0064 AD" is a hardware event,
// "service.create QBIOSIO" is not.
bool IsHardwareEvent(std::string_view event) {
  for (std::string_view prefix :
       {"port.", "physical.", "ec.", "kbc.", "ene3930.", "device.control"}) {
    if (event.starts_with(prefix)) return true;
  }
  return false;
}

RunReport RunAndReport(SimMachine& machine, std::u16string_view commandTail,
                       const sys::System* system) {
  AppLog probe(machine.files, machine.clock);
  probe.InitPath();
  const std::u16string logPath(probe.Path());
  const std::size_t logBefore = machine.files.ReadFile(logPath).value_or("").size();
  const RecorderMark mark = RecorderMark::Of(machine.recorder);

  const ProgramOutcome outcome =
      RunProgram(machine, system ? *system : machine.System(), commandTail);

  RunReport report;
  report.resultCode = outcome.resultCode;
  report.exitCode = outcome.exitCode;
  report.resultName = std::string(ResultCodeName(outcome.resultCode));
  const std::string logAfter = machine.files.ReadFile(logPath).value_or("");
  if (logAfter.size() > logBefore) {
    report.log = SplitLines(std::string_view(logAfter).substr(logBefore));
  }
  report.endAction = EndActionOf(machine.recorder, mark);

  const Recorder& recorder = machine.recorder;
  Json& json = report.json;
  json["resultCode"] = ToNumber(report.resultCode);
  json["resultName"] = report.resultName;
  json["exitCode"] = report.exitCode;
  json["bitlocker"] = outcome.bitlocker;
  if (outcome.bitlockerError) {
    json["bitlockerError"] = static_cast<std::int32_t>(*outcome.bitlockerError);
  }
  json["log"] = report.log;
  json["messages"] = Json::array();
  for (const RecordedMessageBox& box : Since(recorder.messageBoxes, mark.messageBoxes)) {
    json["messages"].push_back({{"caption", ToUtf8(box.caption)},
                                {"text", ToUtf8(box.text)},
                                {"style", box.style},
                                {"answer", box.answer}});
  }
  json["processes"] = Json::array();
  for (const RecordedProcess& process : Since(recorder.processes, mark.processes)) {
    json["processes"].push_back({{"file", ToUtf8(process.file)},
                                 {"commandLine", ToUtf8(process.commandLine)},
                                 {"currentDirectory", ToUtf8(process.currentDirectory)},
                                 {"creationFlags", process.creationFlags},
                                 {"exitCode", process.exitCode}});
  }
  json["shellStarts"] = Json::array();
  for (const RecordedShellStart& start : Since(recorder.shellStarts, mark.shellStarts)) {
    json["shellStarts"].push_back({{"verb", ToUtf8(start.verb)},
                                   {"file", ToUtf8(start.file)},
                                   {"parameters", ToUtf8(start.parameters)},
                                   {"directory", ToUtf8(start.directory)}});
  }
  json["endAction"] = report.endAction;
  const HardwareState hardware = machine.hardware.State();
  json["hardwareTrace"] = Json::array();
  for (const std::string& event : Since(recorder.events, mark.events)) {
    if (IsHardwareEvent(event)) json["hardwareTrace"].push_back(event);
  }
  json["finalState"] = {{"keyboardControllerInputEnabled", hardware.kbcInputEnabled},
                        {"keyboardControllerCommandByte", hardware.kbcCommandByte},
                        {"mouseDevicesEnabled", hardware.mouseDevicesEnabled},
                        {"powerButtonOverrideBlocked", hardware.powerButtonOverrideBlocked},
                        {"ene3930UpdateMode", hardware.ene3930UpdateMode},
                        {"driverServiceInstalled", hardware.driverServiceInstalled},
                        {"driverServiceRunning", hardware.driverServiceRunning},
                        {"smscReloads", hardware.smscReloads}};
  const DiskEncryptionState bitLocker = machine.diskEncryption.State();
  json["finalState"]["bitlockerSuspended"] = bitLocker.suspended;
  json["finalState"]["rebootCount"] = bitLocker.rebootCount;
  json["statusWindow"] = StatusWindowReport(machine.statusWindow);
  json["workFolderFiles"] = WorkFolderFiles(machine);
  ReportMachineState(machine, json);
  return report;
}

}  // namespace tarvolin::sim
