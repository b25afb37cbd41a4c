// lpck extract: writes the expanded members of a package into a folder, after checking the whole
// package as the updater would, so that a package it refuses leaves nothing behind.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/lpck/commands.h"
#include "tools/lpck/host_package.h"

namespace fs = std::filesystem;

int LpckExtract(int argc, char** argv) {
  using namespace tarvolin;
  using namespace tarvolin::lpck;
  std::vector<std::string> paths;
  std::string folderText;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-C") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "lpck extract: -C needs a folder\n");
        return 2;
      }
      folderText = argv[++i];
    } else if (argument.starts_with("-")) {
      std::fprintf(stderr, "lpck extract: unknown argument %s\n", argv[i]);
      return 2;
    } else {
      paths.emplace_back(argument);
    }
  }
  if (paths.size() != 1 || folderText.empty()) {
    std::fprintf(stderr, "lpck extract: give one package file and -C FOLDER\n");
    return 2;
  }
  const fs::path path(paths[0]);
  const fs::path folder(folderText);
  auto fail = [&](const std::string& where, const std::string& what) {
    std::fprintf(stderr, "lpck extract: %s: %s\n", where.c_str(), what.c_str());
    return 1;
  };

  HostPackage package;
  std::string error;
  if (!package.Open(path, error)) return fail(Describe(path), error);
  for (const auto& member : package.Members()) {
    const auto status = package.Expand(member, [](std::span<const std::uint8_t>) { return true; });
    if (status != ExpandStatus::kOk) {
      return fail(Describe(path),
                  "member " + Utf8Name(member.name) + ": " + std::string(ExpandStatusText(status)));
    }
  }

  std::error_code fsError;
  fs::create_directories(folder, fsError);
  if (!fs::is_directory(folder, fsError)) return fail(Describe(folder), "not a folder");
  for (const auto& member : package.Members()) {
    const fs::path target = folder / fs::path(std::u16string(ExpandedName(member.name)));
    if (fs::is_symlink(fs::symlink_status(target, fsError))) {
      return fail(Describe(target), "is a link; not written through");
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return fail(Describe(target), "cannot create");
    const auto status = package.Expand(member, [&](std::span<const std::uint8_t> data) {
      out.write(reinterpret_cast<const char*>(data.data()),
                static_cast<std::streamsize>(data.size()));
      return static_cast<bool>(out);
    });
    out.close();
    if (status != ExpandStatus::kOk || !out) {
      fs::remove(target, fsError);
      return fail(Describe(target), status != ExpandStatus::kOk
                                        ? std::string(ExpandStatusText(status))
                                        : std::string("write error"));
    }
  }
  return 0;
}
