#pragma once
// One gzip stream compressed on several threads: the input is cut into fixed blocks, each block is
// deflated on its own but primed with the 32 KiB in front of it, and the blocks are joined in
// order, ended by one trailer whose CRC is combined from the blocks'. The bytes depend only on the
// input, never on the number of threads, and any gzip reader reads them as one member.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tarvolin::lpck {

// Fills buffer from the input; bytesRead 0 at its end. False on a read error.
using BlockSource = std::function<bool(std::span<std::uint8_t> buffer, std::size_t& bytesRead)>;
// Takes the next piece of the stream; false when it cannot.
using BlockSink = std::function<bool(std::span<const std::uint8_t> data)>;

struct GzipResult {
  std::string failure;  // empty when the stream was written whole
  std::uint64_t written = 0;
};

// The stream has no file name, time 0 and the given operating-system code.
GzipResult CompressGzip(const BlockSource& source, const BlockSink& sink, unsigned threads,
                        int osCode);

}  // namespace tarvolin::lpck
