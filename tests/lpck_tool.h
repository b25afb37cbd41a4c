#pragma once
// Runs the built lpck in a scratch folder of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tool_paths.h"

namespace tarvolin::testing {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteHostFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

class LpckScratch {
 public:
  LpckScratch() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("lpck-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~LpckScratch() { std::filesystem::remove_all(dir_); }
  LpckScratch(const LpckScratch&) = delete;
  LpckScratch& operator=(const LpckScratch&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  // Runs lpck with arguments (a shell fragment, run in the scratch folder).
  ToolRun Run(const std::string& arguments) const {
    const std::string tool = fixture::LpckPath();
    ToolRun run;
    if (tool.empty()) {
      ADD_FAILURE() << "lpck was not built";
      return run;
    }
    const std::string command =
        "cd '" + dir_.string() + "' && '" + tool + "' " + arguments + " >.stdout 2>.stderr";
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadHostFile(dir_ / ".stdout");
    run.err = ReadHostFile(dir_ / ".stderr");
    std::filesystem::remove(dir_ / ".stdout");
    std::filesystem::remove(dir_ / ".stderr");
    return run;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace tarvolin::testing
