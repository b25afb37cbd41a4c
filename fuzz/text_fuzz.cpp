// The UTF-8 and UTF-16 conversions over any bytes, read first as UTF-8 and then as UTF-16 units,
// each from a buffer of exactly its own length, so that a read past the end is a report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "support/text.h"

namespace {

bool IsHigh(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tarvolin::fuzz::Fault;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string decoded = tarvolin::FromUtf8(bytes);
  if (decoded.size() > size) Fault("more units than bytes");
  const std::string encoded = tarvolin::ToUtf8(decoded);
  if (tarvolin::FromUtf8(encoded) != decoded) Fault("a decoded text decodes differently again");
  if (decoded.find(u'\uFFFD') == std::u16string::npos && encoded != bytes) {
    Fault("a text decoded without replacement encodes to other bytes");
  }

  // A vector of exactly the units, where a string would hide a read of its terminator.
  std::vector<char16_t> units(size / 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::u16string_view text(units.data(), units.size());
  std::u16string expected(text);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (IsHigh(expected[i]) && i + 1 < expected.size() && IsLow(expected[i + 1])) {
      ++i;
    } else if (IsHigh(expected[i]) || IsLow(expected[i])) {
      expected[i] = u'\uFFFD';
    }
  }
  if (tarvolin::FromUtf8(tarvolin::ToUtf8(text)) != expected) {
    Fault("UTF-16 does not come back from UTF-8 with only its lone surrogates replaced");
  }
  const std::u16string upper = tarvolin::ToUpper(text);
  if (!tarvolin::EqualsIgnoreCase(text, upper) || tarvolin::ToUpper(upper) != upper) {
    Fault("the case fold is not stable");
  }
  return 0;
}
