/*
 * Moves bytes from a source callback to a sink callback in fixed pieces, inflating them when the
 * first two are the gzip magic and copying them otherwise. ExpandGzip runs one Expander once; Run
 * tops up the input and then picks PassThrough or Inflate. The next_in and avail_in fields of the
 * zlib stream also describe what waits in the input buffer, so FillTo, the magic test and inflate
 * share one window. Output is delivered as it is produced, so a failure can follow pieces the sink
 * has already taken.
 */
#include "package/gzip_stream.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <span>

namespace tarvolin {

namespace {

// Pieces this large keep zlib in its fast loop and the file calls few; they are allocated once per
// member, whatever its size.
constexpr std::size_t kBufferSize = 128 * 1024;

class Expander {
 public:
  Expander(const ByteSource& source, const ByteSink& sink) : source_(source), sink_(sink) {}
  ~Expander() {
    // PassThrough leaves stream_ without inflate state, so there is nothing to end.
    if (initialised_) inflateEnd(&stream_);
  }
  // The inflate state points back to its own z_stream, so a copied one would be unusable.
  Expander(const Expander&) = delete;
  Expander& operator=(const Expander&) = delete;

  ExpandStatus Run() {
    if (!FillTo(2)) return ExpandStatus::kReadError;
    if (stream_.avail_in == 0) return ExpandStatus::kOk;
    if (!AtGzipMagic()) return PassThrough();
    // Adding 16 makes zlib expect a gzip wrapper and check its trailer.
    if (inflateInit2(&stream_, 16 + MAX_WBITS) != Z_OK) return ExpandStatus::kCorrupt;
    initialised_ = true;
    return Inflate();
  }

 private:
  bool AtGzipMagic() const {
    return stream_.avail_in >= 2 && stream_.next_in[0] == 0x1F && stream_.next_in[1] == 0x8B;
  }

  // Reads until at least `wanted` bytes are waiting or the source has ended.
  bool FillTo(std::size_t wanted) {
    // Leftover bytes move to the front to make room behind them. Callers want 1 or 2 bytes, so at
    // most 1 is left over, the span offered is never empty, and 0 bytes read can only mean the
    // end. True does not promise the wanted bytes; callers look at avail_in.
    while (stream_.avail_in < wanted && !ended_) {
      if (stream_.avail_in > 0 && stream_.next_in != input_.data()) {
        std::memmove(input_.data(), stream_.next_in, stream_.avail_in);
      }
      stream_.next_in = input_.data();
      std::size_t bytesRead = 0;
      if (!source_(std::span(input_).subspan(stream_.avail_in), bytesRead)) return false;
      if (bytesRead == 0) ended_ = true;
      stream_.avail_in += static_cast<uInt>(bytesRead);
    }
    return true;
  }

  ExpandStatus PassThrough() {
    do {
      if (!sink_(std::span<const std::uint8_t>(stream_.next_in, stream_.avail_in))) {
        return ExpandStatus::kWriteError;
      }
      stream_.avail_in = 0;
      if (!FillTo(1)) return ExpandStatus::kReadError;
    } while (stream_.avail_in > 0);
    return ExpandStatus::kOk;
  }

  ExpandStatus Inflate() {
    for (;;) {
      if (!FillTo(1)) return ExpandStatus::kReadError;
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      // Called even with no input left, since zlib may still hold output that did not fit the last
      // piece.
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
          result == Z_STREAM_ERROR) {
        return ExpandStatus::kCorrupt;
      }
      const std::size_t produced = output_.size() - stream_.avail_out;
      if (produced > 0 && !sink_(std::span<const std::uint8_t>(output_.data(), produced))) {
        return ExpandStatus::kWriteError;
      }
      // Z_BUF_ERROR alone only means no progress; it is a truncation once the source has ended
      // too.
      if (result == Z_BUF_ERROR && stream_.avail_in == 0 && ended_) return ExpandStatus::kTruncated;
      if (result == Z_STREAM_END) {
        // Two bytes are needed to recognise a following member; a single trailing byte fails the
        // magic test and is ignored.
        if (!FillTo(2)) return ExpandStatus::kReadError;
        if (!AtGzipMagic()) return ExpandStatus::kOk;
        inflateReset(&stream_);
      }
    }
  }

  const ByteSource& source_;
  const ByteSink& sink_;
  z_stream stream_{};
  bool initialised_ = false;
  bool ended_ = false;
  // Left unfilled: only bytes a read or zlib wrote are used, and a small member touches no more
  // of the pieces than it needs.
  std::unique_ptr<std::uint8_t[]> inputStore_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  std::unique_ptr<std::uint8_t[]> outputStore_ =
      std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize);
  // The spans must stay declared behind the stores, as members are initialised in that order.
  std::span<std::uint8_t> input_{inputStore_.get(), kBufferSize};
  std::span<std::uint8_t> output_{outputStore_.get(), kBufferSize};
};

}  // namespace

ExpandStatus ExpandGzip(const ByteSource& source, const ByteSink& sink) {
  Expander expander(source, sink);
  return expander.Run();
}

std::string_view ExpandStatusText(ExpandStatus status) {
  switch (status) {
    case ExpandStatus::kOk:
      return "expanded";
    case ExpandStatus::kReadError:
      return "read error";
    case ExpandStatus::kWriteError:
      return "write error";
    case ExpandStatus::kCorrupt:
      return "corrupt gzip data";
    case ExpandStatus::kTruncated:
      return "truncated gzip data";
  }
  // Reached only with a value outside the enumerators.
  return "failed";
}

}  // namespace tarvolin
