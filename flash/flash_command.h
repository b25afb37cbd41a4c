#pragma once
// The decisions that follow from a machine and an image alone, shared by the update run and by
// `lpck inspect`: the flash tool's command line and whether the MICOM update runs.

#include <cstdint>
#include <optional>
#include <string>

#include "package/package_options.h"
#include "platform/system_info.h"

namespace tarvolin {

// The tool family that writes a BIOS kind: one table for the update run's plan, the launchers and
// `lpck inspect`.
enum class FlashTool : std::uint8_t {
  kNone,        // no tool flashes this kind: the launch fails
  kAmiAfu,      // AFU ("afuwin", "afuwinx64", "afuemmc")
  kQWinFlash,   // QWinFlash with its Phoenix files
  kPhoenixEfi,  // WinFlash up to core 2.1, QFlash32/QFlash64 above
};

FlashTool FlashToolFor(BiosVendor biosVendor);

// The flash tool's command line for the BIOS kind of currentSystem, as the launchers build it;
// nullopt for a BIOS kind that has no launcher. The line may be longer than the launchers accept.
std::optional<std::u16string> BuildFlashCommandLine(const SystemInfo& currentSystem,
                                                    const BiosFileInfo& newBios,
                                                    double phoenixCoreVersion,
                                                    const PackageOptions& options,
                                                    std::uint32_t isWow64);

// The MICOM updater's command line for an image.
std::u16string BuildMicomCommandLine(const BiosFileInfo& newBios);

// When a machine kind gets the MICOM update: what is left to know once the kinds are known is the
// processor or the new image's Phoenix core version.
enum class MicomUpdate : std::uint8_t {
  kNever,
  kOnAmdProcessor,  // AMI EFI, with any update method
  kOnCoreAtMost21,  // Phoenix EFI, direct: a core version that is not a number counts as newer
};

MicomUpdate MicomUpdateFor(BiosVendor biosVendor, SystemType systemType, UpdateMethod updateMethod,
                           MicomVendor micomVendor);
bool MicomUpdateRuns(MicomUpdate rule, bool cpuIsAmd, double phoenixCoreVersion);

// The MICOM decision: true when the MICOM update runs (skipMicomUpdate becomes 0).
bool MicomUpdateRuns(const SystemInfo& system, UpdateMethod updateMethod,
                     double phoenixCoreVersion);

}  // namespace tarvolin
