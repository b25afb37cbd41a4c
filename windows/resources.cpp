/*
 * Looks up one block of string resources in the running executable and returns a view of its raw
 * bytes, without copying or parsing them.
 */
#include "windows/resources.h"

#include <windows.h>

namespace tarvolin::win {

std::optional<std::span<const std::uint8_t>> StringResources::FindStringBlock(
    std::uint16_t block, std::uint16_t language) {
  const HRSRC resource =
      FindResourceExW(nullptr, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(block), language);
  if (resource == nullptr) return std::nullopt;
  const HGLOBAL loaded = LoadResource(nullptr, resource);
  const DWORD size = SizeofResource(nullptr, resource);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  // Covers a failed load as well as a failed lock, so a returned span never has a null pointer.
  if (data == nullptr) return std::nullopt;
  // Resources stay mapped for the life of the module.
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size);
}

}  // namespace tarvolin::win
