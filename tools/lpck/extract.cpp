// lpck extract: writes the expanded members of a package into a folder, after checking the whole
// package as the updater would, so that a package it refuses leaves nothing behind.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/common/cli.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/host_package.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace fs = std::filesystem;

namespace {

// A new file of a name nobody else has, opened for writing; null when none could be made.
std::FILE* CreateNew(const fs::path& path) {
#ifdef _WIN32
  const int fd =
      _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  return fd < 0 ? nullptr : _fdopen(fd, "wb");
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  return fd < 0 ? nullptr : ::fdopen(fd, "wb");
#endif
}

// A temporary file beside target, so that the member takes target's place in one rename and is
// never written through whatever target is (a second name of another file, say).
std::FILE* CreateBeside(const fs::path& target, fs::path& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target;
    temporary += ".lpck-" + std::to_string(attempt);
    if (std::FILE* file = CreateNew(temporary)) return file;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool Replace(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Where a rename does not replace, the old name goes first (only the name: its file stays).
  if (!fs::is_regular_file(fs::symlink_status(to, ec))) return false;
  fs::remove(to, ec);
  fs::rename(from, to, ec);
  return !ec;
}

}  // namespace

int LpckExtract(int argc, char** argv) {
  using namespace tarvolin;
  using namespace tarvolin::lpck;
  std::string packagePath;
  std::string folderText;
  CLI::App app;
  app.add_option("PACKAGE", packagePath)->required();
  app.add_option("-C", folderText)->required();
  if (const auto status = cli::Parse(app, "lpck extract", ExtractUsage(), argc, argv)) {
    return *status;
  }
  const std::vector<std::string> paths = {packagePath};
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
    fs::path temporary;
    std::FILE* out = CreateBeside(target, temporary);
    if (out == nullptr) return fail(Describe(target), "cannot create");
    const auto status = package.Expand(member, [&](std::span<const std::uint8_t> data) {
      return std::fwrite(data.data(), 1, data.size(), out) == data.size();
    });
    const bool written = std::fclose(out) == 0;
    if (status != ExpandStatus::kOk || !written || !Replace(temporary, target)) {
      fs::remove(temporary, fsError);
      return fail(Describe(target), status != ExpandStatus::kOk
                                        ? std::string(ExpandStatusText(status))
                                        : std::string("write error"));
    }
  }
  return 0;
}
