#pragma once
// What the harnesses share: a fault that stops the fuzzer with an artifact, and the host files of
// a simulated machine's sandbox, to show that a run wrote nowhere it should not.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "simulated/sim_machine.h"

namespace tarvolin::fuzz {

// A machine whose sandbox lies in memory where the host has a tmpfs: the simulated file system is
// real files, and every log line is a write.
inline sim::SimMachineConfig InMemoryMachine(const char* name) {
  sim::SimMachineConfig config;
  std::error_code error;
  const std::filesystem::path shm = "/dev/shm";
  const std::filesystem::path base =
      std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
  config.root = base / ("tarvolin-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(config.root, error);
  std::filesystem::create_directories(config.root, error);
  return config;
}

[[noreturn]] inline void Fault(const std::string& what) {
  std::fprintf(stderr, "fuzz fault: %s\n", what.c_str());
  std::abort();
}

inline std::set<std::filesystem::path> HostFiles(const std::filesystem::path& root) {
  std::set<std::filesystem::path> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    files.insert(it->path());
  }
  return files;
}

}  // namespace tarvolin::fuzz
