#pragma once
// The file system of the simulated machine: Windows paths over a sandbox folder on the host.
// Drive C: is <root>/C, any other letter <root>/<letter>. Names are looked up without regard to
// case (an entry keeps the case it was created with), links are symbolic links in the sandbox, and
// open files are tracked with their access and share mode so that a conflicting open fails with a
// sharing violation as it would on Windows; a file with a mapped view alive can be neither deleted
// nor truncated, and the running program's own file can be neither deleted nor written. Folders
// carry an owner and an access list (the user's, or Administrators' with a protected list; a
// folder made without a descriptor inherits its parent's); a
// folder held open (or the current folder) cannot be renamed, nor can the folders above it. Written
// and deleted bytes are reported to a disk-space account.

#include <cstdint>
#include <filesystem>
#include <functional>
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
      {u"TEMP", u"C:\\Users\\user\\AppData\\Local\\Temp"}, {u"ProgramData", u"C:\\ProgramData"}};
  std::u16string currentDirectory = u"C:\\";
  std::u16string moduleFileName = u"C:\\Users\\user\\Downloads\\Tarvolin.exe";
  // The Program Files known folder; unset: the machine gives its Windows' default.
  std::optional<std::u16string> programFiles;
};

class SimFileSystem : public sys::FileSystem {
 public:
  SimFileSystem(std::filesystem::path root, SimFilesConfig config);
  ~SimFileSystem() override;

  std::optional<std::u16string> GetEnvironmentVariable(std::u16string_view name) override;
  std::optional<std::u16string> GetProgramFilesFolder() override;
  std::u16string GetCurrentDirectory() override;
  bool SetCurrentDirectory(std::u16string_view path) override;
  bool CreateDirectory(std::u16string_view path, std::uint32_t& error) override;
  bool FindFiles(std::u16string_view pattern, std::vector<sys::DirectoryEntry>& entries) override;
  bool DeleteFile(std::u16string_view path) override;
  bool RemoveDirectory(std::u16string_view path) override;
  bool MoveFile(std::u16string_view from, std::u16string_view to) override;
  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override;
  std::unique_ptr<sys::FileView> MapReadOnly(std::u16string_view path) override;
  std::u16string GetModuleFileName() override;
  sys::PathKind GetPathKind(std::u16string_view path) override;
  bool RemoveLink(std::u16string_view path) override;
  bool CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error) override;
  std::unique_ptr<sys::FolderHandle> CreateHeldAdministratorsFolder(std::u16string_view path,
                                                                    std::uint32_t& error) override;
  std::unique_ptr<sys::FolderHandle> OpenFolder(std::u16string_view path,
                                                std::uint32_t& error) override;
  std::optional<std::uint32_t> CountLinks(std::u16string_view path) override;
  std::u16string GetFullPath(std::u16string_view path) override;
  bool DeleteAtRestart(std::u16string_view path) override;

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
  // The program's variables by name, each in the case it was set with.
  std::map<std::u16string, std::u16string> Environment() const;
  void SetModuleFileName(std::u16string_view path);
  void SetProgramFilesFolder(std::optional<std::u16string> path);
  // A hard link at path to the existing file target.
  bool PlantHardLink(std::u16string_view path, std::u16string_view target);
  // What another, unelevated program of the user can do: it writes a file only into a folder that
  // is not Administrators' alone.
  bool UserPlantsFile(std::u16string_view path, std::string_view content);
  // A handle that another, unelevated program of the user opened on a folder it may change, with
  // the right to change the folder's access list. Access is checked only at the open, so the
  // handle keeps that right whatever becomes of the list, and follows the folder when renamed.
  class UserFolderHandle {
   public:
    explicit UserFolderHandle(int descriptor) : descriptor_(descriptor) {}
    ~UserFolderHandle();
    UserFolderHandle(const UserFolderHandle&) = delete;
    UserFolderHandle& operator=(const UserFolderHandle&) = delete;
    // Makes the folder the user's again; true when the change was made.
    bool GrantUserAccess();

   private:
    int descriptor_;
  };
  // Null when the folder is Administrators' alone (or not a folder).
  std::unique_ptr<UserFolderHandle> UserOpensFolderForAccessChange(std::u16string_view folder);
  struct FolderSecurity {
    bool ownerAdministrators = false;
    bool protectedAdministratorsList = false;
  };
  FolderSecurity SecurityOf(std::u16string_view folder);
  void SetSecurity(std::u16string_view folder, FolderSecurity security);
  void SetAdministratorsOnly(std::u16string_view folder, bool only) {
    SetSecurity(folder, {only, only});
  }
  bool IsAdministratorsOnly(std::u16string_view folder) {
    const FolderSecurity security = SecurityOf(folder);
    return security.ownerAdministrators && security.protectedAdministratorsList;
  }
  // Setting owner and list through a handle fails while refused.
  void RefuseSecurityChanges(bool refuse);
  // Called with the Windows path of every folder the program creates, right after it exists.
  void OnFolderCreated(std::function<void(std::u16string_view)> action);
  // Asked before a file grows by bytes (false: the disk is full) and told when bytes are freed
  // (a negative count).
  void SetDiskAccount(std::function<bool(std::int64_t)> account);
  // Asked whether the program has administrator rights, which marking a file for deletion at the
  // restart needs; unset: it has.
  void SetAdministratorCheck(std::function<bool()> isAdministrator);
  // Deletes what DeleteAtRestart marked, as the system does at its start; returns the paths.
  std::vector<std::u16string> Restart();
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
  // held: also opened, as OpenFolder opens it, before anyone else can reach it.
  bool CreateFolder(std::u16string_view path, std::uint32_t& error, bool administrators,
                    std::unique_ptr<sys::FolderHandle>* held = nullptr);
  bool Delete(std::u16string_view path, bool atSystemStart);
  // Whether the host file is the running program's, which Windows holds mapped as an image.
  bool IsRunningProgram(const std::filesystem::path& host) const;

  std::filesystem::path root_;
  std::shared_ptr<State> state_;
  std::u16string currentDirectory_;
  std::u16string moduleFileName_;
  std::optional<std::u16string> programFiles_;
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> environment_;
};

// Windows file-name matching of one name against a pattern with "*" and "?", without regard to
// case; a trailing ".*" also matches a name without extension, so "*.*" matches every name.
bool MatchesFilePattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace tarvolin::sim
