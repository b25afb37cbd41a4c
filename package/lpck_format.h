#pragma once
// The "LPCK" package appended behind the program image: its layout, and the checks that the
// updater and the packer share so that the packer refuses exactly what the updater refuses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "package/package_options.h"

namespace tarvolin::lpck {

inline constexpr std::uint32_t kMagic = 0x4B43504C;  // "LPCK"
inline constexpr std::size_t kMagicSize = 4;

// The u32 inside the program's DOS header that holds the file offset of the package.
inline constexpr std::size_t kPackageOffsetField = 0x28;
inline constexpr std::size_t kProgramHeadSize = 64;

inline constexpr std::size_t kTextUnits =
    kPathCapacity;  // name and extra text, terminator included
inline constexpr std::size_t kTextBytes = kTextUnits * 2;

// Offsets from the start of the package.
inline constexpr std::size_t kOptionBitsOffset = 0x004;
inline constexpr std::size_t kReservedOffset = 0x008;
inline constexpr std::size_t kMicomVendorOffset = 0x00C;
inline constexpr std::size_t kUpdateMethodOffset = 0x010;
inline constexpr std::size_t kExtraFlashArgsOffset = 0x014;
inline constexpr std::size_t kMemberCountOffset = 0x21C;
inline constexpr std::size_t kHeaderSize = 0x220;

// Offsets inside one member entry; the data follows the fixed part.
inline constexpr std::size_t kMemberNameOffset = 0x000;
inline constexpr std::size_t kMemberSizeOffset = 0x208;
inline constexpr std::size_t kMemberEntrySize = 0x20C;

inline constexpr std::u16string_view kMemberSuffix = u".gz";

struct PackageHeader {
  std::uint32_t optionBits = 0;
  std::uint32_t micomVendor = 0;
  std::uint32_t updateMethod = 0;
  std::u16string extraFlashArgs;  // at most kTextUnits - 1 units
  std::uint32_t memberCount = 0;
};

enum class HeaderStatus : std::uint8_t { kOk, kShort, kBadMagic, kUnterminatedText };

// The package offset out of the program's first bytes; nullopt when they are too few to hold it.
std::optional<std::uint32_t> ReadPackageOffset(std::span<const std::uint8_t> programHead);

// Reads the kHeaderSize bytes at the start of a package.
HeaderStatus ParseHeader(std::span<const std::uint8_t> bytes, PackageHeader& header);
// Writes the header into kHeaderSize bytes; the text must fit (CheckExtraFlashArgs). False,
// with nothing written, when out is shorter.
[[nodiscard]] bool WriteHeader(const PackageHeader& header, std::span<std::uint8_t> out);

// Reasons a member name is refused. Names are outside input: they become file names in the work
// folder, so anything that could leave it, open a device or change its meaning is refused.
enum class NameProblem : std::uint8_t {
  kNone,
  kUnterminated,  // no terminator within its 260 units
  kNoGzEnding,
  kEmpty,       // nothing (but blanks and dots) before ".gz"
  kFolderPart,  // "\" or "/"
  kDrive,       // ":" (also a stream name)
  kDotDot,
  kReservedCharacter,
  kNot8Bit,  // control characters or units without an 8-bit form
  kDeviceName,
  kLogName,    // would replace the diagnostic log, the one record of the run
  kShortName,  // "~" and a digit: could be the 8.3 short name of the log or another member
};

NameProblem CheckMemberName(std::u16string_view name);
std::string_view NameProblemText(NameProblem problem);
// The expanded file's name: the member name without its ".gz".
std::u16string_view ExpandedName(std::u16string_view memberName);

struct MemberEntry {
  std::u16string name;  // up to the terminator, or all 260 units when there is none
  bool terminated = false;
  std::uint32_t size = 0;
};

// Reads the kMemberEntrySize bytes in front of a member's data.
bool ParseMemberEntry(std::span<const std::uint8_t> bytes, MemberEntry& entry);
// Writes a name (shorter than 260 units) and a size into kMemberEntrySize bytes. False, with
// nothing written, when out is shorter.
[[nodiscard]] bool WriteMemberEntry(std::u16string_view name, std::uint32_t size,
                                    std::span<std::uint8_t> out);

// A text field of 260 units: the units up to the terminator, or nullopt when there is none.
std::optional<std::u16string> ReadTextField(std::span<const std::uint8_t> bytes);
bool ExtraFlashArgsFit(std::u16string_view text);

}  // namespace tarvolin::lpck
