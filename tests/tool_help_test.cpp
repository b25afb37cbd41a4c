// Every native tool answers --help with its usage on stdout and exit status 0.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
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

// One option parser in every tool: a usage error exits 2 and names the valid values, --opt=value
// is taken like "--opt value", and --version prints the version of the program's version record.
TEST(ToolHelpTest, UsageErrorsVersionsAndTheEqualsForm) {
  const std::string rc = testing::ReadHostFile(fs::path(SourceDir()) / "resources/pictures.rc");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(rc, match, std::regex("\"FileVersion\", \"([0-9.]+)\""))) << rc;
  const std::string version = match[1];
  const struct {
    std::string tool;
    std::string name;
  } tools[] = {{LpckPath(), "lpck"},
               {SimPath(), "tarvolin-sim"},
               {SmbiosTablePath(), "smbios-table"},
               {StandinMachinePath(), "standin-machine"},
               {FuzzSeedsPath(), "fuzz-seeds"}};
  const fs::path dir = fs::temp_directory_path() / ("tarvolin-usage-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    const testing::ToolRun run = testing::RunToolIn(dir, t.tool, "--version");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, t.name + " " + version + "\n");
  }
  const struct {
    std::string tool;
    std::string arguments;
    std::string message;  // on standard error
  } errors[] = {
      {LpckPath(), "frobnicate", "(pack, list, extract, verify or inspect)"},
      {LpckPath(), "pack --out x.exe --method flash --micom smsc a.cap",
       "(capsule, direct, emmc-fota or a number)"},
      {LpckPath(), "pack --out=x.exe --method=direct --micom=ite a.cap",
       "(smsc, ene-kb9010, ene-kb3930, renesas, none or a number)"},
      {LpckPath(), "pack --out x.exe --method direct --micom smsc --threads 0 a.cap",
       "--threads: Value 0 not in range 1 to 256"},
      {LpckPath(), "pack --method direct --micom smsc a.cap", "--out is required"},
      {LpckPath(), "pack --out x.exe --method direct --micom smsc --turbo a.cap", "--turbo"},
      {LpckPath(), "list", "PACKAGE is required"},
      {LpckPath(), "list a.exe b.exe", "b.exe"},
      {LpckPath(), "extract a.exe", "-C is required"},
      {LpckPath(), "verify --jsn a.exe", "--jsn"},
      {LpckPath(), "inspect a.cap --bios-vendor=ami", "phoenix-legacy"},
      {SimPath(), "--machines line --answer=maybe p.exe", "ok"},
      {SimPath(), "--machines line --jobs 0 p.exe", "--jobs: Value 0 not in range 1 to 64"},
      {SimPath(), "--machine m.json --json p.exe", "--json is for --machines"},
      {SimPath(), "--machine m.json", "PACKAGE is required"},
      {SmbiosTablePath(), "--enclosure 9", "--out is required"},
      {SmbiosTablePath(), "--out t.bin --enclosure=256", "not in range 0 to 255"},
      {FuzzSeedsPath(), "", "FOLDER is required"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.arguments);
    const testing::ToolRun run = testing::RunToolIn(dir, e.tool, e.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(e.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("usage:"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(fs::is_empty(dir));
  // The equals form reaches the option.
  const testing::ToolRun table =
      testing::RunToolIn(dir, SmbiosTablePath(), "--out=t.bin --enclosure=9 --oem=QVLPARTN:XYZ");
  EXPECT_EQ(table.exitCode, 0) << table.err;
  const std::string bytes = testing::ReadHostFile(dir / "t.bin");
  EXPECT_NE(bytes.find("QVLPARTN:XYZ"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tarvolin::fixture
