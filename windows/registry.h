#pragma once
// Values under HKEY_LOCAL_MACHINE in the 64-bit view.

#include "system/registry.h"

namespace tarvolin::win {

class Registry : public sys::Registry {
 public:
  bool SetDword(std::u16string_view key, std::u16string_view name, std::uint32_t value) override;
  bool SetString(std::u16string_view key, std::u16string_view name,
                 std::u16string_view value) override;
};

}  // namespace tarvolin::win
