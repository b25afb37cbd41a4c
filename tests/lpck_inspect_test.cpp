/*
 * Runs the built lpck with its inspect command on small images made by ImageBuilder, and checks
 * what it reports about them. Each test writes its image into a folder of its own, passes the path
 * and options through a shell, and reads standard output as JSON or text. The exit code tells the
 * outcomes apart: 0 for a full description, 1 for a description with a stop reason, 2 for
 * arguments or files it cannot use, with no output.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "image_builder.h"
#include "tool_paths.h"

namespace tarvolin {
namespace {

using fixture::ImageBuilder;

// An exit code of -1 means the tool could not be started through the pipe or did not end by
// itself.
struct ToolRun {
  int exitCode = -1;
  std::string output;
};

class LpckInspect : public ::testing::Test {
 protected:
  void SetUp() override {
    lpck_ = fixture::LpckPath();
    ASSERT_FALSE(lpck_.empty()) << "lpck was not built";
    // Process id and test name keep parallel runs apart. The path is set only after the tool was
    // found, which TearDown relies on.
    folder_ = std::filesystem::temp_directory_path() /
              ("lpck-inspect-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // SetUp may have stopped before choosing a folder, and TearDown runs all the same.
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::string Write(const std::string& name, const ImageBuilder& image) {
    const auto path = folder_ / name;
    // The stream is a temporary, so the file is closed before its path is handed to the tool.
    std::ofstream(path, std::ios::binary) << image.Text();
    return path.string();
  }
  // The arguments go to the shell unquoted, so one string can carry a path and several options;
  // paths must therefore be free of blanks. Standard error is dropped.
  ToolRun Inspect(const std::string& arguments) {
    const std::string command = "'" + lpck_ + "' inspect " + arguments + " 2>/dev/null";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t count = 0;
    // Reads until the tool closes its output, so that pclose does not cut it off while it is still
    // writing.
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      run.output.append(buffer, count);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }
  // The exit code is checked without stopping the test, since a value must be returned. Output
  // that is not JSON makes parse throw, which also fails the test.
  nlohmann::json InspectJson(const std::string& arguments, int expectedExit = 0) {
    const ToolRun run = Inspect(arguments + " --json");
    EXPECT_EQ(run.exitCode, expectedExit) << arguments;
    return nlohmann::json::parse(run.output);
  }

  std::string lpck_;
  std::filesystem::path folder_;
};

// The product name holds a quote and a backslash, so the JSON output has to escape them while the
// text output must not.
ImageBuilder PhoenixImage() {
  return ImageBuilder(0x1000, 0xFF)
      .CoreVersion(0x200, 0x30, "2.1.0.100")
      .QvlWup(0x800, "P05XYZ", "Q7\"M\\21A", "XYZ");
}

TEST_F(LpckInspect, JsonDescribesTheImageAndTheFlashThatFollows) {
  const std::string image = Write("P05XYZ.cap", PhoenixImage());
  const nlohmann::json described =
      InspectJson(image + " --bios-vendor phoenix-efi --method direct --micom ene-kb9010");
  // Every key always there, null for what the image does not carry.
  EXPECT_EQ(described, nlohmann::json::parse(R"({
    "schemaVersion": 1, "image": "P05XYZ.cap",
    "markerKind": "MARKER_QVLWUP", "biosVersion": "P05XYZ", "productName": "Q7\"M\\21A",
    "partNumber": "XYZ", "releaseYear": null, "releaseMonth": null, "releaseDay": null,
    "buildDate": null, "phoenixCoreVersion": 2.1, "phoenixCoreVersionText": "2.1.0.100",
    "flashCommandLine": "WinFlash P05XYZ.cap /console /bbl /cvar /sa ",
    "micomUpdate": true, "stop": null})"));

  // On an AMI machine the core version is not read, and the MICOM update needs an AMD processor.
  const nlohmann::json ami = InspectJson(image + " --bios-vendor ami-efi --system-type 3 --wow64");
  EXPECT_EQ(ami["phoenixCoreVersion"], nullptr);
  EXPECT_EQ(ami["phoenixCoreVersionText"], nullptr);
  EXPECT_EQ(ami["flashCommandLine"], "afuwinx64 P05XYZ.cap /p /b /n /r /q /capsule ");
  EXPECT_EQ(ami["micomUpdate"], false);
}

// "nan" is text that strtod-like readers accept as a number. Here it must count as no number: the
// command is QFlash32 instead of the WinFlash that 2.1 gives, and no MICOM update follows although
// method and MICOM kind are the same as for 2.1.
TEST_F(LpckInspect, ACoreVersionThatIsNoNumberCountsAsANewerCore) {
  const std::string image = Write(
      "nan.cap",
      ImageBuilder(0x1000).CoreVersion(0x100, 0x10, "nan").QvlWup(0x400, "P05XYZ", "M", "XYZ"));
  const nlohmann::json described = InspectJson(image + " --method direct --micom ene-kb9010");
  EXPECT_EQ(described["phoenixCoreVersion"], nullptr);
  EXPECT_EQ(described["flashCommandLine"], "QFlash32 /n /s /sa /ips /exit /file nan.cap ");
  EXPECT_EQ(described["micomUpdate"], false);
}

TEST_F(LpckInspect, FallbackReadersFollowTheBiosKind) {
  const std::string fid =
      Write("fid.rom", ImageBuilder(0x400).Fid(0x100, 2, "XYZ", "05AB", "20121231"));
  // The date "20121231" is given both split into numbers and joined as 2012-12-31.
  const nlohmann::json ami = InspectJson(fid + " --bios-vendor ami-efi --system-type 9");
  EXPECT_EQ(ami["markerKind"], "MARKER_FID");
  EXPECT_EQ(ami["releaseYear"], 2012);
  EXPECT_EQ(ami["releaseMonth"], 12);
  EXPECT_EQ(ami["buildDate"], "2012-12-31");
  // On a desktop the block is found and nothing of it is read.
  const nlohmann::json desktop = InspectJson(fid + " --bios-vendor ami-efi --system-type 3");
  EXPECT_EQ(desktop["releaseYear"], nullptr);
  EXPECT_EQ(desktop["partNumber"], nullptr);

  // Neither the DEVEL reader of Phoenix nor any reader of the legacy kind finds a $FID block.
  EXPECT_EQ(InspectJson(fid + " --bios-vendor phoenix-efi")["partNumber"], nullptr);
  // Without a reader that matches, the legacy kind stops with exit code 1, yet still prints its
  // JSON with the reason.
  const nlohmann::json legacy = InspectJson(fid + " --bios-vendor phoenix-legacy", 1);
  EXPECT_EQ(legacy["markerKind"], nullptr);
  EXPECT_EQ(legacy["stop"], "Fail to Get Any of BIOS File Information");

  // An empty file is read by no reader at all, the DEVEL one included.
  const std::string empty = Write("empty.cap", ImageBuilder(0));
  const nlohmann::json unread = InspectJson(empty + " --bios-vendor phoenix-efi");
  // The Phoenix EFI run still ends with code 0 and names a marker kind, whereas the legacy run
  // stops.
  EXPECT_EQ(unread["markerKind"], "MARKER_QVLFID");
  EXPECT_EQ(InspectJson(empty + " --bios-vendor phoenix-legacy", 1)["stop"],
            "Fail to Get Any of BIOS File Information");
}

// The same image and MICOM kind go through once the system type is 3, a desktop, which shows that
// the stop depends on the machine and not on the image.
TEST_F(LpckInspect, ARenesasNotebookStopsBeforeTheImageIsRead) {
  const std::string image = Write("P05XYZ.cap", PhoenixImage());
  EXPECT_EQ(InspectJson(image + " --micom renesas", 1)["stop"], "There is no MICOM file");
  EXPECT_EQ(InspectJson(image + " --micom renesas --system-type 3")["biosVersion"], "P05XYZ");
}

TEST_F(LpckInspect, TextOutput) {
  const ToolRun run = Inspect(Write("P05XYZ.cap", PhoenixImage()));
  EXPECT_EQ(run.exitCode, 0);
  // The blank at the end of the command line is part of the value and is compared too.
  EXPECT_EQ(run.output,
            "Image                : P05XYZ.cap\n"
            "Marker kind          : MARKER_QVLWUP\n"
            "BIOS version         : P05XYZ\n"
            "Product name         : Q7\"M\\21A\n"
            "Part number          : XYZ\n"
            "Build date           : none in image\n"
            "Phoenix core version : 2.1.0.100 (taken as 2.1)\n"
            "Flash command line   : WinFlash P05XYZ.cap /console /bbl /cvar /sa \n"
            "MICOM update         : skipped\n");
}

TEST_F(LpckInspect, BadArgumentsAndUnreadableImages) {
  const std::string image = Write("P05XYZ.cap", PhoenixImage());
  // No image, an incomplete vendor name, an option without its value, an unknown kind, a word for
  // a number, two images, an unknown option, a missing file and a folder.
  for (const std::string& arguments :
       {std::string(""), image + " --bios-vendor ami", image + " --method", image + " --micom x",
        image + " --system-type nine", image + " " + image, image + " --unknown",
        (folder_ / "missing.cap").string(), folder_.string()}) {
    const ToolRun run = Inspect(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_EQ(run.output, "") << arguments;
  }
}

}  // namespace
}  // namespace tarvolin
