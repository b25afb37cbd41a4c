/*
 * Compares device-switch parameter bytes with hand-written ones, runs the text reader against a
 * scripted property, and holds the system's device list against a second enumeration. The reader
 * takes a callback, so the fake can decide each size reply and count the calls. The groups share
 * only the Checks collector and run in turn from CheckDevices. The one attempt to switch a device
 * uses an id outside the list, which must be refused.
 */
#include "tests/windows/devices_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/windows/win32_calls.h"
#include "windows/devices.h"

namespace tarvolin {
namespace {

constexpr std::uint32_t kInsufficientBuffer = 122;
constexpr std::uint32_t kInvalidData = 13;
constexpr std::uint32_t kInvalidParameter = 87;

std::u16string HexBytes(std::span<const std::uint8_t> bytes) {
  std::u16string text;
  for (const std::uint8_t byte : bytes) text += Format(u"%02X", byte);
  return text;
}

// A device property as the device manager hands it out: the text (with its terminator unless
// told otherwise) once the buffer holds it; before that, error with the next of sizes as the
// bytes it asks for (the last one repeated).
struct FakeProperty {
  std::u16string text;
  bool terminated = true;
  std::vector<std::uint32_t> sizes;
  std::uint32_t error = kInsufficientBuffer;
  std::uint32_t calls = 0;

  // Success is possible only while error is kInsufficientBuffer; a property given another error
  // fails however large the buffer is. On success, required and out are left untouched.
  bool operator()(std::span<std::uint8_t> buffer, std::uint32_t& required, std::uint32_t& out) {
    const std::size_t needed = 2 * (text.size() + (terminated ? 1 : 0));
    const std::uint32_t call = calls++;
    if (call > 16) {  // a reader that never stops would hang the check
      out = kInvalidData;
      return false;
    }
    if (error == kInsufficientBuffer && buffer.size() >= needed) {
      for (std::size_t i = 0; i < needed / 2; ++i) {
        // The unit after the text is the terminator. Bytes go out low first, as in UTF-16LE: 'M'
        // becomes 4D 00.
        const char16_t unit = i < text.size() ? text[i] : 0;
        buffer[2 * i] = static_cast<std::uint8_t>(unit & 0xFF);
        buffer[2 * i + 1] = static_cast<std::uint8_t>(unit >> 8);
      }
      return true;
    }
    out = error;
    // With sizes {4, 12} the first call asks for 4 bytes and later ones for 12. sizes must not be
    // empty, or the index would wrap.
    required = sizes[std::min<std::size_t>(call, sizes.size() - 1)];
    return false;
  }
};

void CheckClassInstallParams(Checks& check) {
  // SP_PROPCHANGE_PARAMS: the class-install header (its own size, DIF_PROPERTYCHANGE), the state
  // change, the scope DICS_FLAG_GLOBAL and hardware profile 0.
  const std::array<std::uint8_t, 20> disable = {8, 0, 0, 0, 0x12, 0, 0, 0, 2, 0,
                                                0, 0, 1, 0, 0,    0, 0, 0, 0, 0};
  std::array<std::uint8_t, 20> enable = disable;
  // Byte 8 is the low byte of the state change, the one field that differs: 2 disables, 1 enables.
  enable[8] = 1;
  const std::array<std::uint8_t, 20> disableParams = win::PropertyChangeParams(false);
  const std::array<std::uint8_t, 20> enableParams = win::PropertyChangeParams(true);
  check(disableParams == disable, u"a disable's class-install parameters: %s",
        HexBytes(disableParams));
  check(enableParams == enable, u"an enable's class-install parameters: %s",
        HexBytes(enableParams));
}

void CheckClassNameRead(Checks& check) {
  // 300 units and a terminator take 602 bytes, the size its row asks for.
  const std::u16string longName(300, u'M');
  const struct {
    const char16_t* name;
    FakeProperty property;
    std::u16string text;
    // Calls the reader is expected to make. "Mouse" takes 12 bytes with its terminator: sizes {4,
    // 12} mean one call asking for 4, one asking for 12 and one that fills the buffer, so 3; a
    // repeated 4 must end the read after 2.
    std::uint32_t calls;
  } cases[] = {
      {u"a long name, after one grown buffer", {longName, true, {602}}, longName, 2},
      {u"a size asked for in two steps", {u"Mouse", true, {4, 12}}, u"Mouse", 3},
      {u"a size that does not grow gives up", {u"Mouse", true, {4}}, u"", 2},
      {u"another error gives up", {u"Mouse", true, {12}, kInvalidData}, u"", 1},
      {u"a text without terminator ends with the buffer", {u"Mou", false, {6}}, u"Mou", 2},
  };
  for (const auto& c : cases) {
    // The rows are const and a call changes the counter, so each row runs on a copy, captured by
    // reference to read the count afterwards.
    FakeProperty property = c.property;
    const std::u16string text = win::ReadTextProperty(
        [&property](std::span<std::uint8_t> buffer, std::uint32_t& required, std::uint32_t& error) {
          return property(buffer, required, error);
        });
    check(text == c.text && property.calls == c.calls, u"class name read: %s (%u calls, %u chars)",
          c.name, property.calls, static_cast<std::uint32_t>(text.size()));
  }
}

void CheckListing(Checks& check) {
  win::DeviceManager devices;
  const std::vector<sys::PresentDevice> listed = devices.ListPresentDevices();
  const std::vector<std::u16string> classes = win32::PresentDeviceClasses();
  // The sizes are compared first because the loop relies on it: once same is false, classes[i] is
  // not evaluated, so a longer listing cannot index past classes.
  bool same = listed.size() == classes.size();
  std::u16string names;
  std::uint32_t statusesRead = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    same = same && listed[i].id == i && listed[i].setupClass == classes[i];
    names += (i == 0 ? u"" : u", ") + listed[i].setupClass;
    if (listed[i].statusRead) ++statusesRead;
  }
  check(same, u"the listing names the class of each of the %u present devices: %s",
        static_cast<std::uint32_t>(classes.size()), names);
  check(statusesRead == listed.size(), u"the node status of %u of %u devices is read", statusesRead,
        static_cast<std::uint32_t>(listed.size()));
  std::uint32_t error = 0;
  // Ids count from 0, so the list's size is the first id out of range, even for an empty list.
  const bool changed =
      devices.SetDeviceEnabled(static_cast<std::uint32_t>(listed.size()), true, error);
  check(!changed && error == kInvalidParameter, u"an id past the listing is refused (error %u)",
        error);
}

}  // namespace

void CheckDevices(Checks& check) {
  CheckClassInstallParams(check);
  CheckClassNameRead(check);
  CheckListing(check);
}

}  // namespace tarvolin
