#pragma once
// What the harnesses share: a fault that stops the fuzzer with an artifact, and the host files of
// a simulated machine's sandbox, to show that a run wrote nowhere it should not.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// Names created or moved into any folder of a tree but one, told by the system as they happen:
// a check after each input is one read, where listing the tree would open every folder. A full
// event queue counts as the root itself having changed.
class CreationWatch {
 public:
  CreationWatch(const std::filesystem::path& root, const std::filesystem::path& except)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), root_(root) {
    if (fd_ < 0) Fault("inotify_init1 failed");
    Watch(root, except);
  }
  ~CreationWatch() { ::close(fd_); }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // What was created since the last call.
  std::vector<std::filesystem::path> Created() {
    std::vector<std::filesystem::path> created;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      const auto size = static_cast<std::size_t>(got);
      std::size_t offset = 0;
      while (size - offset >= sizeof(inotify_event)) {
        inotify_event event;
        std::memcpy(&event, buffer + offset, sizeof event);
        const std::size_t nameAt = offset + sizeof event;
        if (size - nameAt < event.len) break;
        const std::string name(buffer + nameAt, ::strnlen(buffer + nameAt, event.len));
        const auto folder = folders_.find(event.wd);
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          created.push_back(root_);
        } else if (folder != folders_.end()) {
          created.push_back(folder->second / name);
        }
        offset = nameAt + event.len;
      }
    }
    return created;
  }

 private:
  void Watch(const std::filesystem::path& folder, const std::filesystem::path& except) {
    const int watch = ::inotify_add_watch(fd_, folder.c_str(),
                                          IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (watch < 0) Fault("cannot watch " + folder.string());
    folders_[watch] = folder;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.is_directory(error) && !entry.is_symlink(error) && entry.path() != except) {
        Watch(entry.path(), except);
      }
    }
  }

  int fd_;
  std::filesystem::path root_;
  std::map<int, std::filesystem::path> folders_;
};

}  // namespace tarvolin::fuzz
