#pragma once
// What lpck pack checks before it writes: the package as the updater will read it, with the same
// image description, flash command lines and MICOM decision, on every kind of machine it may run
// on. What every such machine would refuse is refused; what only some would refuse is a warning.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvolin::lpck {

struct PackedFile {
  std::filesystem::path path;
  std::u16string expandedName;  // the file the member becomes in the work folder
  std::uint64_t size = 0;
};

struct PackSettings {
  std::uint32_t method = 0;
  std::uint32_t micom = 0;
  std::uint32_t optionBits = 0;
};

struct PackFindings {
  std::vector<std::string> refusals;  // each names the member or value and the fix
  std::vector<std::string> warnings;
};

PackFindings CheckPackContents(const PackSettings& settings, const std::vector<PackedFile>& files);

}  // namespace tarvolin::lpck
