/*
 * Keeps memory as an ordered map with one entry per written byte, so reads zero the output first
 * and then lay the stored bytes over it.
 */
#include "simulated/sim_physical_memory.h"

#include <algorithm>

namespace tarvolin::sim {

SimPhysicalMemory::SimPhysicalMemory(const std::vector<MemoryRegion>& regions) {
  for (const MemoryRegion& region : regions) Write(region.address, region.bytes);
}

void SimPhysicalMemory::Read(std::uint64_t address, std::span<std::uint8_t> out) const {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  // No stored address below the start is visited, so the subtraction cannot wrap, and comparing
  // the distance avoids an end address that could overflow.
  for (auto it = bytes_.lower_bound(address);
       it != bytes_.end() && it->first - address < out.size(); ++it) {
    out[it->first - address] = it->second;
  }
}

std::vector<std::uint8_t> SimPhysicalMemory::Read(std::uint64_t address, std::size_t size) const {
  std::vector<std::uint8_t> bytes(size);
  Read(address, bytes);
  return bytes;
}

void SimPhysicalMemory::Write(std::uint64_t address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes_[address + i] = bytes[i];
}

}  // namespace tarvolin::sim
