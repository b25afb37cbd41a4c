#pragma once
// The new BIOS image and the tools that write it: image inspection and discovery, the flash and
// MICOM launchers, and the stop of the maker's resident utilities.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "flash/flash_command.h"
#include "flash/image_inspection.h"
#include "flash/tool_launch.h"
#include "package/package_options.h"
#include "platform/system_info.h"
#include "support/result_code.h"

namespace tarvolin {

namespace sys {
class SystemFacts;
}  // namespace sys

// First offset in [0, size - length) where marker matches; 0 when none (or at offset 0).
std::uint32_t FindMarker(std::span<const std::uint8_t> data, std::string_view marker);

// What the updater reaches: the tool starts' ports, the system's facts, and the run's package
// options, read at each launch.
struct BiosUpdaterPorts {
  ToolLaunchPorts tools;
  sys::SystemFacts& facts;
  const PackageOptions& packageOptions;
};

class BiosUpdater {
 public:
  explicit BiosUpdater(const BiosUpdaterPorts& ports) : ports_(ports) {}

  BiosFileInfo newBios{};
  SystemInfo currentSystem{};
  double phoenixCoreVersion = 0.0;

  // Discovery and inspection of the image in the work folder, true when it worked. The three
  // readers each look at the file newBios names on their own.
  [[nodiscard]] bool GetNewBiosFileInfo(std::u16string_view workFolder);
  bool GetQvlEfiBiosInfo();
  bool ReadFidBlock();
  bool ReadDevelRevision();

  // Tool launch; FlashBios takes the tool of currentSystem's BIOS kind.
  [[nodiscard]] std::optional<ResultCode> FlashBios(std::u16string_view workFolder,
                                                    std::uint32_t isWow64);
  [[nodiscard]] std::optional<ResultCode> FlashWith(FlashTool tool, std::u16string_view workFolder,
                                                    std::uint32_t isWow64);
  [[nodiscard]] std::optional<ResultCode> RunAmiFlash(std::u16string_view workFolder,
                                                      std::uint32_t isWow64);
  [[nodiscard]] std::optional<ResultCode> RunQWinFlash(std::u16string_view workFolder,
                                                       std::uint32_t isWow64);
  [[nodiscard]] std::optional<ResultCode> RunPhoenixEfiFlash(std::u16string_view workFolder,
                                                             std::uint32_t isWow64);
  [[nodiscard]] bool UpdateMicom(std::u16string_view workFolder);

  // Interference suppression.
  void EndResidentUtilities();

 private:
  // The description of the named image in the current directory, mapped once.
  ImageDescription DescribeNewImage(std::u16string_view fileName);
  // Logs the reading and keeps its value.
  void TakeCoreVersion(const CoreVersionReading& reading);

  BiosUpdaterPorts ports_;
};

}  // namespace tarvolin
