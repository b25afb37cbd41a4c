#pragma once
// Files, folders, links, access lists and the environment through the Win32 file API.

#include "system/files.h"

namespace tarvolin::win {

// The system handle of a file this file system opened (a HANDLE); null for any other file.
void* SystemHandleOf(sys::File& file);

class FileSystem : public sys::FileSystem {
 public:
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
};

}  // namespace tarvolin::win
