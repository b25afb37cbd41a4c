#pragma once
// The file system of the simulated machine: Windows paths over a sandbox folder on the host.
// Drive C: is <root>/C, any other letter <root>/<letter>. Names are looked up without regard to
// case (an entry keeps the case it was created with), links are symbolic links in the sandbox, and
// open files are tracked with their access and share mode so that a conflicting open fails with a
// sharing violation as it would on Windows.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"

namespace tarvolin::sim {

struct SimFilesConfig {
  // Environment variables by name (looked up without regard to case); "TEMP" absent when erased.
  std::map<std::u16string, std::u16string> environment = {
      {u"TEMP", u"C:\\Users\\user\\AppData\\Local\\Temp"}};
  std::u16string currentDirectory = u"C:\\";
  std::u16string moduleFileName = u"C:\\Users\\user\\Downloads\\Tarvolin.exe";
};

class SimFileSystem : public sys::FileSystem {
 public:
  SimFileSystem(std::filesystem::path root, SimFilesConfig config);
  ~SimFileSystem() override;

  std::optional<std::u16string> GetEnvironmentVariable(std::u16string_view name) override;
  std::u16string GetCurrentDirectory() override;
  bool SetCurrentDirectory(std::u16string_view path) override;
  bool CreateDirectory(std::u16string_view path, std::uint32_t& error) override;
  bool FindFiles(std::u16string_view pattern, std::vector<sys::DirectoryEntry>& entries) override;
  bool DeleteFile(std::u16string_view path) override;
  bool MoveFile(std::u16string_view from, std::u16string_view to) override;
  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override;
  std::unique_ptr<sys::FileView> MapReadOnly(std::u16string_view path) override;
  std::u16string GetModuleFileName() override;
  sys::PathKind GetPathKind(std::u16string_view path) override;
  bool RemoveLink(std::u16string_view path) override;
  bool IsAdministratorsOnly(std::u16string_view folder) override;
  bool RestrictToAdministrators(std::u16string_view folder) override;
  std::u16string GetFullPath(std::u16string_view path) override;

  // For tests and machine descriptions. Paths are Windows paths; missing folders are created.
  const std::filesystem::path& Root() const { return root_; }
  // Where a Windows path lives in the sandbox (existing entries of another case are found);
  // nullopt for a path that cannot name anything (a UNC path, a bad drive or character).
  std::optional<std::filesystem::path> HostPath(std::u16string_view path);
  bool PlantFile(std::u16string_view path, std::string_view content);
  bool PlantDirectory(std::u16string_view path);
  // A symbolic link at path pointing to target (a Windows path; it need not exist).
  bool PlantLink(std::u16string_view path, std::u16string_view target);
  // The content of a file, following links; nullopt when it cannot be read.
  std::optional<std::string> ReadFile(std::u16string_view path);
  void SetEnvironment(std::u16string_view name, std::optional<std::u16string> value);
  void SetModuleFileName(std::u16string_view path);
  void SetAdministratorsOnly(std::u16string_view folder, bool only);
  // How many handles are open on the file a path names.
  std::size_t OpenHandles(std::u16string_view path);

  struct State;

 private:
  struct Resolved {
    char16_t drive = u'C';
    std::vector<std::u16string> parts;
  };
  std::optional<Resolved> Resolve(std::u16string_view path) const;
  std::optional<std::filesystem::path> ToHost(const Resolved& resolved) const;
  static std::u16string ToWindows(const Resolved& resolved);
  std::optional<std::filesystem::path> HostPathLocked(std::u16string_view path) const;

  std::filesystem::path root_;
  std::shared_ptr<State> state_;
  std::u16string currentDirectory_;
  std::u16string moduleFileName_;
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> environment_;
};

// Windows file-name matching of one name against a pattern with "*" and "?", without regard to
// case; a trailing ".*" also matches a name without extension, so "*.*" matches every name.
bool MatchesFilePattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace tarvolin::sim
