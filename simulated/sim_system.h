#pragma once
// System facts, clock, named objects, message boxes and shutdown of the simulated machine.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simulated/recorder.h"
#include "system/machine.h"
#include "system/resources.h"

namespace tarvolin::sim {

struct SimFactsConfig {
  bool isAdmin = true;
  std::optional<std::uint64_t> freeDiskBytes = std::uint64_t{64} << 30;  // nullopt: query fails
  std::optional<sys::PowerStatus> power = sys::PowerStatus{1, 100};      // nullopt: query fails
  std::optional<bool> isWow64 = true;  // nullopt: IsWow64Process missing
  sys::WindowsVersion version{10, 0, 19045, 2};
  std::uint16_t uiLanguage = 0x0409;
  sys::LocalTime localTime{2026, 12, 18, 10, 30, 0};
  sys::LocalTime utcTime{2026, 12, 18, 9, 30, 0};
  std::u16string systemDirectory = u"C:\\Windows\\System32";
  bool autoOn = true;
  // The ANSI code page: 1252 (Windows-1252), or another that iconv knows as "CP<number>".
  std::uint32_t ansiCodePage = 1252;
};

// Whether the simulated machine can have this ANSI code page.
bool IsSimulatedCodePage(std::uint32_t codePage);

// The answers are the public config, so a test may change them between steps.
class SimFacts : public sys::SystemFacts {
 public:
  explicit SimFacts(SimFactsConfig initial = {}) : config(std::move(initial)) {}

  bool IsUserAnAdmin() override { return config.isAdmin; }
  std::optional<std::uint64_t> GetFreeDiskBytes() override;
  std::optional<sys::PowerStatus> GetPowerStatus() override { return config.power; }
  std::optional<bool> IsWow64Process() override { return config.isWow64; }
  sys::WindowsVersion GetVersion() override { return config.version; }
  std::uint16_t GetUserDefaultUILanguage() override { return config.uiLanguage; }
  sys::LocalTime GetLocalTime() override { return config.localTime; }
  sys::LocalTime GetUtcTime() override { return config.utcTime; }
  std::u16string GetSystemDirectory() override { return config.systemDirectory; }
  bool IsAutoOnSet() override { return config.autoOn; }
  // In the configured ANSI code page.
  std::u16string WideFromAnsi(std::span<const std::uint8_t> text) override;
  std::optional<std::string> AnsiFromWide(std::u16string_view text) override;
  std::size_t AnsiFromCharacter(std::u16string_view character,
                                std::span<std::uint8_t, 4> out) override;

  // The disk's side of the file system's account: false when bytes more do not fit.
  bool AccountDiskBytes(std::int64_t bytes);
  // The least free space the disk had since the machine started.
  std::optional<std::uint64_t> LowestFreeDiskBytes();

  SimFactsConfig config;

 private:
  std::mutex diskMutex_;
  std::optional<std::uint64_t> lowestFreeDiskBytes_;
};

// Virtual time: Sleep advances it at once and runs the actions scheduled up to the new time.
class SimClock : public sys::Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override;
  std::uint64_t MonotonicMilliseconds() override;

  // Runs action once the virtual time has reached atMilliseconds (checked on every Sleep).
  void Schedule(std::uint64_t atMilliseconds, std::function<void()> action);
  // Total virtual time slept.
  std::uint64_t Slept();

 private:
  std::mutex mutex_;
  std::uint64_t now_ = 0;
  std::uint64_t slept_ = 0;
  std::multimap<std::uint64_t, std::function<void()>> scheduled_;
};

// Who made a named object: the program itself has Administrators as owner when it runs elevated,
// a user's own otherwise.
enum class SimOwner : std::uint8_t { kAdministrators, kSystem, kUser };

enum class SimObjectKind : std::uint8_t { kMutex, kSemaphore };

// A named object another process made and holds for the machine's whole life.
struct PlantedObject {
  std::u16string name;  // as the program names it: "Global\NAME", or NAME in its session
  SimObjectKind kind = SimObjectKind::kMutex;
  std::int32_t count = 1;  // a semaphore's count, of maximum 1
  SimOwner owner = SimOwner::kAdministrators;
  bool deniesOthers = false;  // its access list admits only its owner
};

// Named mutexes and semaphores in one registry of the simulated machine, sharing one namespace as
// Windows' named objects do: a name held by one kind cannot be created as the other. "Global\"
// names the global namespace; a name without it is in the program's session, which in session 0 is
// the global namespace. Events: "mutex.create NAME", "semaphore.create NAME", "semaphore.wait
// NAME", "semaphore.timeout NAME", "semaphore.release NAME", and "semaphore.release.refused NAME"
// for a release past the maximum count.
class SimSync : public sys::Sync {
 public:
  SimSync(Recorder& recorder, SimClock& clock, SimFacts& facts)
      : recorder_(recorder), clock_(clock), facts_(facts), state_(std::make_shared<State>()) {}

  sys::NamedHandle<sys::NamedObject> CreateMutex(std::u16string_view name) override;
  // No other process releases a simulated semaphore, so a wait on an empty one lets the virtual
  // time run to its end and fails.
  sys::NamedHandle<sys::Semaphore> CreateSemaphore(std::u16string_view name,
                                                   std::int32_t initialCount,
                                                   std::int32_t maximumCount) override;
  bool SessionNamespaceIsGlobal() override { return session == 0; }

  // A mutex of that name held by another, elevated instance of the program.
  void HoldMutexElsewhere(std::u16string_view name);
  void Plant(const PlantedObject& object);
  // Creation fails for want of resources (ERROR_NO_SYSTEM_RESOURCES).
  void FailCreation(bool fail) { failCreation_ = fail; }
  // Runs action once, right after the next creation call returned (another process's step
  // between two of the program's).
  void AfterNextCreation(std::function<void()> action);
  std::optional<std::int32_t> SemaphoreCount(std::u16string_view name);

  std::uint32_t session = 1;  // the program's session

  struct State {
    std::mutex mutex;
    struct Object {
      SimObjectKind kind = SimObjectKind::kMutex;
      int handles = 0;
      std::int32_t count = 0;
      std::int32_t maximum = 0;
      SimOwner owner = SimOwner::kAdministrators;
      bool deniesOthers = false;
    };
    std::map<std::u16string, Object> objects;  // by the name in its namespace
  };

 private:
  // The object's key in the machine's registry: its namespace and name.
  std::u16string Qualified(std::u16string_view name) const;
  // Creates or opens under the lock and takes a handle: the key, or nullopt with error set.
  std::optional<std::u16string> Take(std::u16string_view name, SimObjectKind kind,
                                     std::int32_t count, std::int32_t maximum, bool& existed,
                                     bool& systemOwned, std::uint32_t& error);
  void RunAfterCreation();

  Recorder& recorder_;
  SimClock& clock_;
  SimFacts& facts_;
  std::shared_ptr<State> state_;
  bool failCreation_ = false;
  std::function<void()> afterNextCreation_;
};

// Answers scripted in order, then the default answer; every box is recorded.
class SimMessageBoxes : public sys::MessageBoxes {
 public:
  explicit SimMessageBoxes(Recorder& recorder) : recorder_(recorder) {}

  int Show(std::u16string_view text, std::u16string_view caption, std::uint32_t style) override;

  void Script(std::vector<int> answers);
  void SetDefaultAnswer(int answer) { defaultAnswer_ = answer; }

 private:
  Recorder& recorder_;
  std::mutex mutex_;
  std::deque<int> answers_;
  int defaultAnswer_ = 1;  // IDOK
};

// Events "shutdown.privilege", "shutdown.restart", "shutdown.poweroff", and "shutdown.refused" for
// a shutdown asked for without the privilege, which Windows refuses with ERROR_PRIVILEGE_NOT_HELD.
class SimShutdown : public sys::Shutdown {
 public:
  explicit SimShutdown(Recorder& recorder) : recorder_(recorder) {}
  void EnableShutdownPrivilege() override;
  void InitiateShutdown(bool reboot) override;

 private:
  Recorder& recorder_;
  bool privilegeEnabled_ = false;
};

// The string-table blocks of the program, built from the same table as the Windows resources.
class SimStringResources : public sys::StringResources {
 public:
  SimStringResources();
  std::optional<std::span<const std::uint8_t>> FindStringBlock(std::uint16_t block,
                                                               std::uint16_t language) override;

 private:
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<std::uint8_t>> blocks_;
};

}  // namespace tarvolin::sim
