#include "support/file_tail.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarvolin {

std::optional<std::string> ReadWholeLinesAtEnd(sys::File& file, std::size_t limit) {
  const auto size = file.Size();
  if (!size) return std::nullopt;
  // One byte more than the limit tells whether the first byte kept begins a line.
  const std::uint64_t from = *size > limit ? *size - limit - 1 : 0;
  if (!file.Seek(from)) return std::nullopt;
  std::string text;
  std::array<std::uint8_t, 4096> buffer{};
  while (text.size() < limit + 1) {
    std::size_t read = 0;
    if (!file.Read(buffer, read)) return std::nullopt;
    if (read == 0) break;
    read = std::min<std::size_t>(read, limit + 1 - text.size());
    text.append(reinterpret_cast<const char*>(buffer.data()), read);
  }
  if (from > 0) {
    const std::size_t newline = text.find('\n');
    text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
  }
  return text;
}

}  // namespace tarvolin
