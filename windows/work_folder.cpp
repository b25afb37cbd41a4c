#include "windows/work_folder.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>
// clang-format on

#include <array>
#include <vector>

#include "windows/wide.h"

namespace tarvolin::win {

namespace {

struct WellKnownSid {
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof(bytes);
    valid = CreateWellKnownSid(type, nullptr, bytes, &size) != 0;
  }
  PSID Get() { return bytes; }
  BYTE bytes[SECURITY_MAX_SID_SIZE]{};
  bool valid = false;
};

// Owner Administrators; Administrators and SYSTEM with full control, inherited by everything
// inside; nothing inherited from the user's temporary folder.
class AdministratorsDescriptor {
 public:
  AdministratorsDescriptor()
      : administrators_(WinBuiltinAdministratorsSid), system_(WinLocalSystemSid) {
    if (!administrators_.valid || !system_.valid) return;
    const DWORD aclSize = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) +
                          GetLengthSid(administrators_.Get()) + GetLengthSid(system_.Get());
    acl_.resize(aclSize);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    valid_ = InitializeAcl(acl, aclSize, ACL_REVISION) &&
             AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS,
                                   administrators_.Get()) &&
             AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, system_.Get()) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorOwner(&descriptor_, administrators_.Get(), FALSE) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  bool valid() const { return valid_; }
  PSECURITY_DESCRIPTOR Descriptor() { return &descriptor_; }
  PACL Acl() { return reinterpret_cast<PACL>(acl_.data()); }
  PSID Administrators() { return administrators_.Get(); }
  PSID System() { return system_.Get(); }

 private:
  WellKnownSid administrators_;
  WellKnownSid system_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  bool valid_ = false;
};

// Taking ownership needs SeTakeOwnershipPrivilege; setting owner and list of a folder whose list
// shuts Administrators out needs SeRestorePrivilege. Both are the elevated token's, disabled.
bool EnableOwnershipPrivileges() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[2];
  } wanted{};
  wanted.count = 2;
  bool named =
      LookupPrivilegeValueW(nullptr, L"SeTakeOwnershipPrivilege", &wanted.privileges[0].Luid) &&
      LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &wanted.privileges[1].Luid);
  wanted.privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
  bool enabled = named &&
                 AdjustTokenPrivileges(token, FALSE, reinterpret_cast<PTOKEN_PRIVILEGES>(&wanted),
                                       0, nullptr, nullptr) &&
                 GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return enabled;
}

bool HandleIsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info))) {
    return true;  // what cannot be examined is not trusted as a folder
  }
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool HandleIsDirectory(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class Win32FolderHandle : public sys::FolderHandle {
 public:
  explicit Win32FolderHandle(HANDLE handle) : handle_(handle) {}
  ~Win32FolderHandle() override { CloseHandle(handle_); }

  bool IsAdministratorsOnly() override {
    AdministratorsDescriptor wanted;
    if (!wanted.valid()) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle_, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool only = owner != nullptr && EqualSid(owner, wanted.Administrators()) && dacl != nullptr &&
                GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                (control & SE_DACL_PROTECTED) != 0;
    for (DWORD index = 0; only && index < dacl->AceCount; ++index) {
      void* ace = nullptr;
      if (!GetAce(dacl, index, &ace)) {
        only = false;
        break;
      }
      const auto* header = static_cast<const ACE_HEADER*>(ace);
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // takes rights away
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        only = false;
        break;
      }
      PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      only = EqualSid(sid, wanted.Administrators()) || EqualSid(sid, wanted.System());
    }
    LocalFree(descriptor);
    return only;
  }

  bool IsCurrentDirectory() override {
    // The current directory is held as a handle of its own: "." opens what it holds.
    const HANDLE current = CreateFileW(L".", FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (current == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION mine{}, theirs{};
    const bool same = GetFileInformationByHandle(handle_, &mine) &&
                      GetFileInformationByHandle(current, &theirs) &&
                      mine.dwVolumeSerialNumber == theirs.dwVolumeSerialNumber &&
                      mine.nFileIndexHigh == theirs.nFileIndexHigh &&
                      mine.nFileIndexLow == theirs.nFileIndexLow;
    CloseHandle(current);
    return same;
  }

  bool TakeOwnershipAndRestrict() override {
    AdministratorsDescriptor wanted;
    if (!wanted.valid()) return false;
    // The owner first: as owner, Administrators may then always write the list.
    if (SetSecurityInfo(handle_, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                        wanted.Administrators(), nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    return SetSecurityInfo(handle_, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, wanted.Acl(), nullptr) == ERROR_SUCCESS;
  }

 private:
  HANDLE handle_;
};

// ntdll is in every process; its functions are looked up rather than imported.
template <typename Function>
Function* NtFunction(const char* name) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
               : nullptr;
}

}  // namespace

bool CreateAdministratorsFolder(std::u16string_view path, std::uint32_t& error) {
  AdministratorsDescriptor wanted;
  if (!wanted.valid()) {
    error = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), wanted.Descriptor(), FALSE};
  if (CreateDirectoryW(Wide(path).c_str(), &attributes)) {
    error = 0;
    return true;
  }
  error = GetLastError();
  return false;
}

std::unique_ptr<sys::FolderHandle> CreateHeldAdministratorsFolder(std::u16string_view path,
                                                                  std::uint32_t& error) {
  // The Win32 API creates a folder and opens it in two calls, between which another program of
  // the user could put its own folder at the name; the native call does both in one.
  const auto create = NtFunction<decltype(NtCreateFile)>("NtCreateFile");
  const auto toNtPath =
      NtFunction<decltype(RtlDosPathNameToNtPathName_U)>("RtlDosPathNameToNtPathName_U");
  const auto freeString = NtFunction<decltype(RtlFreeUnicodeString)>("RtlFreeUnicodeString");
  const auto toError = NtFunction<decltype(RtlNtStatusToDosError)>("RtlNtStatusToDosError");
  AdministratorsDescriptor wanted;
  if (!create || !toNtPath || !freeString || !toError || !wanted.valid()) {
    error = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  UNICODE_STRING name{};
  if (!toNtPath(Wide(path).c_str(), &name, nullptr, nullptr)) {
    error = ERROR_BAD_PATHNAME;
    return nullptr;
  }
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr,
                             wanted.Descriptor());
  IO_STATUS_BLOCK status{};
  HANDLE handle = nullptr;
  // No delete sharing: as OpenFolder, the folder can be neither renamed nor removed meanwhile.
  const NTSTATUS result = create(&handle,
                                 READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES |
                                     FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                 &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                                 FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  freeString(&name);
  if (result < 0) {
    error = toError(result);
    return nullptr;
  }
  error = 0;
  return std::make_unique<Win32FolderHandle>(handle);
}

std::unique_ptr<sys::FolderHandle> OpenFolder(std::u16string_view path, std::uint32_t& error) {
  EnableOwnershipPrivileges();  // without them only a folder that is already ours can be opened
  const std::wstring wide = Wide(path);
  // No FILE_SHARE_DELETE: while this handle is open nobody can rename or remove the folder.
  // Backup semantics open a folder at all and, with the restore privilege, grant the rights to
  // rewrite owner and list whatever the list says; the reparse point itself is what is opened.
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(
      wide.c_str(),
      READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShare,
      nullptr, OPEN_EXISTING, kFlags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Enough to check and to pin, though not to repair.
    handle = CreateFileW(wide.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShare, nullptr,
                         OPEN_EXISTING, kFlags, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  if (HandleIsLink(handle)) {
    CloseHandle(handle);
    error = ERROR_CANT_ACCESS_FILE;
    return nullptr;
  }
  if (!HandleIsDirectory(handle)) {
    CloseHandle(handle);
    error = ERROR_DIRECTORY;
    return nullptr;
  }
  error = 0;
  return std::make_unique<Win32FolderHandle>(handle);
}

}  // namespace tarvolin::win
