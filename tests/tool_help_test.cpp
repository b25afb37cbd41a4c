// Every native tool answers --help with its usage on stdout and exit status 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tool_paths.h"
#include "tool_run.h"

namespace tarvolin::fixture {
namespace {

namespace fs = std::filesystem;

TEST(ToolHelpTest, EveryToolPrintsItsUsageOnStdoutAndSucceeds) {
  const struct {
    std::string tool;
    std::string arguments;
    std::string usage;  // a line the usage must hold
  } cases[] = {
      {LpckPath(), "--help", "lpck pack --out OUT"},
      {LpckPath(), "-h", "lpck extract PACKAGE -C FOLDER"},
      {LpckPath(), "pack --help", "lpck pack --out OUT"},
      {LpckPath(), "pack --out x.exe --help", "lpck pack --out OUT"},
      {LpckPath(), "list --help", "lpck list [--json]"},
      {LpckPath(), "extract --help", "lpck extract PACKAGE"},
      {LpckPath(), "verify --help", "lpck verify PACKAGE"},
      {LpckPath(), "inspect --help", "lpck inspect IMAGE"},
      {SimPath(), "--help", "tarvolin-sim --machine MACHINE.json"},
      {SimPath(), "-h", "tarvolin-sim --machines DIR"},
      {SmbiosTablePath(), "--help", "smbios-table --out FILE"},
      {StandinMachinePath(), "--help", "standin-machine config MACHINE.json"},
      {FuzzSeedsPath(), "--help", "fuzz-seeds FOLDER"},
  };
  const fs::path dir = fs::temp_directory_path() / ("tarvolin-help-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    ASSERT_TRUE(fs::exists(c.tool)) << "not built";
    const testing::ToolRun run = testing::RunToolIn(dir, c.tool, c.arguments);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with("usage:")) << run.out;
    EXPECT_NE(run.out.find(c.usage), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // Help asks for nothing else: no tool wrote a file or folder in the folder it ran in.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvolin::fixture
