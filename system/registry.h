#pragma once
// Values under a key of HKEY_LOCAL_MACHINE, always in the 64-bit view of the registry, where
// deployment tools look also for a 32-bit program.

#include <cstdint>
#include <string_view>

namespace tarvolin::sys {

class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key (a path below HKEY_LOCAL_MACHINE) when missing and sets a value of it.
  virtual bool SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value) = 0;
  virtual bool SetString(std::u16string_view key, std::u16string_view name,
                         std::u16string_view value) = 0;
};

}  // namespace tarvolin::sys
