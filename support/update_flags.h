#pragma once
// The command-line option word (UpdateFlags): read by every layer, set only by the command line.

#include "support/bit_set.h"

namespace tarvolin {

using UpdateFlags = BitSet<struct UpdateFlagsKind>;

inline constexpr UpdateFlags FLAG_UNATTENDED = UpdateFlags::FromBits(0x10000);
inline constexpr UpdateFlags FLAG_SILENT = UpdateFlags::FromBits(0x20000);
inline constexpr UpdateFlags FLAG_NOREBOOT = UpdateFlags::FromBits(0x40000);
inline constexpr UpdateFlags FLAG_AUTH = UpdateFlags::FromBits(0x80000);
inline constexpr UpdateFlags FLAG_OPTION = UpdateFlags::FromBits(0x100000);

}  // namespace tarvolin
