#include "windows/machine.h"

#include <windows.h>
// clang-format off
#include <aclapi.h>
#include <sddl.h>
// clang-format on
#undef GetSystemDirectory
#undef OpenMutex
#undef CreateMutex
#undef CreateSemaphore
#undef InitiateShutdown

#include <vector>

#include "windows/wide.h"

namespace tarvolin::win {

namespace {

class SemaphoreObject : public sys::Semaphore {
 public:
  explicit SemaphoreObject(HANDLE handle) : handle_(handle) {}
  ~SemaphoreObject() override { CloseHandle(handle_); }
  std::uint32_t Wait(std::uint32_t milliseconds) override {
    const DWORD waited = WaitForSingleObject(handle_, milliseconds);
    if (waited == WAIT_OBJECT_0) return 0;
    return waited == WAIT_FAILED ? GetLastError() : waited;
  }
  void Release() override { ReleaseSemaphore(handle_, 1, nullptr); }

 private:
  HANDLE handle_;
};

// Keeps a named mutex in existence for as long as this object lives. It is never waited on here;
// other processes only need to find the name.
class MutexObject : public sys::NamedObject {
 public:
  explicit MutexObject(HANDLE handle) : handle_(handle) {}
  ~MutexObject() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

bool OwnedBySystem(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // An object without a descriptor (Wine keeps none for the default security) has no owner.
  const bool system = owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                           IsWellKnownSid(owner, WinLocalSystemSid));
  LocalFree(descriptor);
  return system;
}

// Runs create with the descriptor of the program's named objects: owner Administrators, access
// for Administrators and SYSTEM only. A token that may not name Administrators as owner (a run
// without elevation) gets its own default owner. Opening an existing object asks only for what
// its use and the owner check need, so that a SYSTEM instance's object can be opened too.
template <typename Base, typename Object, typename Create>
sys::NamedHandle<Base> CreateNamed(Create create) {
  sys::NamedHandle<Base> result;
  HANDLE handle = nullptr;
  for (const wchar_t* descriptorText :
       {L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", L"D:P(A;;GA;;;BA)(A;;GA;;;SY)"}) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      result.error = GetLastError();
      return result;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    SetLastError(ERROR_SUCCESS);
    handle = create(&attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (handle != nullptr) {
      result.existed = error == ERROR_ALREADY_EXISTS;
      break;
    }
    result.error = error;
    if (error != ERROR_INVALID_OWNER) return result;
  }
  if (handle == nullptr) return result;
  result.error = 0;
  result.systemOwned = OwnedBySystem(handle);
  result.object = std::make_unique<Object>(handle);
  return result;
}

// A function of a system library that may be missing from older Windows.
template <typename Function>
Function SystemFunction(const wchar_t* library, const char* name) {
  // Finds only a library that is already loaded and takes no reference, so nothing has to be
  // freed.
  const HMODULE module = GetModuleHandleW(library);
  if (module == nullptr) return nullptr;
  // The step through void* avoids compiler warnings about casts between unlike function types.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

// Tests for an enabled administrators group in the token, not for mere membership: an
// administrator running unelevated under UAC gets false.
bool SystemFacts::IsUserAnAdmin() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(sid);
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, sid, &member) && member;
}

// The null path selects the disk of the current directory.
std::optional<std::uint64_t> SystemFacts::GetFreeDiskBytes() {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExW(nullptr, &available, &total, &free)) return std::nullopt;
  // The amount this user may still use, which disk quotas can hold below the total free space.
  return available.QuadPart;
}

// The two bytes pass through unchanged, and Windows reports 255 in either for an unknown state.
std::optional<sys::PowerStatus> SystemFacts::GetPowerStatus() {
  SYSTEM_POWER_STATUS status{};
  if (!::GetSystemPowerStatus(&status)) return std::nullopt;
  return sys::PowerStatus{status.ACLineStatus, status.BatteryLifePercent};
}

// True means a 32-bit process on 64-bit Windows. False alone does not tell 32-bit Windows from a
// native 64-bit process.
std::optional<bool> SystemFacts::IsWow64Process() {
  using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
  const auto isWow64 = SystemFunction<IsWow64ProcessFunction>(L"kernel32.dll", "IsWow64Process");
  if (isWow64 == nullptr) return std::nullopt;
  BOOL wow64 = FALSE;
  if (!isWow64(GetCurrentProcess(), &wow64)) return std::nullopt;
  return wow64 != FALSE;
}

sys::WindowsVersion SystemFacts::GetVersion() {
  // GetVersionExW reports the version the program was declared for; the kernel's own call does
  // not.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  // Both version calls need the size filled in beforehand.
  info.dwOSVersionInfoSize = sizeof(info);
  const auto rtlGetVersion = SystemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion");
  // RtlGetVersion returns an NTSTATUS, where 0 is success, unlike the BOOL of the fallback below.
  if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info)) return {};
#pragma GCC diagnostic pop
  }
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
}

std::uint16_t SystemFacts::GetUserDefaultUILanguage() {
  return ::GetUserDefaultUILanguage();
}

sys::LocalTime SystemFacts::GetLocalTime() {
  SYSTEMTIME time{};
  ::GetLocalTime(&time);
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

// Has the same type as the result of GetLocalTime, so callers must keep track of which of the two
// they hold.
sys::LocalTime SystemFacts::GetUtcTime() {
  SYSTEMTIME time{};
  ::GetSystemTime(&time);
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond};
}

std::u16string SystemFacts::GetSystemDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  // On success the call returns the length without the terminator, otherwise the size needed
  // including it. A path of 300 characters would return 301 for the first buffer of 260; after the
  // resize it returns 300, which is below 301 and ends the loop.
  for (;;) {
    const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return FromWide(buffer.data(), length);
    buffer.resize(length);
  }
}

std::u16string SystemFacts::WideFromAnsi(std::span<const std::uint8_t> text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const char*>(text.data());
  const int count = static_cast<int>(text.size());
  // The first call only measures. With an explicit count no terminator is expected or added, so
  // the length is exactly the text.
  const int length = MultiByteToWideChar(CP_ACP, 0, bytes, count, nullptr, 0);
  if (length <= 0) return {};
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, bytes, count, wide.data(), length);
  return FromWide(wide.data(), wide.size());
}

// Gives nothing rather than altered text: on code page 1252 a Cyrillic letter sets usedDefault and
// the result is nullopt.
std::optional<std::string> SystemFacts::AnsiFromWide(std::u16string_view text) {
  if (text.empty()) return std::string();
  const std::wstring wide = Wide(text);
  const int count = static_cast<int>(wide.size());
  // A UTF-8 ANSI code page takes neither flag nor default-character check, and has a form for
  // every valid character.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int length =
      WideCharToMultiByte(CP_ACP, flags, wide.c_str(), count, nullptr, 0, nullptr, usedDefaultOut);
  if (length <= 0 || usedDefault) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, flags, wide.c_str(), count, out.data(), length, nullptr,
                      usedDefaultOut);
  if (usedDefault) return std::nullopt;
  return out;
}

// Writes at most four bytes, enough for any UTF-8 character, and returns how many count. The euro
// sign gives 3 under UTF-8 and 1 under code page 1252. Whatever cannot be converted becomes a
// single question mark, so the result is never 0.
std::size_t SystemFacts::AnsiFromCharacter(std::u16string_view character,
                                           std::span<std::uint8_t, 4> out) {
  // Straight from the caller's text into its buffer: the character may be part of a password.
  const auto* wide = reinterpret_cast<const wchar_t*>(character.data());
  const int count = static_cast<int>(character.size());
  auto* bytes = reinterpret_cast<char*>(out.data());
  const int size = static_cast<int>(out.size());
  int length = 0;
  if (GetACP() == CP_UTF8) {
    length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, bytes, size, nullptr,
                                 nullptr);
  } else {
    BOOL usedDefault = FALSE;
    length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, count, bytes, size, "?",
                                 &usedDefault);
    if (usedDefault) length = 0;
  }
  if (length <= 0) {
    out[0] = '?';
    return 1;
  }
  return static_cast<std::size_t>(length);
}

void Clock::Sleep(std::uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

// Counts from system start, and in 64 bits does not wrap after 49.7 days as the 32-bit counter
// does.
std::uint64_t Clock::MonotonicMilliseconds() {
  return GetTickCount64();
}

sys::NamedHandle<sys::NamedObject> Sync::CreateMutex(std::u16string_view name) {
  const std::wstring wide = Wide(name);
  return CreateNamed<sys::NamedObject, MutexObject>([&](SECURITY_ATTRIBUTES* attributes) {
    return CreateMutexExW(attributes, wide.c_str(), 0, SYNCHRONIZE | READ_CONTROL);
  });
}

sys::NamedHandle<sys::Semaphore> Sync::CreateSemaphore(std::u16string_view name,
                                                       std::int32_t initialCount,
                                                       std::int32_t maximumCount) {
  const std::wstring wide = Wide(name);
  return CreateNamed<sys::Semaphore, SemaphoreObject>([&](SECURITY_ATTRIBUTES* attributes) {
    return CreateSemaphoreExW(attributes, initialCount, maximumCount, wide.c_str(), 0,
                              SYNCHRONIZE | SEMAPHORE_MODIFY_STATE | READ_CONTROL);
  });
}

bool Sync::SessionNamespaceIsGlobal() {
  DWORD session = 0;
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
}

int MessageBoxes::Show(std::u16string_view text, std::u16string_view caption, std::uint32_t style) {
  return MessageBoxW(static_cast<HWND>(owner_), Wide(text).c_str(), Wide(caption).c_str(), style);
}

// An administrator's token normally holds this privilege disabled, so this has to run before
// InitiateShutdown.
void Shutdown::EnableShutdownPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  CloseHandle(token);
}

// Acts on the local machine without message or delay. The first TRUE forces applications to close,
// so their unsaved work is lost.
void Shutdown::InitiateShutdown(bool reboot) {
  InitiateSystemShutdownW(nullptr, nullptr, 0, TRUE, reboot ? TRUE : FALSE);
}

}  // namespace tarvolin::win
