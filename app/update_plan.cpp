#include "app/update_plan.h"

#include "resources/string_ids.h"

namespace tarvolin {
namespace {

// What a BIOS kind brings to the plan. A kind of its own needs a row here and a flash tool
// (FlashToolFor and its launcher).
struct BiosKindRow {
  BiosVendor biosVendor;
  VendorLogo logo;
  bool micomIndexPorts;     // the controller answers at its index ports, not only through the KBC
  bool blocksPowerButton;   // the 4-second override is blocked around the flash
  bool locksInput;          // on a notebook or an all-in-one
  bool endsWithMicomSteps;  // SMSC reload and Auto On test on a notebook or an all-in-one
  bool ene3930UpdateMode;   // with an ENE KB3930 controller
};

constexpr BiosKindRow kBiosKinds[] = {
    {.biosVendor = BIOS_VENDOR_PHOENIX_LEGACY,
     .logo = VendorLogo::kPhoenix,
     .micomIndexPorts = false,
     .blocksPowerButton = false,
     .locksInput = true,
     .endsWithMicomSteps = true,
     .ene3930UpdateMode = false},
    {.biosVendor = BIOS_VENDOR_PHOENIX_EFI,
     .logo = VendorLogo::kPhoenix,
     .micomIndexPorts = true,
     .blocksPowerButton = true,
     .locksInput = true,
     .endsWithMicomSteps = true,
     .ene3930UpdateMode = true},
    {.biosVendor = BIOS_VENDOR_AMI_EFI,
     .logo = VendorLogo::kAmi,
     .micomIndexPorts = true,
     .blocksPowerButton = true,
     .locksInput = false,
     .endsWithMicomSteps = false,
     .ene3930UpdateMode = false},
};

// Every other BIOS kind, named or not: it has no flash tool, so its run fails at the flash.
constexpr BiosKindRow kOtherBiosKind{.biosVendor = BIOS_VENDOR_NOT_DEFINED,
                                     .logo = VendorLogo::kTemplate,
                                     .micomIndexPorts = true,
                                     .blocksPowerButton = true,
                                     .locksInput = true,
                                     .endsWithMicomSteps = true,
                                     .ene3930UpdateMode = false};

const BiosKindRow& BiosKindFor(BiosVendor biosVendor) {
  for (const BiosKindRow& row : kBiosKinds) {
    if (row.biosVendor == biosVendor) return row;
  }
  return kOtherBiosKind;
}

}  // namespace

bool OpensIoDriver(UpdateMethod updateMethod, SystemType systemType) {
  return updateMethod == METHOD_DIRECT && systemType != SYSTEM_TYPE_DT;
}

bool MayBePhoenixLegacy(BiosVendor biosVendor) {
  return biosVendor == BIOS_VENDOR_PHOENIX_EFI;
}

UpdatePlan PlanFor(BiosVendor biosVendor, SystemType systemType, UpdateMethod updateMethod,
                   MicomVendor micomVendor) {
  const BiosKindRow& bios = BiosKindFor(biosVendor);
  const bool direct = updateMethod == METHOD_DIRECT;
  // The controller steps need the driver; the input lock and the ending's MICOM steps are for the
  // kinds whose embedded controller is also the keyboard controller.
  const bool driver = OpensIoDriver(updateMethod, systemType);
  const bool portable = direct && IsPortableOrAio(systemType);
  UpdatePlan plan;
  plan.partNumberFromMemory = driver;
  plan.setsMicomKind = driver;
  plan.micomIndexPorts = driver && bios.micomIndexPorts;
  plan.confirmationTextId = direct ? IDS_CONFIRM_DIRECT : IDS_CONFIRM_OTHER;
  plan.micomUpdate = MicomUpdateFor(biosVendor, systemType, updateMethod, micomVendor);
  plan.logo = bios.logo;
  plan.locksInput = portable && bios.locksInput;
  plan.blocksPowerButton = driver && bios.blocksPowerButton;
  plan.entersEne3930UpdateMode =
      driver && bios.ene3930UpdateMode && micomVendor == MICOM_VENDOR_ENE_KB3930;
  plan.flashTool = FlashToolFor(biosVendor);
  plan.reloadsSmscMicom =
      portable && bios.endsWithMicomSteps && micomVendor != MICOM_VENDOR_RENESAS;
  plan.checksAutoOn = portable && bios.endsWithMicomSteps;
  if (direct && systemType == SYSTEM_TYPE_DT) {
    plan.successLine = u"RETURN_END_SUCCESS in AMI/Phoenix DT BIOS";
  } else if (portable) {
    plan.successLine = u"RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS";
  } else {
    plan.successLine = u"RETURN_END_SUCCESS in AMI/Phoenix NP/AIO/DT BIOS";
  }
  return plan;
}

}  // namespace tarvolin
