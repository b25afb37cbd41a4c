#pragma once
// The simulated machine's physical memory: the F-segment and whatever else a description lists,
// and the BIOS call interface's buffers. Unlisted bytes read as 0.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace tarvolin::sim {

struct MemoryRegion {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> bytes;
};

class SimPhysicalMemory {
 public:
  explicit SimPhysicalMemory(const std::vector<MemoryRegion>& regions);

  void Read(std::uint64_t address, std::span<std::uint8_t> out) const;
  std::vector<std::uint8_t> Read(std::uint64_t address, std::size_t size) const;
  void Write(std::uint64_t address, std::span<const std::uint8_t> bytes);

 private:
  std::map<std::uint64_t, std::uint8_t> bytes_;
};

}  // namespace tarvolin::sim
