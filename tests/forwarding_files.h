#pragma once
// A file system that hands every call to another one, for tests that change or watch a few calls.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/files.h"

namespace tarvolin::fixture {

class ForwardingFileSystem : public sys::FileSystem {
 public:
  // The reference is kept and not owned, so the inner file system must outlive this object.
  explicit ForwardingFileSystem(sys::FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    return inner_.OpenFile(path, request, error);
  }
  std::optional<std::u16string> GetEnvironmentVariable(std::u16string_view name) override {
    return inner_.GetEnvironmentVariable(name);
  }
  std::optional<std::u16string> GetProgramFilesFolder() override {
    return inner_.GetProgramFilesFolder();
  }
  std::u16string GetCurrentDirectory() override { return inner_.GetCurrentDirectory(); }
  bool SetCurrentDirectory(std::u16string_view path) override {
    return inner_.SetCurrentDirectory(path);
  }
  bool CreateDirectory(std::u16string_view path, std::uint32_t& error) override {
    return inner_.CreateDirectory(path, error);
  }
  bool FindFiles(std::u16string_view pattern, std::vector<sys::DirectoryEntry>& entries) override {
    return inner_.FindFiles(pattern, entries);
  }
  bool DeleteFile(std::u16string_view path) override { return inner_.DeleteFile(path); }
  bool RemoveDirectory(std::u16string_view path) override { return inner_.RemoveDirectory(path); }
  bool MoveFile(std::u16string_view from, std::u16string_view to) override {
    return inner_.MoveFile(from, to);
  }
  std::unique_ptr<sys::FileView> MapReadOnly(std::u16string_view path) override {
    return inner_.MapReadOnly(path);
  }
  std::u16string GetModuleFileName() override { return inner_.GetModuleFileName(); }
  sys::PathKind GetPathKind(std::u16string_view path) override { return inner_.GetPathKind(path); }
  bool RemoveLink(std::u16string_view path) override { return inner_.RemoveLink(path); }
  bool CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error) override {
    return inner_.CreateAdministratorsFolder(path, error);
  }
  std::unique_ptr<sys::FolderHandle> CreateHeldAdministratorsFolder(std::u16string_view path,
                                                                    std::uint32_t& error) override {
    return inner_.CreateHeldAdministratorsFolder(path, error);
  }
  std::unique_ptr<sys::FolderHandle> OpenFolder(std::u16string_view path,
                                                std::uint32_t& error) override {
    return inner_.OpenFolder(path, error);
  }
  std::optional<std::uint32_t> CountLinks(std::u16string_view path) override {
    return inner_.CountLinks(path);
  }
  std::u16string GetFullPath(std::u16string_view path) override { return inner_.GetFullPath(path); }
  bool DeleteAtRestart(std::u16string_view path) override { return inner_.DeleteAtRestart(path); }

 private:
  // Private, so derived classes reach it through the forwarding methods.
  sys::FileSystem& inner_;
};

}  // namespace tarvolin::fixture
