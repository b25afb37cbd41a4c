#pragma once
// One pass over the I/O driver client in the order an update run uses it, shared by the Windows
// check (real service manager, real device, the stand-in driver) and the simulated machine, so
// that the two sides can be compared line for line: what each operation answered, then the log.

#include <cstdio>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "platform/io_driver.h"
#include "support/text.h"

namespace tarvolin::standin {

struct Scenario {
  std::uint32_t micomKind = 0;
  bool useIndexPorts = true;
};

inline std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return text;
}

inline std::string Digit(bool done) {
  return done ? "1" : "0";
}

// The operations' answers, one line each. The work folder holds QBIOSIO32.sys and QBIOSIO64.sys.
inline std::vector<std::string> RunScenario(RunState& runState, const Scenario& scenario) {
  std::vector<std::string> lines;
  IoDriver driver(*runState.system.drivers, *runState.system.clock, *runState.system.facts,
                  runState.log, runState.workFolder.View());
  // The lines keep the numbers the operations once answered with (open: 0 or 3).
  const bool opened = driver.Open();
  lines.push_back(opened ? "open 0" : "open 3");
  if (!opened) return lines;
  lines.push_back("find SecureCore " +
                  Hex(driver.FindPhysical(0xF0000, 0x10000, "Phoenix SecureCore(tm)", 1)));
  const std::uint64_t devel = driver.FindPhysical(0xF0000, 0x10000, "DEVEL", 1);
  lines.push_back("find DEVEL " + Hex(devel));
  if (devel != 0) {
    std::uint8_t bytes[10] = {};
    const bool read = driver.ReadPhysical(devel, bytes);
    std::string text = "read " + std::to_string(read ? 1 : 0);
    for (std::uint8_t byte : bytes) text += " " + Hex(byte);
    lines.push_back(text);
    // Written and read back, as the BIOS call interface uses its buffer.
    const std::uint8_t data[4] = {0xA5, 0x5A, 0x00, 0xFF};
    driver.WritePhysical(devel + 5, data);
    std::uint8_t back[4] = {};
    static_cast<void>(driver.ReadPhysical(devel + 5, back));  // a failed read shows as zeros
    lines.push_back("read back " + Hex(back[0]) + " " + Hex(back[1]) + " " + Hex(back[2]) + " " +
                    Hex(back[3]));
  }
  const bool known =
      driver.SetMicomKind(static_cast<MicomVendor>(scenario.micomKind), scenario.useIndexPorts);
  lines.push_back("kind " + Digit(known) + " base " + Hex(driver.ecPortBase()));
  lines.push_back("disable input " + Digit(driver.DisableKbcInput()));
  lines.push_back("block " + Digit(driver.BlockPowerButtonOverride()));
  if (scenario.micomKind == 2) {
    const bool entered = driver.EnterEne3930UpdateMode();
    lines.push_back(entered ? "enter ene3930 0" : "enter ene3930 1");
    if (entered) lines.push_back("restore ene3930 " + Digit(driver.RestoreEne3930WorkingMode()));
  }
  lines.push_back("unblock " + Digit(driver.UnblockPowerButtonOverride()));
  lines.push_back("reload " + Digit(driver.ReloadSmscMicom()));
  lines.push_back("enable input " + Digit(driver.EnableKbcInput()));
  driver.Close();
  lines.push_back("uninstall " + Digit(driver.Uninstall()));
  return lines;
}

// The log's lines, with the work folder written as %WORK%\ so both sides read alike.
inline std::vector<std::string> LogLines(const std::string& log, const std::string& workFolder) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    for (std::size_t at = line.find(workFolder); !workFolder.empty() && at != std::string::npos;
         at = line.find(workFolder, at)) {
      line.replace(at, workFolder.size(), "%WORK%\\");
    }
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

}  // namespace tarvolin::standin
