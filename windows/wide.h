#pragma once
// UTF-16 texts of the core as the NUL-terminated wide strings of the Win32 API.

#include <string>
#include <string_view>

namespace tarvolin::win {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

inline std::wstring Wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

inline std::u16string FromWide(const wchar_t* text, std::size_t length) {
  return std::u16string(text, text + length);
}

}  // namespace tarvolin::win
