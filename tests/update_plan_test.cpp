#include "app/update_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "resources/string_ids.h"
#include "support/text.h"

namespace tarvolin {

void PrintTo(const UpdatePlan& plan, std::ostream* os) {
  *os << "{partNumberFromMemory " << plan.partNumberFromMemory << ", setsMicomKind "
      << plan.setsMicomKind << ", micomIndexPorts " << plan.micomIndexPorts
      << ", confirmationTextId " << plan.confirmationTextId << ", micomUpdate "
      << static_cast<int>(plan.micomUpdate) << ", logo " << static_cast<int>(plan.logo)
      << ", locksInput " << plan.locksInput << ", blocksPowerButton " << plan.blocksPowerButton
      << ", entersEne3930UpdateMode " << plan.entersEne3930UpdateMode << ", flashTool "
      << static_cast<int>(plan.flashTool) << ", reloadsSmscMicom " << plan.reloadsSmscMicom
      << ", checksAutoOn " << plan.checksAutoOn << ", successLine \"" << ToUtf8(plan.successLine)
      << "\"}";
}

namespace {

// Every value of each input, with one the lists do not name: an unnamed BIOS kind, enclosure type
// 10, a method number no header defines and a MICOM vendor beyond the list.
const std::vector<BiosVendor> kAllBiosVendors = {
    BIOS_VENDOR_NOT_DEFINED, BIOS_VENDOR_PHOENIX_LEGACY, BIOS_VENDOR_PHOENIX_EFI,
    BIOS_VENDOR_AMI_LEGACY,  BIOS_VENDOR_AMI_EFI,        BiosVendor{7}};
const std::vector<SystemType> kAllSystemTypes = {
    SYSTEM_TYPE_DT, SYSTEM_TYPE_PORTABLE, SYSTEM_TYPE_LAPTOP, SYSTEM_TYPE_AIO, SystemType{10}};
const std::vector<UpdateMethod> kAllMethods = {METHOD_CAPSULE, METHOD_DIRECT, METHOD_EMMC_FOTA,
                                               UpdateMethod{5}};
const std::vector<MicomVendor> kAllMicomVendors = {
    MICOM_VENDOR_SMSC, MICOM_VENDOR_ENE_KB9010,  MICOM_VENDOR_ENE_KB3930, MICOM_VENDOR_RENESAS,
    MICOM_NOT_USE,     MICOM_VENDOR_NOT_DEFINED, MicomVendor{9}};

const std::vector<BiosVendor> kOtherBiosKinds = {BIOS_VENDOR_NOT_DEFINED, BIOS_VENDOR_AMI_LEGACY,
                                                 BiosVendor{7}};
const std::vector<SystemType> kNotDesktop = {SYSTEM_TYPE_PORTABLE, SYSTEM_TYPE_LAPTOP,
                                             SYSTEM_TYPE_AIO, SystemType{10}};
const std::vector<SystemType> kNotebookOrAio = {SYSTEM_TYPE_PORTABLE, SYSTEM_TYPE_LAPTOP,
                                                SYSTEM_TYPE_AIO};
const std::vector<UpdateMethod> kStaged = {METHOD_CAPSULE, METHOD_EMMC_FOTA, UpdateMethod{5}};

constexpr std::u16string_view kAnyKindLine = u"RETURN_END_SUCCESS in AMI/Phoenix NP/AIO/DT BIOS";
constexpr std::u16string_view kDesktopLine = u"RETURN_END_SUCCESS in AMI/Phoenix DT BIOS";
constexpr std::u16string_view kNotebookLine = u"RETURN_END_SUCCESS in AMI/Phoenix NP/AIO BIOS";

// A row holds for the values it lists of each input (none listed: every value); the first row that
// holds for a machine gives its plan.
struct Row {
  const char* name;
  std::vector<BiosVendor> biosVendors;
  std::vector<SystemType> systemTypes;
  std::vector<UpdateMethod> methods;
  std::vector<MicomVendor> micomVendors;
  UpdatePlan plan;
};

template <typename Value>
bool Holds(const std::vector<Value>& listed, Value value) {
  if (listed.empty()) return true;
  for (const Value& entry : listed) {
    if (entry == value) return true;
  }
  return false;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Staged updates: the firmware flashes at the next start, nothing is prepared on the
      // controllers and the ending hands over at once.
      {"StagedAmiEfiNotebookWithKb9010",
       {BIOS_VENDOR_AMI_EFI},
       kNotDesktop,
       kStaged,
       {MICOM_VENDOR_ENE_KB9010},
       {.confirmationTextId = IDS_CONFIRM_OTHER,
        .micomUpdate = MicomUpdate::kOnAmdProcessor,
        .logo = VendorLogo::kAmi,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kAnyKindLine}},
      {"StagedAmiEfi",
       {BIOS_VENDOR_AMI_EFI},
       {},
       kStaged,
       {},
       {.confirmationTextId = IDS_CONFIRM_OTHER,
        .logo = VendorLogo::kAmi,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kAnyKindLine}},
      {"StagedPhoenixEfi",
       {BIOS_VENDOR_PHOENIX_EFI},
       {},
       kStaged,
       {},
       {.confirmationTextId = IDS_CONFIRM_OTHER,
        .logo = VendorLogo::kPhoenix,
        .flashTool = FlashTool::kPhoenixEfi,
        .successLine = kAnyKindLine}},
      {"StagedPhoenixLegacy",
       {BIOS_VENDOR_PHOENIX_LEGACY},
       {},
       kStaged,
       {},
       {.confirmationTextId = IDS_CONFIRM_OTHER,
        .logo = VendorLogo::kPhoenix,
        .flashTool = FlashTool::kQWinFlash,
        .successLine = kAnyKindLine}},
      {"StagedOtherBios",
       kOtherBiosKinds,
       {},
       kStaged,
       {},
       {.confirmationTextId = IDS_CONFIRM_OTHER, .successLine = kAnyKindLine}},

      // A desktop: no driver, so no controller step and no part number from memory.
      {"DirectDesktopAmiEfi",
       {BIOS_VENDOR_AMI_EFI},
       {SYSTEM_TYPE_DT},
       {METHOD_DIRECT},
       {},
       {.confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kAmi,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kDesktopLine}},
      {"DirectDesktopPhoenixEfi",
       {BIOS_VENDOR_PHOENIX_EFI},
       {SYSTEM_TYPE_DT},
       {METHOD_DIRECT},
       {},
       {.confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .flashTool = FlashTool::kPhoenixEfi,
        .successLine = kDesktopLine}},
      {"DirectDesktopPhoenixLegacy",
       {BIOS_VENDOR_PHOENIX_LEGACY},
       {SYSTEM_TYPE_DT},
       {METHOD_DIRECT},
       {},
       {.confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .flashTool = FlashTool::kQWinFlash,
        .successLine = kDesktopLine}},
      {"DirectDesktopOtherBios",
       kOtherBiosKinds,
       {SYSTEM_TYPE_DT},
       {METHOD_DIRECT},
       {},
       {.confirmationTextId = IDS_CONFIRM_DIRECT, .successLine = kDesktopLine}},

      // AMI EFI: the override is blocked, but input is not locked and the ending has no MICOM
      // steps.
      {"DirectAmiEfiNotebookWithKb9010",
       {BIOS_VENDOR_AMI_EFI},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {MICOM_VENDOR_ENE_KB9010},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .micomUpdate = MicomUpdate::kOnAmdProcessor,
        .logo = VendorLogo::kAmi,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kNotebookLine}},
      {"DirectAmiEfiNotebook",
       {BIOS_VENDOR_AMI_EFI},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kAmi,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kNotebookLine}},
      {"DirectAmiEfiUnnamedEnclosureWithKb9010",
       {BIOS_VENDOR_AMI_EFI},
       {SystemType{10}},
       {METHOD_DIRECT},
       {MICOM_VENDOR_ENE_KB9010},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .micomUpdate = MicomUpdate::kOnAmdProcessor,
        .logo = VendorLogo::kAmi,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kAnyKindLine}},
      {"DirectAmiEfiUnnamedEnclosure",
       {BIOS_VENDOR_AMI_EFI},
       {SystemType{10}},
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kAmi,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kAmiAfu,
        .successLine = kAnyKindLine}},

      // Phoenix EFI: everything, the ENE update mode with a KB3930, the MICOM update by core
      // version with a KB9010.
      {"DirectPhoenixEfiNotebookWithKb9010",
       {BIOS_VENDOR_PHOENIX_EFI},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {MICOM_VENDOR_ENE_KB9010},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .micomUpdate = MicomUpdate::kOnCoreAtMost21,
        .logo = VendorLogo::kPhoenix,
        .locksInput = true,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .reloadsSmscMicom = true,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectPhoenixEfiNotebookWithKb3930",
       {BIOS_VENDOR_PHOENIX_EFI},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {MICOM_VENDOR_ENE_KB3930},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .locksInput = true,
        .blocksPowerButton = true,
        .entersEne3930UpdateMode = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .reloadsSmscMicom = true,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectPhoenixEfiNotebookWithRenesas",
       {BIOS_VENDOR_PHOENIX_EFI},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {MICOM_VENDOR_RENESAS},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .locksInput = true,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectPhoenixEfiNotebook",
       {BIOS_VENDOR_PHOENIX_EFI},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .locksInput = true,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .reloadsSmscMicom = true,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectPhoenixEfiUnnamedEnclosureWithKb9010",
       {BIOS_VENDOR_PHOENIX_EFI},
       {SystemType{10}},
       {METHOD_DIRECT},
       {MICOM_VENDOR_ENE_KB9010},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .micomUpdate = MicomUpdate::kOnCoreAtMost21,
        .logo = VendorLogo::kPhoenix,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .successLine = kAnyKindLine}},
      {"DirectPhoenixEfiUnnamedEnclosureWithKb3930",
       {BIOS_VENDOR_PHOENIX_EFI},
       {SystemType{10}},
       {METHOD_DIRECT},
       {MICOM_VENDOR_ENE_KB3930},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .blocksPowerButton = true,
        .entersEne3930UpdateMode = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .successLine = kAnyKindLine}},
      {"DirectPhoenixEfiUnnamedEnclosure",
       {BIOS_VENDOR_PHOENIX_EFI},
       {SystemType{10}},
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .blocksPowerButton = true,
        .flashTool = FlashTool::kPhoenixEfi,
        .successLine = kAnyKindLine}},

      // Phoenix legacy: the controller only through the keyboard controller, the override left.
      {"DirectPhoenixLegacyNotebookWithRenesas",
       {BIOS_VENDOR_PHOENIX_LEGACY},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {MICOM_VENDOR_RENESAS},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .locksInput = true,
        .flashTool = FlashTool::kQWinFlash,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectPhoenixLegacyNotebook",
       {BIOS_VENDOR_PHOENIX_LEGACY},
       kNotebookOrAio,
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .locksInput = true,
        .flashTool = FlashTool::kQWinFlash,
        .reloadsSmscMicom = true,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectPhoenixLegacyUnnamedEnclosure",
       {BIOS_VENDOR_PHOENIX_LEGACY},
       {SystemType{10}},
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .logo = VendorLogo::kPhoenix,
        .flashTool = FlashTool::kQWinFlash,
        .successLine = kAnyKindLine}},

      // A BIOS kind without a flash tool is prepared like any other and fails at the flash.
      {"DirectOtherBiosNotebookWithRenesas",
       kOtherBiosKinds,
       kNotebookOrAio,
       {METHOD_DIRECT},
       {MICOM_VENDOR_RENESAS},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .locksInput = true,
        .blocksPowerButton = true,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectOtherBiosNotebook",
       kOtherBiosKinds,
       kNotebookOrAio,
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .locksInput = true,
        .blocksPowerButton = true,
        .reloadsSmscMicom = true,
        .checksAutoOn = true,
        .successLine = kNotebookLine}},
      {"DirectOtherBiosUnnamedEnclosure",
       kOtherBiosKinds,
       {SystemType{10}},
       {METHOD_DIRECT},
       {},
       {.partNumberFromMemory = true,
        .setsMicomKind = true,
        .micomIndexPorts = true,
        .confirmationTextId = IDS_CONFIRM_DIRECT,
        .blocksPowerButton = true,
        .successLine = kAnyKindLine}},
  };
  return rows;
}

std::string MachineName(BiosVendor biosVendor, SystemType systemType, UpdateMethod method,
                        MicomVendor micomVendor) {
  return "BIOS vendor " + std::to_string(static_cast<std::uint32_t>(biosVendor)) +
         ", system type " + std::to_string(static_cast<std::uint32_t>(systemType)) + ", method " +
         std::to_string(static_cast<std::uint32_t>(method)) + ", MICOM vendor " +
         std::to_string(static_cast<std::uint32_t>(micomVendor));
}

// Every combination of the four inputs finds its row, gets that row's plan, and every row is the
// first to hold for some machine: the table leaves nothing out and holds no row that never counts.
TEST(UpdatePlan, EveryMachineGetsThePlanOfItsRow) {
  std::vector<int> machinesOfRow(Rows().size(), 0);
  for (const BiosVendor biosVendor : kAllBiosVendors) {
    for (const SystemType systemType : kAllSystemTypes) {
      for (const UpdateMethod method : kAllMethods) {
        for (const MicomVendor micomVendor : kAllMicomVendors) {
          SCOPED_TRACE(MachineName(biosVendor, systemType, method, micomVendor));
          std::size_t index = 0;
          while (index < Rows().size()) {
            const Row& row = Rows()[index];
            if (Holds(row.biosVendors, biosVendor) && Holds(row.systemTypes, systemType) &&
                Holds(row.methods, method) && Holds(row.micomVendors, micomVendor)) {
              break;
            }
            ++index;
          }
          ASSERT_LT(index, Rows().size()) << "no row for this machine";
          ++machinesOfRow[index];
          const UpdatePlan plan = PlanFor(biosVendor, systemType, method, micomVendor);
          EXPECT_EQ(plan, Rows()[index].plan) << "row " << Rows()[index].name;
          // Identification opened the driver exactly where the plan reads through it.
          EXPECT_EQ(OpensIoDriver(method, systemType), plan.partNumberFromMemory);
        }
      }
    }
  }
  for (std::size_t index = 0; index < Rows().size(); ++index) {
    EXPECT_GT(machinesOfRow[index], 0) << "row " << Rows()[index].name << " is never reached";
  }
}

}  // namespace
}  // namespace tarvolin
