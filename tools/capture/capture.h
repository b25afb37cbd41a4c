#pragma once
// What the update program reads of a machine, read through the same system interfaces, and the
// machine description of tarvolin-sim written from it. Nothing here changes the machine or needs
// the I/O driver.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/machine.h"
#include "system/smbios_source.h"
#include "system/system.h"

namespace tarvolin::capture {

// A device that the mouse switch of the update would look at.
struct CapturedDevice {
  std::u16string setupClass;
  bool disableable = false;  // as the mouse switch judges the node's flags
  std::uint32_t problem = 0;
  bool enabled = false;  // the node is started
};

struct CapturedMachine {
  sys::WindowsVersion version;
  std::optional<bool> wow64;
  std::uint16_t uiLanguage = 0;
  bool admin = false;
  bool tempSet = false;
  std::optional<std::uint64_t> freeDiskBytes;  // of the drive the work folder would be on
  std::optional<sys::PowerStatus> power;
  sys::SmbiosRawTable smbios;
  std::vector<CapturedDevice> mouseDevices;
};

// Uses files, facts, smbios and devices of system.
CapturedMachine CaptureMachine(const sys::System& system);

// The description as JSON text. tableFile names the file the raw table is written to, relative to
// the description; it is used only when the machine gave a table.
std::string DescribeMachine(const CapturedMachine& machine, std::string_view tableFile);

// Blanks, in place, the serial-number strings of the system (type 1), baseboard (type 2) and
// enclosure (type 3) structures that the update's walk meets, keeping every length and offset.
// False, with nothing changed, when the update cannot load the table, when its walk stops before
// the zero fill, or when a structure it meets is shorter than its header or needs the zero fill to
// close: what the walks disagree on may still hold a serial.
bool RedactSerialNumbers(std::span<std::uint8_t> table);

}  // namespace tarvolin::capture
