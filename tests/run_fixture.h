#pragma once
// Whole program runs on a simulated machine for the end-to-end tests: a machine described as in
// the dry-run tool's JSON (a Phoenix EFI notebook unless patched), a package built from synthetic
// members, and the report of the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image_builder.h"
#include "lpck_fixture.h"
#include "package/package_options.h"
#include "platform/classification.h"
#include "simulated/machine_description.h"
#include "simulated/run_report.h"
#include "simulated/sim_digest.h"
#include "simulated/sim_machine.h"
#include "support/text.h"
#include "system/digest.h"

namespace tarvolin::fixture {

struct PackageMember {
  std::string name;  // the expanded file's name
  std::string content;
};

struct PackagePlan {
  UpdateMethod updateMethod = METHOD_DIRECT;
  MicomVendor micomVendor = MICOM_VENDOR_SMSC;
  OptionBits optionBits;
  std::u16string extraFlashArgs;
  std::vector<PackageMember> members;
};

// A program file: a 64-byte head whose word at 0x28 points at the package behind it.
inline std::string BuildPackage(const PackagePlan& plan) {
  testing::FixturePackage package;
  package.optionBits = plan.optionBits.bits();
  package.micomVendor = ToNumber(plan.micomVendor);
  package.updateMethod = ToNumber(plan.updateMethod);
  package.extraFlashArgs = plan.extraFlashArgs;
  for (const PackageMember& member : plan.members) {
    package.members.push_back({Widen(member.name) + u".gz", testing::Gzip(member.content), {}});
  }
  return package.Bytes();
}

// A QVLWUP image of the given version for model XYZ, Phoenix core version 2.2 unless given.
inline std::string PhoenixImage(std::string_view version,
                                std::string_view coreVersion = "2.2.0.312",
                                std::string_view product = "QX500", std::string_view part = "XYZ") {
  ImageBuilder image(0x4000, 0xFF);
  image.QvlWup(0x1000, version, product, part);
  if (!coreVersion.empty()) image.CoreVersion(0x2000, 0x20, coreVersion);
  return image.Text();
}

// A $FID image (format 2) for AMI machines.
inline std::string AmiImage(std::string_view part, std::string_view version) {
  ImageBuilder image(0x4000, 0xFF);
  image.Fid(0x1800, 2, part, version, "20261201");
  return image.Text();
}

// A QVLFID image, judged by the general rule.
inline std::string QvlFidImage(std::string_view version, std::string_view part) {
  ImageBuilder image(0x4000, 0xFF);
  image.QvlFid(0x1000, version, "QD700", part);
  return image.Text();
}

// The members of a package besides its image: the driver, every flash tool, the MICOM updater.
inline std::vector<PackageMember> ToolMembers() {
  std::vector<PackageMember> members;
  for (const char* name :
       {"QBIOSIO32.sys", "QBIOSIO64.sys", "WinFlash.exe", "QFlash32.exe", "QFlash64.exe",
        "afuwin.exe", "afuwinx64.exe", "afuemmc.exe", "QWinFlash_32.exe", "QWinFlash_64.exe",
        "MicoUpd_E.exe", "xmllite.dll"}) {
    members.push_back({name, std::string("stand-in for ") + name});
  }
  return members;
}

inline PackagePlan NotebookPackage(std::string_view imageName = "P05XYZ.cap",
                                   std::string content = PhoenixImage("P05XYZ")) {
  PackagePlan plan;
  plan.members = ToolMembers();
  plan.members.push_back({std::string(imageName), std::move(content)});
  return plan;
}

// A Phoenix EFI notebook with part number XYZ and BIOS P04XYZ, on mains power, 64-bit Windows 7.
inline nlohmann::json NotebookMachine() {
  return nlohmann::json::parse(R"({
    "windows": {"version": "6.1", "wow64": true, "uiLanguage": "0x0409", "admin": true,
                "temp": "C:\\Users\\user\\AppData\\Local\\Temp"},
    "disk": {"freeBytes": 68719476736},
    "power": {"acLine": 1, "batteryPercent": 80},
    "smbios": {"biosVendor": "Phoenix Technologies Ltd.", "biosVersion": "P04XYZ.012",
               "biosReleaseDate": "03/01/2026", "productName": "QX500", "enclosureType": 9,
               "processorManufacturer": "GenuineIntel", "oemStrings": ["QVLPARTN:XYZ"]},
    "embeddedController": {"answers": true},
    "devices": [{"class": "Mouse", "disableable": true, "problem": 0},
                {"class": "Keyboard", "disableable": true, "problem": 0}],
    "autoOn": true,
    "tools": {"exitCode": 0}
  })");
}

// One machine and the runs made on it.
class RunFixture {
 public:
  // The work folder exists from an earlier run unless told otherwise.
  explicit RunFixture(const nlohmann::json& machineJson, bool workFolderExists = true) {
    std::string error;
    const bool parsed = sim::ParseMachineDescription(machineJson.dump(), description_, error);
    EXPECT_TRUE(parsed) << error;
    machine_ = std::make_unique<sim::SimMachine>(description_.config);
    sim::ApplyMachineDescription(description_, *machine_);
    if (workFolderExists) {
      // Without "TEMP" the log's folder is taken at the root of the current drive.
      const auto temp = machine_->files.GetEnvironmentVariable(u"TEMP");
      const std::u16string folder = temp ? *temp + u"\\__Quorvel_Update" : u"\\__Quorvel_Update";
      machine_->files.PlantDirectory(folder);
      machine_->files.SetAdministratorsOnly(folder, true);  // as the earlier run left it
    }
  }

  sim::SimMachine& machine() { return *machine_; }
  // Runs the program on these interfaces instead of the machine's own.
  void UseSystem(const sys::System& system) { system_ = system; }
  std::u16string WorkFolder() const {
    return machine_->files.GetEnvironmentVariable(u"TEMP").value_or(u"") + u"\\__Quorvel_Update\\";
  }

  sim::RunReport Run(const PackagePlan& package, std::u16string_view tail = u"") {
    return RunProgramFile(BuildPackage(package), tail);
  }
  // Runs a program file made by the test, such as a signed one.
  sim::RunReport RunProgramFile(const std::string& program, std::u16string_view tail = u"") {
    machine_->files.PlantFile(machine_->files.GetModuleFileName(), program);
    return sim::RunAndReport(*machine_, tail, system_ ? &*system_ : nullptr);
  }

 private:
  sim::MachineDescription description_;
  std::optional<sys::System> system_;
  std::unique_ptr<sim::SimMachine> machine_;
};

// The entry a run ended after: the one before the closing "Result : CODE NAME", which must be the
// log's last and name the run's own result; a text saying so when it is not.
inline std::string LastStep(const sim::RunReport& report) {
  char closing[80];
  std::snprintf(closing, sizeof closing, "Result : %08X %s", ToNumber(report.resultCode),
                report.resultName.c_str());
  if (report.log.size() < 2 || report.log.back() != closing) {
    return std::string("(the log does not end with \"") + closing + "\")";
  }
  return report.log[report.log.size() - 2];
}

inline bool LogHas(const sim::RunReport& report, std::string_view line) {
  return std::find(report.log.begin(), report.log.end(), line) != report.log.end();
}

// Whether the lines appear in the log in this order (others may lie between them).
inline ::testing::AssertionResult LogInOrder(const sim::RunReport& report,
                                             const std::vector<std::string>& lines) {
  auto at = report.log.begin();
  for (const std::string& line : lines) {
    at = std::find(at, report.log.end(), line);
    if (at == report.log.end()) {
      return ::testing::AssertionFailure() << "missing or out of order: \"" << line << "\"";
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// The SHA-256 the simulated machine gives for the bytes of text, in hex.
inline std::string Sha256Of(std::string_view text) {
  sim::SimDigests digests;
  std::string hex;
  EXPECT_EQ(
      sys::Sha256Hex(
          digests, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), hex),
      sys::digest::kOk);
  return hex;
}

}  // namespace tarvolin::fixture
