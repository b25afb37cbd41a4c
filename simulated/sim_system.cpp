#include "simulated/sim_system.h"

#include <iconv.h>

#include <algorithm>
#include <array>

#include "resources/localized_texts.h"
#include "support/secret.h"
#include "support/text.h"

namespace tarvolin::sim {

namespace {

// Windows-1252 bytes 80h to 9Fh; the five bytes the code page leaves undefined map to the C1
// control of the same value, as Windows converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::uint32_t kErrorNoSystemResources = 1450;

// One handle to an object of the registry; the object ends with its last handle.
class SimHandle {
 public:
  SimHandle(std::shared_ptr<SimSync::State> state, std::u16string key)
      : state_(std::move(state)), key_(std::move(key)) {}
  ~SimHandle() {
    std::lock_guard lock(state_->mutex);
    if (--state_->objects[key_].handles <= 0) state_->objects.erase(key_);
  }
  SimHandle(const SimHandle&) = delete;
  SimHandle& operator=(const SimHandle&) = delete;

 protected:
  std::shared_ptr<SimSync::State> state_;
  std::u16string key_;
};

class SimMutex : public sys::NamedObject, private SimHandle {
 public:
  using SimHandle::SimHandle;
};

class SimSemaphore : public sys::Semaphore, private SimHandle {
 public:
  SimSemaphore(std::shared_ptr<SimSync::State> state, std::u16string key, std::u16string name,
               Recorder& recorder, SimClock& clock)
      : SimHandle(std::move(state), std::move(key)),
        name_(ToUtf8(name)),
        recorder_(recorder),
        clock_(clock) {}
  std::uint32_t Wait(std::uint32_t milliseconds) override {
    {
      std::lock_guard lock(state_->mutex);
      auto& object = state_->objects[key_];
      recorder_.Event("semaphore.wait " + name_);
      if (object.count > 0) {
        --object.count;
        return 0;
      }
    }
    clock_.Sleep(milliseconds);
    recorder_.Event("semaphore.timeout " + name_);
    return sys::kWaitTimeout;
  }
  void Release() override {
    std::lock_guard lock(state_->mutex);
    auto& object = state_->objects[key_];
    // Windows refuses a release past the maximum count (ERROR_TOO_MANY_POSTS).
    if (object.count >= object.maximum) {
      recorder_.Event("semaphore.release.refused " + name_);
      return;
    }
    recorder_.Event("semaphore.release " + name_);
    ++object.count;
  }

 private:
  std::string name_;
  Recorder& recorder_;
  SimClock& clock_;
};

bool IsSystemOwner(SimOwner owner) {
  return owner == SimOwner::kAdministrators || owner == SimOwner::kSystem;
}

}  // namespace

namespace {

// iconv from one encoding to another; nullopt when the input has a character without a form.
std::optional<std::string> Convert(const std::string& to, const std::string& from,
                                   std::span<const char> input) {
  const iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // The extra eight bytes give an empty input a buffer too. A result that does not fit makes iconv
  // return -1 and counts as a failed conversion.
  std::string out(input.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* at = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = iconv(converter, &in, &inLeft, &at, &outLeft);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

std::string CodePageName(std::uint32_t codePage) {
  return "CP" + std::to_string(codePage);
}

// A view, not a copy: text must outlive it. The bytes are in the host's order, and the callers
// name them UTF-16LE, so a little-endian host is assumed.
std::span<const char> AsChars(std::u16string_view text) {
  std::span<const char> bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return bytes;
}

std::optional<std::string> Cp1252FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      out += static_cast<char>(unit);
      continue;
    }
    // The position in the table plus 80h is the byte: U+20AC stands first and gives 80h, U+0178
    // stands last and gives 9Fh. One unit without a place, such as U+0080, fails the whole text.
    const auto it = std::find(kCp1252High.begin(), kCp1252High.end(), unit);
    if (it == kCp1252High.end()) return std::nullopt;
    out += static_cast<char>(0x80 + (it - kCp1252High.begin()));
  }
  return out;
}

}  // namespace

// Tries the converter from UTF-16LE, the direction AnsiFromWide needs. 1252 passes without iconv
// because its table is built in.
bool IsSimulatedCodePage(std::uint32_t codePage) {
  if (codePage == 1252) return true;
  const iconv_t converter = iconv_open(CodePageName(codePage).c_str(), "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(converter);
  return true;
}

std::u16string SimFacts::WideFromAnsi(std::span<const std::uint8_t> text) {
  std::u16string out;
  if (config.ansiCodePage != 1252) {
    const auto wide =
        Convert("UTF-16LE", CodePageName(config.ansiCodePage),
                std::span<const char>(reinterpret_cast<const char*>(text.data()), text.size()));
    // A failed conversion leaves the result empty, which a caller cannot tell from empty input.
    if (wide) {
      for (std::size_t i = 0; i + 1 < wide->size(); i += 2) {
        // Joins the low byte and then the high byte, whatever the host's order: AC 20 becomes
        // U+20AC.
        out += static_cast<char16_t>(static_cast<std::uint8_t>((*wide)[i]) |
                                     static_cast<std::uint8_t>((*wide)[i + 1]) << 8);
      }
    }
    return out;
  }
  out.reserve(text.size());
  for (std::uint8_t byte : text) {
    out += (byte >= 0x80 && byte <= 0x9F) ? kCp1252High[byte - 0x80] : char16_t{byte};
  }
  return out;
}

std::optional<std::string> SimFacts::AnsiFromWide(std::u16string_view text) {
  if (config.ansiCodePage == 1252) return Cp1252FromWide(text);
  return Convert(CodePageName(config.ansiCodePage), "UTF-16LE", AsChars(text));
}

// Writes one to four bytes and returns their number. A character that is empty, has no form in the
// code page or would need more than four bytes becomes a single question mark, so the result is
// never empty.
std::size_t SimFacts::AnsiFromCharacter(std::u16string_view character,
                                        std::span<std::uint8_t, 4> out) {
  std::array<char, 8> bytes{};
  std::size_t length = 0;
  bool mapped = false;
  if (config.ansiCodePage == 1252) {
    // A surrogate pair has two units and no form in this code page, so it falls through to the
    // question mark.
    if (character.size() == 1) {
      if (const auto converted = Cp1252FromWide(character)) {
        bytes[0] = (*converted)[0];
        length = 1;
        mapped = true;
      }
    }
  } else {
    const iconv_t converter = iconv_open(CodePageName(config.ansiCodePage).c_str(), "UTF-16LE");
    if (converter != reinterpret_cast<iconv_t>(-1)) {
      const std::span<const char> input = AsChars(character);
      char* in = const_cast<char*>(input.data());
      std::size_t inLeft = input.size();
      char* at = bytes.data();
      std::size_t outLeft = bytes.size();
      // The local buffer is larger than out, so the converted length is checked against out before
      // anything is copied there.
      mapped = iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) &&
               inLeft == 0 && bytes.size() - outLeft <= out.size();
      length = bytes.size() - outLeft;
      iconv_close(converter);
    }
  }
  if (!mapped || length == 0) {
    bytes[0] = '?';
    length = 1;
  }
  std::copy_n(bytes.begin(), length, out.begin());
  // The character may belong to a secret, so its converted bytes are erased from the stack buffer.
  WipeSecret(std::span(bytes));
  return length;
}

std::optional<std::uint64_t> SimFacts::GetFreeDiskBytes() {
  std::lock_guard lock(diskMutex_);
  return config.freeDiskBytes;
}

// Positive bytes take space, negative bytes give it back. With 100 free, a request for 150 returns
// false and changes nothing; 30 leaves 70 free, and -20 then makes it 90 while the lowest value
// stays 70.
bool SimFacts::AccountDiskBytes(std::int64_t bytes) {
  std::lock_guard lock(diskMutex_);
  if (!config.freeDiskBytes) return true;  // a disk whose space nobody can ask is not counted
  std::uint64_t& free = *config.freeDiskBytes;
  if (bytes > 0 && static_cast<std::uint64_t>(bytes) > free) return false;
  free = bytes > 0 ? free - static_cast<std::uint64_t>(bytes)
                   : free + static_cast<std::uint64_t>(-bytes);
  if (!lowestFreeDiskBytes_ || free < *lowestFreeDiskBytes_) lowestFreeDiskBytes_ = free;
  return true;
}

std::optional<std::uint64_t> SimFacts::LowestFreeDiskBytes() {
  std::lock_guard lock(diskMutex_);
  if (!lowestFreeDiskBytes_) return config.freeDiskBytes;
  // A test may lower the configured free space directly, which the account does not notice, so the
  // present value is compared as well.
  return config.freeDiskBytes ? std::min(*lowestFreeDiskBytes_, *config.freeDiskBytes)
                              : lowestFreeDiskBytes_;
}

// Moves the time first, then runs what has become due, in order of time and, for equal times, of
// scheduling. From 100, a sleep of 50 runs an action set for 150 and leaves one set for 151. Each
// action sees the time at the end of the sleep, not its own due time.
void SimClock::Sleep(std::uint32_t milliseconds) {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(mutex_);
    now_ += milliseconds;
    slept_ += milliseconds;
    const auto end = scheduled_.upper_bound(now_);
    for (auto it = scheduled_.begin(); it != end; ++it) due.push_back(std::move(it->second));
    scheduled_.erase(scheduled_.begin(), end);
  }
  // Runs after the lock is released, because an action may call back into the clock and the mutex
  // is not recursive. An action scheduled from here waits for a later Sleep, even if its time has
  // passed.
  for (auto& action : due) action();
}

std::uint64_t SimClock::MonotonicMilliseconds() {
  std::lock_guard lock(mutex_);
  return now_;
}

void SimClock::Schedule(std::uint64_t atMilliseconds, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  scheduled_.emplace(atMilliseconds, std::move(action));
}

std::uint64_t SimClock::Slept() {
  std::lock_guard lock(mutex_);
  return slept_;
}

std::u16string SimSync::Qualified(std::u16string_view name) const {
  constexpr std::u16string_view kGlobal = u"Global\\";
  constexpr std::u16string_view kLocal = u"Local\\";
  if (name.starts_with(kGlobal)) return u"global:" + std::u16string(name.substr(kGlobal.size()));
  if (name.starts_with(kLocal)) name.remove_prefix(kLocal.size());
  if (session == 0) return u"global:" + std::u16string(name);
  return u"session " + FromUtf8(std::to_string(session)) + u":" + std::u16string(name);
}

std::optional<std::u16string> SimSync::Take(std::u16string_view name, SimObjectKind kind,
                                            std::int32_t count, std::int32_t maximum, bool& existed,
                                            bool& systemOwned, std::uint32_t& error) {
  std::lock_guard lock(state_->mutex);
  if (failCreation_) {
    error = kErrorNoSystemResources;
    return std::nullopt;
  }
  std::u16string key = Qualified(name);
  const auto found = state_->objects.find(key);
  if (found == state_->objects.end()) {
    State::Object& object = state_->objects[key];
    object.kind = kind;
    object.handles = 1;
    object.count = count;
    object.maximum = maximum;
    object.owner = facts_.IsUserAnAdmin() ? SimOwner::kAdministrators : SimOwner::kUser;
    systemOwned = IsSystemOwner(object.owner);
    return key;
  }
  State::Object& object = found->second;
  if (object.kind != kind) {
    error = sys::kErrorInvalidHandle;
    return std::nullopt;
  }
  if (object.deniesOthers) {
    error = sys::kErrorAccessDenied;
    return std::nullopt;
  }
  ++object.handles;
  existed = true;
  systemOwned = IsSystemOwner(object.owner);
  return key;
}

void SimSync::RunAfterCreation() {
  std::function<void()> action = std::move(afterNextCreation_);
  afterNextCreation_ = nullptr;
  if (action) action();
}

sys::NamedHandle<sys::NamedObject> SimSync::CreateMutex(std::u16string_view name) {
  recorder_.Event("mutex.create " + ToUtf8(name));
  sys::NamedHandle<sys::NamedObject> result;
  if (const auto key = Take(name, SimObjectKind::kMutex, 0, 0, result.existed, result.systemOwned,
                            result.error)) {
    result.object = std::make_unique<SimMutex>(state_, *key);
  }
  RunAfterCreation();
  return result;
}

sys::NamedHandle<sys::Semaphore> SimSync::CreateSemaphore(std::u16string_view name,
                                                          std::int32_t initialCount,
                                                          std::int32_t maximumCount) {
  recorder_.Event("semaphore.create " + ToUtf8(name));
  sys::NamedHandle<sys::Semaphore> result;
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    result.error = 87;  // ERROR_INVALID_PARAMETER
  } else if (const auto key = Take(name, SimObjectKind::kSemaphore, initialCount, maximumCount,
                                   result.existed, result.systemOwned, result.error)) {
    result.object =
        std::make_unique<SimSemaphore>(state_, *key, std::u16string(name), recorder_, clock_);
  }
  RunAfterCreation();
  return result;
}

void SimSync::HoldMutexElsewhere(std::u16string_view name) {
  Plant({.name = std::u16string(name), .kind = SimObjectKind::kMutex});
}

void SimSync::Plant(const PlantedObject& planted) {
  std::lock_guard lock(state_->mutex);
  State::Object& object = state_->objects[Qualified(planted.name)];
  object.kind = planted.kind;
  ++object.handles;  // never closed
  object.count = planted.count;
  object.maximum = std::max(planted.count, 1);
  object.owner = planted.owner;
  object.deniesOthers = planted.deniesOthers;
}

void SimSync::AfterNextCreation(std::function<void()> action) {
  afterNextCreation_ = std::move(action);
}

std::optional<std::int32_t> SimSync::SemaphoreCount(std::u16string_view name) {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->objects.find(Qualified(name));
  if (it == state_->objects.end() || it->second.kind != SimObjectKind::kSemaphore) {
    return std::nullopt;
  }
  return it->second.count;
}

int SimMessageBoxes::Show(std::u16string_view text, std::u16string_view caption,
                          std::uint32_t style) {
  std::lock_guard lock(mutex_);
  // After Script with 6 and 7, the boxes answer 6, then 7, then the default.
  int answer = defaultAnswer_;
  if (!answers_.empty()) {
    answer = answers_.front();
    answers_.pop_front();
  }
  recorder_.messageBoxes.push_back({std::u16string(caption), std::u16string(text), style, answer});
  recorder_.Event("messagebox " + ToUtf8(caption));
  return answer;
}

void SimMessageBoxes::Script(std::vector<int> answers) {
  std::lock_guard lock(mutex_);
  // Replaces answers still waiting from an earlier script instead of adding to them.
  answers_.assign(answers.begin(), answers.end());
}

void SimShutdown::EnableShutdownPrivilege() {
  // Stays set for the life of this object, so one call covers later shutdown requests.
  privilegeEnabled_ = true;
  recorder_.Event("shutdown.privilege");
}

void SimShutdown::InitiateShutdown(bool reboot) {
  if (!privilegeEnabled_) {
    recorder_.Event("shutdown.refused");
    return;
  }
  recorder_.shutdowns.push_back(reboot);
  recorder_.Event(reboot ? "shutdown.restart" : "shutdown.poweroff");
}

SimStringResources::SimStringResources() {
  // A block holds 16 consecutive ids and blocks count from 1: id 35 goes to block 3, entry 3.
  // Language is part of the key, so each translation has its own blocks.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::array<std::u16string_view, 16>> entries;
  for (const auto& entry : LocalizedTexts()) {
    entries[{static_cast<std::uint16_t>(entry.id / 16 + 1), entry.language}][entry.id % 16] =
        entry.text;
  }
  for (const auto& [key, texts] : entries) {
    auto& bytes = blocks_[key];
    // Each entry is a unit count followed by that many units.
    const auto append = [&bytes](std::uint16_t unit) {
      bytes.push_back(static_cast<std::uint8_t>(unit));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    // Ids without a text are written as a count of 0, which keeps later entries at their
    // positions. Units go low byte first: "Hi" becomes 02 00 48 00 69 00.
    for (const auto text : texts) {
      append(static_cast<std::uint16_t>(text.size()));
      for (const char16_t unit : text) append(unit);
    }
  }
}

std::optional<std::span<const std::uint8_t>> SimStringResources::FindStringBlock(
    std::uint16_t block, std::uint16_t language) {
  const auto it = blocks_.find({block, language});
  if (it == blocks_.end()) return std::nullopt;
  // Points into blocks_, which is filled once in the constructor, so the span holds as long as
  // this object lives.
  return std::span<const std::uint8_t>(it->second);
}

}  // namespace tarvolin::sim
