#include "tools/sim/release_report.h"

#include <cstdio>

#include "support/result_code.h"

namespace tarvolin::simtool {
namespace {

using Json = nlohmann::json;

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string("-");
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 24px; color: #1d1d1f; }
h1 { font-size: 22px; } h2 { font-size: 17px; margin-top: 28px; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { border: 1px solid #c8c8cc; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #ececf0; }
dl.package { display: grid; grid-template-columns: max-content auto; gap: 2px 12px; }
dl.package dt { font-weight: bold; } dl.package dd { margin: 0; font-family: monospace; }
td.result.success { background: #d6f5d6; } td.result.refusal { background: #fde9b8; }
td.result.failure { background: #f8c9c4; }
code, td.tools { font-family: monospace; }
ol.timeline { font-family: monospace; font-size: 12px; border-left: 3px solid #8e8e93; }
ol.timeline li.failed { color: #b3261e; font-weight: bold; }
div.box { border: 1px solid #8e8e93; border-radius: 4px; margin: 6px 0; max-width: 640px; }
div.box .caption { background: #dfe6f3; padding: 3px 8px; font-weight: bold; }
div.box .text { padding: 6px 8px; white-space: pre-wrap; font-size: 13px; }
)";

}  // namespace

bool IsFailureEntry(std::string_view line) {
  for (std::string_view start : {"Fail", "Unpack error", "There is", "RETURN_FAIL"}) {
    if (line.starts_with(start)) return true;
  }
  return line.find(" fail ") != std::string_view::npos ||
         line.find(": timeout") != std::string_view::npos;
}

std::string ResultKind(const Json& entry) {
  if (!entry["error"].is_null() || !entry["resultCode"].is_number()) return "failure";
  if (entry["verification"].is_object() && entry["verification"]["result"] == "mismatch") {
    return "failure";
  }
  switch (static_cast<ResultCode>(entry["resultCode"].get<std::uint32_t>())) {
    case RETURN_END_SUCCESS:
    case RETURN_END_NOREBOOT:
      return "success";
    case RETURN_FAIL_DISK_SPACE:
    case RETURN_FAIL_MODEL:
    case RETURN_FAIL_AC_ADAPTER:
    case RETURN_FAIL_BATTERY:
    case RETURN_FAIL_AC_AND_BATTERY:
    case RETURN_FAIL_INVALID_OPTION:
    case RETURN_FAIL_BIOS_DATE:
    case RETURN_FAIL_ADMIN:
    case RETURN_FAIL_USER_CANCEL:
    case RETURN_FAIL_NOT_PRODUCTION:
    case RETURN_FAIL_ALREADY_RUNNING:
    case RETURN_FAIL_SIGNATURE:
      return "refusal";
    default:
      return "failure";
  }
}

std::string ReleaseReportHtml(const PackageIdentity& package,
                              const std::vector<ReportedMachine>& machines) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Release report: " +
      Escape(package.name) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  html += "<h1>Release report</h1>\n<dl class=\"package\">\n";
  html += "<dt>Package</dt><dd id=\"package-name\">" + Escape(package.name) + "</dd>\n";
  html += "<dt>Size</dt><dd id=\"package-size\">" + std::to_string(package.size) + " bytes</dd>\n";
  html += "<dt>SHA-256</dt><dd id=\"package-sha256\">" + Escape(package.sha256) + "</dd>\n";
  html += "<dt>Signer</dt><dd id=\"package-signer\">" + Escape(package.signer) + "</dd>\n";
  html +=
      "</dl>\n<table id=\"machines\">\n<tr><th>Machine</th><th>Result</th><th>Reason</th>"
      "<th>Tools started</th><th>End action</th><th>Verification</th><th>Controller</th></tr>\n";
  for (const ReportedMachine& machine : machines) {
    const Json& entry = machine.entry;
    const std::string name = entry["machine"].get<std::string>();
    const std::string result =
        entry["resultCode"].is_number()
            ? Hex(entry["resultCode"].get<std::uint32_t>()) + " " + Text(entry["resultName"])
            : "-";
    std::string tools;
    for (const Json& tool : entry["tools"]) {
      if (!tools.empty()) tools += "<br>";
      tools += Escape(tool["commandLine"].get<std::string>());
    }
    const std::string reason =
        entry["error"].is_string() ? Text(entry["error"]) : Text(entry["reason"]);
    const std::string verification =
        entry["verification"].is_object() ? Text(entry["verification"]["result"]) : "-";
    html += "<tr class=\"machine\" data-machine=\"" + Escape(name) + "\"><td class=\"name\">" +
            "<a href=\"#run-" + Escape(name) + "\">" + Escape(name) + "</a></td>" +
            "<td class=\"result " + ResultKind(entry) + "\">" + Escape(result) + "</td>" +
            "<td class=\"reason\">" + Escape(reason) + "</td><td class=\"tools\">" +
            (tools.empty() ? "-" : tools) + "</td><td class=\"end\">" +
            Escape(Text(entry["endAction"])) + "</td><td class=\"verification\">" +
            Escape(verification) + "</td><td class=\"controller\">" +
            (entry["controllerKind"].is_string()
                 ? Escape(entry["controllerKind"].get<std::string>())
                 : std::string("not described: answers every protocol")) +
            "</td></tr>\n";
  }
  html += "</table>\n";
  for (const ReportedMachine& machine : machines) {
    const std::string name = machine.entry["machine"].get<std::string>();
    html +=
        "<h2 id=\"run-" + Escape(name) + "\">" + Escape(name) + "</h2>\n<ol class=\"timeline\">\n";
    for (const std::string& line : machine.log) {
      html += std::string("<li") + (IsFailureEntry(line) ? " class=\"failed\"" : "") + ">" +
              Escape(line) + "</li>\n";
    }
    html += "</ol>\n";
    for (const Json& box : machine.entry["messages"]) {
      html += "<div class=\"box\"><div class=\"caption\">" + Escape(Text(box["caption"])) +
              "</div><div class=\"text\">" + Escape(Text(box["text"])) + "</div></div>\n";
    }
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace tarvolin::simtool
