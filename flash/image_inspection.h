#pragma once
// Readers of the marker blocks inside a BIOS image, and the description of an image that chooses
// among them, as pure functions over the image's bytes. BiosUpdater wraps the description over a
// mapped file and logs it; lpck inspect prints it for a file read into memory. Every field read
// stays inside the image: a block whose fields would reach past either end counts as not found,
// and the record is then left untouched.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/classification.h"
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

// True when a QVLFID or QVLWUP block was found and read.
bool ReadQvlBlock(std::span<const std::uint8_t> image, BiosFileInfo& info);
// True when "$FID" was found and, on a portable or laptop, its block read; false when missing,
// refused (format byte 5 or above) or out of the image.
bool ReadFidBlock(std::span<const std::uint8_t> image, SystemType systemType, BiosFileInfo& info);
// Sets markerKind 4 and fills what it finds; true only when both "DEVEL" and "$Revision:" were
// read.
bool ReadDevelRevision(std::span<const std::uint8_t> image, BiosFileInfo& info);

// What of the machine decides how its new image is read.
struct MachineKind {
  BiosVendor biosVendor = BIOS_VENDOR_NOT_DEFINED;
  SystemType systemType{};
  MicomVendor micomVendor = MICOM_VENDOR_SMSC;
};
MachineKind KindOf(const SystemInfo& machine);

// Why an image is not described.
enum class ImageRefusal {
  kNone,
  kNoMicomFile,  // a notebook with a Renesas MICOM: the image is not even read
  kNoReader,     // no QVL block, and the BIOS kind has no other reader
};

// The updater's log line for a refusal; empty for kNone.
std::u16string_view ImageRefusalText(ImageRefusal refusal);

// False where the image is refused before any of its bytes is looked at.
bool MachineReadsImage(const MachineKind& machine);

struct ImageDescription {
  BiosFileInfo image;  // the file name and what the chosen reader found
  // Read on a Phoenix EFI machine from an image with bytes; absent otherwise.
  std::optional<CoreVersionReading> coreVersion;
  bool qvlBlockRead = false;  // else the BIOS kind's fallback reader filled what it found
  ImageRefusal refusal = ImageRefusal::kNone;
};

// The image as the updater describes it on such a machine: the QVL block, else the DEVEL and
// revision texts on Phoenix EFI or the $FID block on AMI EFI, whatever the fallback finds. An
// empty image (an empty file cannot be mapped) is looked at by no reader.
ImageDescription DescribeImage(std::span<const std::uint8_t> image, std::u16string_view fileName,
                               const MachineKind& machine);

}  // namespace tarvolin
