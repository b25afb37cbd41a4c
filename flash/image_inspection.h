#pragma once
// Readers of the marker blocks inside a BIOS image, as pure functions over the image's bytes.
// BiosUpdater wraps them over a mapped file (and logs); lpck inspect uses them over a file read
// into memory. Every field read stays inside the image: a block whose fields would reach past
// either end counts as not found, and the record is then left untouched.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/system_info.h"

namespace tarvolin {

// First offset in [0, limit) at which marker starts and fits inside data; nullopt when none.
std::optional<std::size_t> FindFirstMarker(std::span<const std::uint8_t> data,
                                           std::string_view marker, std::size_t limit);

// A leading decimal (or hexadecimal, inf, nan) floating-point number of a short text, read as the
// C library reads one in the C locale; 0.0 when the text does not start with a number.
double LeadingFloat(std::string_view text);

struct CoreVersionReading {
  std::uint32_t cmdbIndex = 0;     // 0 when "CMDB" was not found (or is at offset 0)
  std::uint32_t versionIndex = 0;  // counted from cmdbIndex
  double value = 0.0;
};
// The Phoenix core version: the three bytes 8 past "Version" after "CMDB". Always yields a value;
// bytes outside the image count as absent.
CoreVersionReading ReadPhoenixCoreVersion(std::span<const std::uint8_t> image);

// 1 when a QVLFID or QVLWUP block was found and read.
int ReadQvlBlock(std::span<const std::uint8_t> image, BiosFileInfo& info);
// 1 when "$FID" was found and, on a portable or laptop, its block read; 0 when missing, refused
// (format byte 5 or above) or out of the image.
int ReadFidBlock(std::span<const std::uint8_t> image, SystemType systemType, BiosFileInfo& info);
// Sets markerKind 4 and fills what it finds; 1 only when both "DEVEL" and "$Revision:" were read.
int ReadDevelRevision(std::span<const std::uint8_t> image, BiosFileInfo& info);

}  // namespace tarvolin
