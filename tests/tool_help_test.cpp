// Every native tool answers --help with its usage on stdout and exit status 0.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tool_paths.h"

namespace tarvolin::fixture {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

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
    const std::string command = "cd '" + dir.string() + "' && '" + c.tool + "' " + c.arguments +
                                " >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = ReadText(dir / "out.txt");
    EXPECT_TRUE(out.starts_with("usage:")) << out;
    EXPECT_NE(out.find(c.usage), std::string::npos) << out;
    EXPECT_EQ(ReadText(dir / "err.txt"), "");
  }
  // Help asks for nothing else: no tool wrote a file or folder beside its output.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvolin::fixture
