#pragma once
// System facts, the clock, named objects, message boxes and shutdown of the running Windows.

#include "system/machine.h"

namespace tarvolin::win {

class SystemFacts : public sys::SystemFacts {
 public:
  bool IsUserAnAdmin() override;
  std::optional<std::uint64_t> GetFreeDiskBytes() override;
  std::optional<sys::PowerStatus> GetPowerStatus() override;
  std::optional<bool> IsWow64Process() override;
  sys::WindowsVersion GetVersion() override;
  std::uint16_t GetUserDefaultUILanguage() override;
  sys::LocalTime GetLocalTime() override;
  sys::LocalTime GetUtcTime() override;
  std::u16string GetSystemDirectory() override;
  // No source tells it on these machines; it counts as set.
  bool IsAutoOnSet() override { return true; }
  std::u16string WideFromAnsi(std::span<const std::uint8_t> text) override;
  std::optional<std::string> AnsiFromWide(std::u16string_view text) override;
  std::size_t AnsiFromCharacter(std::u16string_view character,
                                std::span<std::uint8_t, 4> out) override;
};

class Clock : public sys::Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override;
  std::uint64_t MonotonicMilliseconds() override;
};

class Sync : public sys::Sync {
 public:
  sys::NamedHandle<sys::NamedObject> CreateMutex(std::u16string_view name) override;
  sys::NamedHandle<sys::Semaphore> CreateSemaphore(std::u16string_view name,
                                                   std::int32_t initialCount,
                                                   std::int32_t maximumCount) override;
  bool SessionNamespaceIsGlobal() override;
};

class MessageBoxes : public sys::MessageBoxes {
 public:
  // The window that owns the boxes (an HWND); none until the status window exists.
  void SetOwner(void* window) { owner_ = window; }
  int Show(std::u16string_view text, std::u16string_view caption, std::uint32_t style) override;

 private:
  void* owner_ = nullptr;
};

class Shutdown : public sys::Shutdown {
 public:
  void EnableShutdownPrivilege() override;
  void InitiateShutdown(bool reboot) override;
};

}  // namespace tarvolin::win
