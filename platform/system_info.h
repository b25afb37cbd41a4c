#pragma once
// The record of platform facts of the running machine; the same layout describes a BIOS image.

#include <cstdint>

#include "platform/classification.h"
#include "support/text.h"

namespace tarvolin {

class AppLog;
class SmbiosTable;

namespace sys {
class SmbiosSource;
class SystemFacts;
}  // namespace sys

inline constexpr std::size_t kInfoTextCapacity = 1024;

// Marker kinds of a BIOS image description.
inline constexpr std::uint32_t MARKER_QVLFID = 0;
inline constexpr std::uint32_t MARKER_QVLWUP = 1;
inline constexpr std::uint32_t MARKER_FID = 2;
inline constexpr std::uint32_t MARKER_FID4 = 3;
inline constexpr std::uint32_t MARKER_DEVEL = 4;

struct SystemInfo {
  std::uint32_t markerKind = 0;
  SystemType systemType{};
  BiosVendor biosVendor = BIOS_VENDOR_NOT_DEFINED;
  MicomVendor micomVendor = MICOM_VENDOR_SMSC;
  std::uint32_t cpuIsAmd = 0;
  FixedText<kInfoTextCapacity> biosVersion;
  FixedText<kInfoTextCapacity> productName;
  FixedText<kInfoTextCapacity> partNumber;
  std::uint16_t releaseYear = 0;
  std::uint8_t releaseMonth = 0;
  std::uint8_t releaseDay = 0;
  FixedText<260> fileName;

  // Fills this record from the SMBIOS table loaded from source, logging each finding. True when
  // the part number came from the OEM strings and types 0, 1, 3 and 4 were all read.
  [[nodiscard]] bool Collect(SmbiosTable& table, sys::SmbiosSource& source, sys::SystemFacts& facts,
                             AppLog& log);

  friend bool operator==(const SystemInfo&, const SystemInfo&) = default;
};

using BiosFileInfo = SystemInfo;

}  // namespace tarvolin
