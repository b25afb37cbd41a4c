#include "tools/lpck/parallel_gzip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/byte_reader.h"

namespace tarvolin::lpck {

namespace {

// Large enough that priming and the flush marker cost little (well under 0.5 % against one
// stream), small enough that a few megabytes keep every core busy.
constexpr std::size_t kBlockSize = 128 * 1024;
constexpr std::size_t kDictionarySize = 32 * 1024;
// 2 marks the slowest compression level in the gzip header, as zlib writes it for level 9.
constexpr std::uint8_t kExtraFlagsBest = 2;

// Blocks are recycled, so their buffers are allocated and faulted in once per stream, not once
// per block.
struct Block {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> dictionary;  // the 32 KiB in front of input
  bool last = false;
  std::vector<std::uint8_t> output;  // its first outputSize bytes are the compressed block
  std::size_t outputSize = 0;
  std::uint32_t crc = 0;
  bool ok = false;
  bool done = false;
};

class Deflater {
 public:
  Deflater() {
    ready_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                          Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // A non-last block ends on a byte boundary (sync flush), so the next one can follow directly.
  void Compress(Block& block) {
    block.crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), block.input.data(), static_cast<uInt>(block.input.size())));
    block.ok = ready_ && deflateReset(&stream_) == Z_OK &&
               (block.dictionary.empty() ||
                deflateSetDictionary(&stream_, block.dictionary.data(),
                                     static_cast<uInt>(block.dictionary.size())) == Z_OK);
    if (!block.ok) return;
    stream_.next_in = block.input.data();
    stream_.avail_in = static_cast<uInt>(block.input.size());
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    const std::size_t bound = deflateBound(&stream_, static_cast<uLong>(block.input.size())) + 16;
    if (block.output.size() < bound) block.output.resize(bound);
    block.outputSize = 0;
    int result = Z_OK;
    do {
      if (block.outputSize == block.output.size()) block.output.resize(block.output.size() * 2);
      const auto room = std::span(block.output).subspan(block.outputSize);
      stream_.next_out = room.data();
      stream_.avail_out = static_cast<uInt>(room.size());
      result = deflate(&stream_, flush);
      block.outputSize = block.output.size() - stream_.avail_out;
    } while (result == Z_OK && stream_.avail_out == 0);
    block.ok = block.last ? result == Z_STREAM_END : result == Z_OK;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Workers take blocks in order from a queue; the caller collects them in the same order.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Submit(Block* block) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(block);
    }
    wake_.notify_one();
  }

  void Wait(Block& block) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return block.done; });
  }

 private:
  void Work() {
    Deflater deflater;
    for (;;) {
      Block* block = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        block = queue_.front();
        queue_.pop_front();
      }
      deflater.Compress(*block);
      {
        std::lock_guard lock(mutex_);
        block->done = true;
      }
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<Block*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace

GzipResult CompressGzip(const BlockSource& source, const BlockSink& sink, unsigned threads,
                        int osCode) {
  GzipResult result;
  auto emit = [&](std::span<const std::uint8_t> bytes) {
    if (!sink(bytes)) return false;
    result.written += bytes.size();
    return true;
  };
  const std::array<std::uint8_t, 10> header = {
      0x1F, 0x8B, Z_DEFLATED, 0, 0, 0, 0, 0, kExtraFlagsBest, static_cast<std::uint8_t>(osCode)};
  if (!emit(header)) {
    result.failure = "write error";
    return result;
  }

  // One thread compresses in place; more get a pool and a window of blocks in flight.
  threads = std::max(1u, threads);
  std::unique_ptr<Pool> pool;
  if (threads > 1) pool = std::make_unique<Pool>(threads);
  Deflater inline_;
  const std::size_t window = 4 * std::size_t{threads};
  std::deque<std::unique_ptr<Block>> inFlight;
  std::vector<std::unique_ptr<Block>> spare;
  auto newBlock = [&]() {
    if (spare.empty()) return std::make_unique<Block>();
    auto block = std::move(spare.back());
    spare.pop_back();
    block->last = block->ok = block->done = false;
    block->dictionary.clear();
    return block;
  };

  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t total = 0;
  auto collect = [&]() {
    Block& block = *inFlight.front();
    if (pool) pool->Wait(block);
    bool ok = block.ok;
    if (!ok) {
      result.failure = "zlib cannot compress";
    } else if (!emit(std::span(block.output).first(block.outputSize))) {
      result.failure = "write error";
      ok = false;
    }
    crc = static_cast<std::uint32_t>(
        crc32_combine(crc, block.crc, static_cast<z_off_t>(block.input.size())));
    total += block.input.size();
    spare.push_back(std::move(inFlight.front()));
    inFlight.pop_front();
    return ok;
  };
  auto dispatch = [&](std::unique_ptr<Block> block) {
    Block* raw = block.get();
    inFlight.push_back(std::move(block));
    if (pool) {
      pool->Submit(raw);
    } else {
      inline_.Compress(*raw);
      raw->done = true;
    }
    return inFlight.size() < window || collect();
  };
  auto readBlock = [&](Block& block) {
    block.input.resize(kBlockSize);
    std::size_t filled = 0;
    while (filled < kBlockSize) {
      std::size_t got = 0;
      if (!source(std::span(block.input).subspan(filled), got)) return false;
      if (got == 0) break;
      filled += got;
    }
    block.input.resize(filled);
    return true;
  };

  // A block is known to be the last only once the read behind it finds the end.
  auto pending = newBlock();
  bool ok = readBlock(*pending);
  if (!ok) result.failure = "read error";
  while (ok) {
    if (pending->input.size() < kBlockSize) {
      pending->last = true;
      ok = dispatch(std::move(pending));
      break;
    }
    auto next = newBlock();
    if (!readBlock(*next)) {
      result.failure = "read error";
      ok = false;
      break;
    }
    if (next->input.empty()) {
      pending->last = true;
      ok = dispatch(std::move(pending));
      break;
    }
    next->dictionary.assign(pending->input.end() - kDictionarySize, pending->input.end());
    ok = dispatch(std::move(pending));
    pending = std::move(next);
  }
  while (!inFlight.empty()) {
    if (!ok) {
      // Blocks still queued must finish before the pool that holds them goes.
      if (pool) pool->Wait(*inFlight.front());
      inFlight.pop_front();
      continue;
    }
    ok = collect();
  }
  if (!ok) {
    if (result.failure.empty()) result.failure = "write error";
    return result;
  }

  std::array<std::uint8_t, 8> trailer{};
  ByteWriter writer(trailer);
  writer.U32(0, crc);
  writer.U32(4, static_cast<std::uint32_t>(total));
  if (!writer.ok() || !emit(trailer)) result.failure = "write error";
  return result;
}

}  // namespace tarvolin::lpck
