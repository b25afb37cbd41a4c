#pragma once
// UTF-16 text helpers: fixed-capacity texts for the records that are copied whole, and the few
// conversions the program needs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvolin {

// A NUL-terminated UTF-16 text of at most N - 1 units, zero-filled, copyable by value. Assigning a
// longer text keeps its first N - 1 units, as the fixed buffers of the record do.
template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = N;

  FixedText() = default;
  explicit FixedText(std::u16string_view text) { Assign(text); }

  void Assign(std::u16string_view text) {
    units_.fill(0);
    const std::size_t count = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), count, units_.begin());
  }
  void Clear() { units_.fill(0); }
  bool Fits(std::u16string_view text) const { return text.size() < N; }

  std::u16string_view View() const {
    const auto end = std::find(units_.begin(), units_.end() - 1, u'\0');
    return std::u16string_view(units_.data(), static_cast<std::size_t>(end - units_.begin()));
  }
  std::u16string Str() const { return std::u16string(View()); }
  bool Empty() const { return units_[0] == 0; }
  std::size_t Size() const { return View().size(); }

  // Raw units, for the few places that fill a field unit by unit.
  std::array<char16_t, N>& Units() { return units_; }
  const std::array<char16_t, N>& Units() const { return units_; }

  friend bool operator==(const FixedText&, const FixedText&) = default;

 private:
  std::array<char16_t, N> units_{};
};

// ASCII (and Latin-1) text widened unit by unit.
std::u16string Widen(std::string_view text);
// UTF-16 to UTF-8, for tools, reports and tests.
std::string ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; each byte that starts no well-formed sequence (cut short, overlong, a
// surrogate, above U+10FFFF) becomes one U+FFFD.
std::u16string FromUtf8(std::string_view text);

char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
std::u16string ToUpper(std::u16string_view text);
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);
bool StartsWithIgnoreCase(std::u16string_view text, std::u16string_view prefix);

// A UTF-8 text as a JSON string: quotes, backslashes and control characters escaped.
std::string JsonString(std::string_view text);

// Compares at most n code units of two texts, as wcsncmp does: stops at the first difference or
// where both end; a text that ends first is the smaller. Result < 0, 0 or > 0.
int CompareUnits(std::u16string_view a, std::u16string_view b, std::size_t n);

}  // namespace tarvolin
