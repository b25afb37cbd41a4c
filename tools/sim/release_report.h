#pragma once
// The release report of a model line as one self-contained HTML page: no script, nothing fetched,
// so it can be mailed, archived and opened anywhere.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::simtool {

struct PackageIdentity {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string signer;  // as the updater logged it, or "not signed"
};

struct ReportedMachine {
  nlohmann::json entry;          // the machine's object of the --json document
  std::vector<std::string> log;  // the lines its run added to the log
};

// A log line the program writes where a step fails or refuses.
bool IsFailureEntry(std::string_view line);

// How a result reads at a glance: "success", "refusal" (the package or the moment was not right
// for this machine) or "failure".
std::string ResultKind(const nlohmann::json& entry);

std::string ReleaseReportHtml(const PackageIdentity& package,
                              const std::vector<ReportedMachine>& machines);

}  // namespace tarvolin::simtool
