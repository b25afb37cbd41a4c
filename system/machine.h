#pragma once
// Facts about the running system, the clock, named objects, message boxes and shutdown.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin::sys {

struct PowerStatus {
  std::uint8_t acLineStatus = 255;        // 0 offline, 1 online, 255 unknown
  std::uint8_t batteryLifePercent = 255;  // 0 to 100, 255 unknown or no battery
};

struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::uint32_t platformId = 2;  // 2: the NT platform
};

struct LocalTime {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;
  virtual bool IsUserAnAdmin() = 0;
  // Free bytes available to the caller on the drive of the current directory; nullopt when the
  // query fails.
  virtual std::optional<std::uint64_t> GetFreeDiskBytes() = 0;
  virtual std::optional<PowerStatus> GetPowerStatus() = 0;
  // The answer of IsWow64Process for this process; nullopt when the function is missing or fails.
  virtual std::optional<bool> IsWow64Process() = 0;
  virtual WindowsVersion GetVersion() = 0;
  virtual std::uint16_t GetUserDefaultUILanguage() = 0;
  virtual LocalTime GetLocalTime() = 0;
  // The same moment in UTC.
  virtual LocalTime GetUtcTime() = 0;
  // The Windows system folder, such as "C:\Windows\System32".
  virtual std::u16string GetSystemDirectory() = 0;
  // Whether the machine's automatic power-on is set.
  virtual bool IsAutoOnSet() = 0;
  // 8-bit text of the ANSI code page to UTF-16, and back (nullopt when a character has no 8-bit
  // form).
  virtual std::u16string WideFromAnsi(std::span<const std::uint8_t> text) = 0;
  virtual std::optional<std::string> AnsiFromWide(std::u16string_view text) = 0;
  // The ANSI code page form of one character (a UTF-16 unit or a surrogate pair) written to out:
  // its byte count, or 1 with "?" when the code page has no form for it (best-fit replacements are
  // not used). No copy of the character is kept.
  virtual std::size_t AnsiFromCharacter(std::u16string_view character,
                                        std::span<std::uint8_t, 4> out) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
  virtual std::uint64_t MonotonicMilliseconds() = 0;
};

class NamedObject {
 public:
  virtual ~NamedObject() = default;
};

class Semaphore : public NamedObject {
 public:
  // 0 once taken within the time; otherwise what kept it: WAIT_TIMEOUT (258), or the error of a
  // wait that failed.
  virtual std::uint32_t Wait(std::uint32_t milliseconds) = 0;
  virtual void Release() = 0;
};

inline constexpr std::uint32_t kWaitTimeout = 258;      // WAIT_TIMEOUT
inline constexpr std::uint32_t kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kErrorInvalidHandle =
    6;  // ERROR_INVALID_HANDLE: another kind's name

// A named object as its creation left it: made anew, or the one of that name opened.
template <typename Object>
struct NamedHandle {
  std::unique_ptr<Object> object;  // null: neither created nor opened (error tells why)
  bool existed = false;            // the name was there already (ERROR_ALREADY_EXISTS)
  bool systemOwned = false;        // its owner is Administrators or SYSTEM
  std::uint32_t error = 0;
};

class Sync {
 public:
  virtual ~Sync() = default;
  // Each creates the object, owned by Administrators and open to Administrators and SYSTEM only,
  // or opens the one of that name; a mutex is never owned by the caller.
  virtual NamedHandle<NamedObject> CreateMutex(std::u16string_view name) = 0;
  virtual NamedHandle<Semaphore> CreateSemaphore(std::u16string_view name,
                                                 std::int32_t initialCount,
                                                 std::int32_t maximumCount) = 0;
  // True in session 0, where a name without a prefix is in the global namespace.
  virtual bool SessionNamespaceIsGlobal() = 0;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a standard message box owned by the status window; returns the button pressed.
  virtual int Show(std::u16string_view text, std::u16string_view caption, std::uint32_t style) = 0;
};

class Shutdown {
 public:
  virtual ~Shutdown() = default;
  virtual void EnableShutdownPrivilege() = 0;
  // Local machine, no message, no delay, applications closed by force.
  virtual void InitiateShutdown(bool reboot) = 0;
};

}  // namespace tarvolin::sys
