#pragma once
// The decisions that follow from a machine and an image alone, shared by the update run and by
// `lpck inspect`: the flash tool's command line and whether the MICOM update runs.

#include <cstdint>
#include <optional>
#include <string>

#include "package/package_options.h"
#include "platform/system_info.h"

namespace tarvolin {

// The flash tool's command line for the BIOS kind of currentSystem, as the launchers build it;
// nullopt for a BIOS kind that has no launcher. The line may be longer than the launchers accept.
std::optional<std::u16string> BuildFlashCommandLine(const SystemInfo& currentSystem,
                                                    const BiosFileInfo& newBios,
                                                    double phoenixCoreVersion,
                                                    const PackageOptions& options,
                                                    std::uint32_t isWow64);

// The MICOM updater's command line for an image.
std::u16string BuildMicomCommandLine(const BiosFileInfo& newBios);

// The MICOM decision: true when the MICOM update runs (skipMicomUpdate becomes 0).
bool MicomUpdateRuns(const SystemInfo& system, UpdateMethod updateMethod,
                     double phoenixCoreVersion);

}  // namespace tarvolin
