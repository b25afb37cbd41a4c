#pragma once
// Joining a folder and a name: the one rule every path the program builds follows.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolin {

inline constexpr std::size_t kPathCapacity = 260;  // UTF-16 units, terminator included

// Whether path fits a path buffer whole; a path cut to the buffer would name something else.
inline bool FitsPath(std::u16string_view path) {
  return path.size() < kPathCapacity;
}

// folder, a backslash unless folder is empty or already ends with a separator, then name.
inline std::u16string PathInFolder(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path.push_back(u'\\');
  path.append(name);
  return path;
}

}  // namespace tarvolin
