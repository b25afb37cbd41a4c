#pragma once
// Expansion of a package member as zlib's gzip file reader does it, but over any byte source, so
// that members are read through the program's own file interface in fixed pieces: data that does
// not begin with a gzip header passes through unchanged, gzip members that follow one another are
// expanded one after the other, and anything else after the last gzip member is ignored. Unlike a
// plain read loop, a corrupt or truncated stream is reported, never taken for the end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace tarvolin {

enum class ExpandStatus : std::uint8_t { kOk, kReadError, kWriteError, kCorrupt, kTruncated };

// Reads up to buffer.size() bytes; bytesRead 0 at the end. False on a read error.
using ByteSource = std::function<bool(std::span<std::uint8_t> buffer, std::size_t& bytesRead)>;
// Takes all of data; false when it cannot.
using ByteSink = std::function<bool(std::span<const std::uint8_t> data)>;

ExpandStatus ExpandGzip(const ByteSource& source, const ByteSink& sink);
std::string_view ExpandStatusText(ExpandStatus status);

}  // namespace tarvolin
