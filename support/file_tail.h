#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "system/files.h"

namespace tarvolin {

// The last `limit` bytes of an open file, from the first line that begins in them: a file grown by
// other hands is never read whole. Nothing when the file cannot be sized, placed or read.
std::optional<std::string> ReadWholeLinesAtEnd(sys::File& file, std::size_t limit);

}  // namespace tarvolin
