#pragma once
// The maker's resident settings utilities (the Tuneboard suite) that must not touch the BIOS while
// it is written: their scheduled tasks and process images, by Windows version. The lists are the
// BIOS team's to set, in resident_utilities.cpp.

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvolin {

struct ResidentUtilityList {
  std::span<const std::u16string_view> tasks;   // scheduled-task names, ended in this order
  std::span<const std::u16string_view> images;  // process image file names, then killed in order
  std::u16string_view logEntry;                 // written once every start was made
};

// The list for a Windows version; empty (no tasks, no images, no log entry) where none applies.
ResidentUtilityList ResidentUtilitiesFor(std::uint32_t major, std::uint32_t minor);

}  // namespace tarvolin
