// The two passes over a whole BIOS image that a run makes: the marker search of the image readers
// and the expansion of the image's package member. Images are about 6 MiB.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "flash/image_inspection.h"
#include "package/gzip_stream.h"

namespace tarvolin {
namespace {

constexpr std::size_t kImageSize = 6 * 1024 * 1024;

// The fixed seed makes each call build the same bytes, so runs compare. Noise falls on one byte in
// three, so no marker can arise by chance and the planted block is the one match.
std::vector<std::uint8_t> MakeImage() {
  std::vector<std::uint8_t> image(kImageSize);
  std::mt19937 random(7);
  // Mostly-zero firmware volumes with noise, and a QVLWUP block near the end.
  for (std::size_t i = 0; i < image.size(); i += 3) image[i] = static_cast<std::uint8_t>(random());
  // The version text starts at offset 10, where ReadQvlBlock reads it, and ends at the written
  // zero; sizeof adds the literal's own zero, 18 bytes in all.
  const char block[] = "QVLWUP....P05XYZ\0";
  std::memcpy(image.data() + image.size() - 4096, block, sizeof block);
  return image;
}

void BM_FindMarkerInImage(benchmark::State& state) {
  const std::vector<std::uint8_t> image = MakeImage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindFirstMarker(image, "QVLWUP", image.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_FindMarkerInImage);

void BM_ReadQvlBlock(benchmark::State& state) {
  const std::vector<std::uint8_t> image = MakeImage();
  for (auto _ : state) {
    BiosFileInfo info{};
    // QVLFID is not in the image, so its search covers the whole of it before the one for QVLWUP
    // stops 4096 bytes from the end. The rate counts the image once for both.
    benchmark::DoNotOptimize(ReadQvlBlock(image, info));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ReadQvlBlock);

std::vector<std::uint8_t> Gzip(std::span<const std::uint8_t> data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Sized for the worst case, so that one Z_FINISH call can take the whole input.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

void BM_ExpandImageMember(benchmark::State& state) {
  const std::vector<std::uint8_t> compressed = Gzip(MakeImage());
  for (auto _ : state) {
    std::size_t position = 0;
    std::size_t written = 0;
    // Past the last compressed byte this reports 0 bytes and still returns true: an end of input,
    // not a failed read.
    const ByteSource source = [&](std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
      bytesRead = std::min(buffer.size(), compressed.size() - position);
      std::memcpy(buffer.data(), compressed.data() + position, bytesRead);
      position += bytesRead;
      return true;
    };
    const ByteSink sink = [&](std::span<const std::uint8_t> data) {
      written += data.size();
      return true;
    };
    if (ExpandGzip(source, sink) != ExpandStatus::kOk || written != kImageSize) {
      state.SkipWithError("expansion failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
}
BENCHMARK(BM_ExpandImageMember);

}  // namespace
}  // namespace tarvolin
