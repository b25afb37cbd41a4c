#pragma once
// Runs the built lpck in a scratch folder of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tool_paths.h"
#include "tool_run.h"

namespace tarvolin::testing {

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
    return RunToolIn(dir_, tool, arguments);
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace tarvolin::testing
