/*
 * Runs the checks made before an update against a simulated machine: administrator rights, free
 * disk space, power source and Wow64. Each test sets a field of machine.facts.config, calls the
 * function under test with machine.facts and compares what comes back. An empty optional in such a
 * field stands for a query that gives no answer.
 */
#include "package/preflight.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "package/package_options.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

// gtest builds a new fixture for each TEST_F, so no test sees another's settings. The rows of one
// table share a machine, so each row must set the field it depends on.
class PreflightTest : public ::testing::Test {
 protected:
  sim::SimMachine machine;
};

TEST_F(PreflightTest, Administrator) {
  machine.facts.config.isAdmin = true;
  EXPECT_TRUE(IsUserAnAdmin(machine.facts));
  machine.facts.config.isAdmin = false;
  EXPECT_FALSE(IsUserAnAdmin(machine.facts));
}

TEST_F(PreflightTest, DiskSpace) {
  struct Case {
    std::optional<std::uint64_t> freeBytes;
    int result;
    std::uint64_t freeMegabytes;
  };
  // Megabytes are rounded down: 20 << 20 is 20971520 bytes, just the 20 MB required, while one
  // byte less counts as 19 and fails.
  const std::vector<Case> cases = {
      {std::uint64_t{20} << 20, 1, 20},
      {(std::uint64_t{20} << 20) - 1, 0, 19},
      {std::uint64_t{1} << 40, 1, 1u << 20},
      {0, 0, 0},
      {std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freeBytes.value_or(~0ull));
    machine.facts.config.freeDiskBytes = c.freeBytes;
    // No row expects 12345, so the check must write the free figure even when the query gives
    // nothing.
    std::uint64_t freeMegabytes = 12345, requiredMegabytes = 0;
    EXPECT_EQ(CheckDiskSpace(machine.facts, freeMegabytes, requiredMegabytes), c.result);
    EXPECT_EQ(freeMegabytes, c.freeMegabytes);
    EXPECT_EQ(requiredMegabytes, 20u);
  }
}

TEST_F(PreflightTest, PowerSource) {
  struct Case {
    const char* what;
    SystemType type;
    std::optional<sys::PowerStatus> power;
    OptionBits optionBits;
    std::optional<ResultCode> expected;
  };
  // A laptop needs AC value 1 and a charge from 30 to 100; 101 and 255 count as a failed battery,
  // and AC value 255 as no adapter.
  const std::vector<Case> cases = {
      {"mains, 100%", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{1, 100}, 0, std::nullopt},
      {"mains, 30%", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{1, 30}, 0, std::nullopt},
      {"mains, 29%", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{1, 29}, 0, RETURN_FAIL_BATTERY},
      {"mains, no battery", SYSTEM_TYPE_PORTABLE, sys::PowerStatus{1, 255}, 0, RETURN_FAIL_BATTERY},
      {"mains, 101%", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{1, 101}, 0, RETURN_FAIL_BATTERY},
      {"battery, 80%", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{0, 80}, 0, RETURN_FAIL_AC_ADAPTER},
      {"battery, 10%", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{0, 10}, 0, RETURN_FAIL_AC_AND_BATTERY},
      {"unknown AC", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{255, 90}, 0, RETURN_FAIL_AC_ADAPTER},
      {"query fails", SYSTEM_TYPE_LAPTOP, std::nullopt, 0, RETURN_FAIL_AC_AND_BATTERY},
      {"unknown system type", SystemType{0}, sys::PowerStatus{0, 10}, 0,
       RETURN_FAIL_AC_AND_BATTERY},
      {"desktop", SYSTEM_TYPE_DT, sys::PowerStatus{0, 0}, 0, std::nullopt},
      {"all-in-one", SYSTEM_TYPE_AIO, std::nullopt, 0, std::nullopt},
      {"no power check", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{0, 10}, OPTION_NO_POWER_CHECK,
       std::nullopt},
      {"other options", SYSTEM_TYPE_LAPTOP, sys::PowerStatus{0, 80},
       OPTION_FORCE | OPTION_BIOS_PASSWORD, RETURN_FAIL_AC_ADAPTER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    machine.facts.config.power = c.power;
    EXPECT_EQ(CheckPowerSource(machine.facts, c.optionBits, c.type), c.expected);
  }
}

TEST_F(PreflightTest, Wow64) {
  const std::vector<std::pair<std::optional<bool>, std::uint32_t>> cases = {
      {true, 1}, {false, 0}, {std::nullopt, 0}};
  for (const auto& [answer, expected] : cases) {
    machine.facts.config.isWow64 = answer;
    EXPECT_EQ(DetectWow64(machine.facts), expected);
  }
}

}  // namespace
}  // namespace tarvolin
