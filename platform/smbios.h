#pragma once
// The process-wide store of the raw SMBIOS structure table and the walk over its structures.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/text.h"

namespace tarvolin {

class Process;

inline constexpr std::size_t kSmbiosBufferSize = 64000;

class SmbiosTable {
 public:
  SmbiosTable();

  // True when the table is available (possibly empty); a true result is remembered.
  bool Load(Process& process);
  // Copies the next structure of a type into buffer; size is the capacity on entry and the bytes
  // copied on return (0 when nothing was found).
  bool FindStructure(std::uint8_t type, std::span<std::uint8_t> buffer, std::size_t& size,
                     bool restart);
  // String number of a structure's string set; empty when there is none.
  static std::u16string GetString(Process& process, std::span<const std::uint8_t> structure,
                                  std::uint8_t number);

  bool loaded() const { return loaded_; }

 private:
  std::array<std::uint8_t, kSmbiosBufferSize> buffer_{};
  bool loaded_ = false;
  std::size_t cursor_ = 0;
};

}  // namespace tarvolin
