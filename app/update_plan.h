#pragma once
// What the update does on one kind of machine: every decision the run takes from the BIOS kind, the
// system kind, the package's update method and its MICOM vendor, made once the machine is
// identified.

#include <cstdint>
#include <string_view>

#include "flash/flash_command.h"
#include "package/package_options.h"
#include "platform/classification.h"

namespace tarvolin {

// Identification, before there is a plan: a direct update on a machine that is not a desktop opens
// the I/O driver, and on a Phoenix EFI BIOS the F segment read through it may show Phoenix legacy.
bool OpensIoDriver(UpdateMethod updateMethod, SystemType systemType);
bool MayBePhoenixLegacy(BiosVendor biosVendor);

// The status window's BIOS-kind logo; kTemplate keeps the one of the dialog template.
enum class VendorLogo : std::uint8_t { kTemplate, kPhoenix, kAmi };

struct UpdatePlan {
  // Through the driver identification opened: the part number from the F segment when the OEM
  // strings had none, and the controller's kind, reached at its index ports or through the
  // keyboard controller.
  bool partNumberFromMemory = false;
  bool setsMicomKind = false;
  bool micomIndexPorts = false;
  std::uint32_t confirmationTextId = 0;
  MicomUpdate micomUpdate = MicomUpdate::kNever;
  VendorLogo logo = VendorLogo::kTemplate;
  // The preparations for the flash, in the order they are made. Each is undone, newest first, by
  // the ending or by a run that fails before any flash tool ran; the input lock by the report.
  bool locksInput = false;
  bool blocksPowerButton = false;
  bool entersEne3930UpdateMode = false;
  FlashTool flashTool = FlashTool::kNone;
  // The ending of a completed flash: the SMSC reload, the Auto On test and the line that hands
  // RETURN_END_SUCCESS over.
  bool reloadsSmscMicom = false;
  bool checksAutoOn = false;
  std::u16string_view successLine;

  bool operator==(const UpdatePlan&) const = default;
};

UpdatePlan PlanFor(BiosVendor biosVendor, SystemType systemType, UpdateMethod updateMethod,
                   MicomVendor micomVendor);

}  // namespace tarvolin
