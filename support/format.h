#pragma once
// printf-style formatting over UTF-16 for the log and the localized texts. Type-safe: every
// argument carries its type, a conversion that does not fit its argument prints the argument as
// text, and a conversion without an argument prints nothing, so a translated format can never
// read past its arguments.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tarvolin {

class FormatArg {
 public:
  enum class Kind : std::uint8_t { kSigned, kUnsigned, kFloat, kText };

  template <std::signed_integral T>
  FormatArg(T value)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::kSigned), bytes_(sizeof(T)), signed_(value) {}
  // clang-format 14 misplaces a requires clause.
  // clang-format off
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char16_t>)
  FormatArg(T value)  // NOLINT(google-explicit-constructor)
      : kind_(Kind::kUnsigned), bytes_(sizeof(T)), unsigned_(value) {}
  // clang-format on
  FormatArg(bool value) : kind_(Kind::kUnsigned), bytes_(4), unsigned_(value ? 1 : 0) {}  // NOLINT
  FormatArg(double value) : kind_(Kind::kFloat), float_(value) {}                         // NOLINT
  FormatArg(std::u16string_view text) : kind_(Kind::kText), text_(text) {}                // NOLINT
  FormatArg(const std::u16string& text) : kind_(Kind::kText), text_(text) {}              // NOLINT
  FormatArg(const char16_t* text)                                                         // NOLINT
      : kind_(Kind::kText), text_(text ? std::u16string_view(text) : std::u16string_view()) {}

  Kind kind() const { return kind_; }
  unsigned bytes() const { return bytes_; }
  std::int64_t AsSigned() const;     // the value as a signed number of its own width
  std::uint64_t AsUnsigned() const;  // the value as an unsigned number of its own width
  double AsFloat() const;
  std::u16string_view text() const { return text_; }

 private:
  Kind kind_;
  unsigned bytes_ = 8;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0.0;
  std::u16string_view text_;
};

// Conversions: %s %c %d %i %u %x %X %f %%, with flags "-0+ #", a width, a precision and the
// length modifiers h, l, ll, I64 (which change nothing: the argument's own width counts).
std::u16string FormatArgs(std::u16string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::u16string Format(std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  return FormatArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace tarvolin
