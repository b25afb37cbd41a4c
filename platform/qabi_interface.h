#pragma once
// The BIOS call interface's own values: the call block and the answer to the function probe.
// The probe and its answer are set by the BIOS team for their BIOS; a BIOS that publishes a
// function echoes the probe in its answer bytes as given here. Change them here only together
// with the BIOS.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvolin::qabi {

inline constexpr std::uint8_t kSignature0 = 0x43;  // 'C'
inline constexpr std::uint8_t kSignature1 = 0x58;  // 'X'
inline constexpr std::size_t kFunctionOffset = 2;
inline constexpr std::size_t kStatusOffset = 4;
inline constexpr std::size_t kDataOffset = 5;
inline constexpr std::size_t kWmiBlockSize = 21;   // 16 argument or result bytes
inline constexpr std::size_t kPortBlockSize = 16;  // 11 argument or result bytes
inline constexpr std::size_t kDataSize = kWmiBlockSize - kDataOffset;

inline constexpr std::uint8_t kStatusDone = 0xAA;
inline constexpr std::uint8_t kStatusFailed = 0xFF;  // ends the port transport's wait too

inline constexpr std::uint16_t kGetBiosBufferAddress = 0x7C;
inline constexpr std::uint8_t kBufferAddressRequest = 0x80;

// Probe of CheckFunction and the BIOS's answer to it.
inline constexpr std::array<std::uint8_t, 2> kProbe = {0x51, 0x56};
inline constexpr std::array<std::uint8_t, 2> kProbeAnswer = {0x56, 0x51};

// The buffer whose address function 7Ch gives, as the flash authorization uses it.
inline constexpr std::size_t kBufferBlockSize = 44;
inline constexpr std::size_t kBufferPortOffset = 4;
inline constexpr std::size_t kBufferPortValueOffset = 6;
inline constexpr std::size_t kBufferRequestOffset = 8;
inline constexpr std::size_t kBufferAnswerOffset = 9;
inline constexpr std::size_t kBufferPasswordOffset = 10;
inline constexpr std::size_t kBufferPasswordSize = 8;
inline constexpr std::size_t kBufferTagOffset = 18;  // 3, then 1
inline constexpr std::size_t kBufferZeroOffset = 20;
inline constexpr std::size_t kBufferZeroSize = 20;
inline constexpr std::uint8_t kBufferRequestFlash = 2;
inline constexpr std::uint8_t kBufferAllowed = 0xAA;

}  // namespace tarvolin::qabi
