#include "flash/flash_command.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "case_name.h"
#include "support/text.h"

namespace tarvolin {
namespace {

// Stands for a core version that is not a number. Ordered comparisons with NaN are false, so the
// rows using it pin which side of the version check such a value falls on.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FlashLineCase {
  const char* name;
  BiosVendor biosVendor;
  SystemType systemType;
  std::uint32_t isWow64;
  UpdateMethod updateMethod;
  OptionBits optionBits;
  UpdateFlags flags;
  double coreVersion;
  const char16_t* extraFlashArgs;
  // Empty when the vendor has no flash tool. Otherwise the exact text, including the space that
  // stays at the end when there are no extra arguments.
  std::optional<std::u16string> expected;
};

// Take AmiDesktopForced: afuwinx64 for the 64-bit system, the image, the desktop switches without
// the laptop's /e, /x for the force option, /q /capsule for the method, then a space and the empty
// extra arguments. For Phoenix EFI, 2.0 and 2.1 give WinFlash while 2.2 and NaN give QFlash. The
// values 7 and 10 lie outside the named methods and enclosures and pin what happens then.
const FlashLineCase kFlashLineCases[] = {
    {"AmiLaptopCapsule64", BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_LAPTOP, 1, METHOD_CAPSULE, 0, 0, 0.0,
     u"", u"afuwinx64 P04XYZ.cap /p /b /n /e /r /q /capsule "},
    {"AmiDesktopForced", BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_DT, 1, METHOD_CAPSULE, OPTION_FORCE, 0,
     0.0, u"", u"afuwinx64 P04XYZ.cap /p /b /n /r /x /q /capsule "},
    {"AmiPortableDirect32", BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_PORTABLE, 0, METHOD_DIRECT, 0, 0, 0.0,
     u"", u"afuwin P04XYZ.cap /p /b /n /e /r "},
    {"AmiAllInOneOtherMethodActsDirect", BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_AIO, 0, UpdateMethod{7},
     0, 0, 0.0, u"", u"afuwin P04XYZ.cap /p /b /n /e /r "},
    {"AmiUnknownEnclosureHasNoSwitchSet", BIOS_VENDOR_AMI_EFI, SystemType{10}, 0, METHOD_CAPSULE, 0,
     0, 0.0, u"", u"afuwin P04XYZ.cap /q /capsule "},
    {"AmiEmmcReplacesLineAndDropsForce", BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_LAPTOP, 1,
     METHOD_EMMC_FOTA, OPTION_FORCE, FLAG_SILENT, 0.0, u"-v", u"afuemmc P04XYZ.cap /FOTA -v"},
    {"AmiExtraArgs", BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_DT, 0, METHOD_DIRECT, 0, 0, 0.0, u"/sp /me",
     u"afuwin P04XYZ.cap /p /b /n /r /sp /me"},
    {"PhoenixEfi22Quiet32", BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP, 0, METHOD_DIRECT, 0, 0,
     2.2, u"T", u"QFlash32 /n /s /sa /ips /exit /file P04XYZ.cap T"},
    {"PhoenixEfi22Silent64", BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP, 1, METHOD_DIRECT, 0,
     FLAG_SILENT, 2.2, u"", u"QFlash64 /p /n /s /sa /ips /exit /file P04XYZ.cap "},
    {"PhoenixEfi21Silent", BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP, 1, METHOD_DIRECT, 0,
     FLAG_SILENT, 2.1, u"", u"WinFlash P04XYZ.cap /remote2 /bbl /cvar /sa "},
    {"PhoenixEfi20Console", BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_DT, 0, METHOD_CAPSULE,
     OPTION_FORCE, 0, 2.0, u"T", u"WinFlash P04XYZ.cap /console /bbl /cvar /sa T"},
    {"PhoenixEfiNaNCountsAsNewer", BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP, 0, METHOD_DIRECT, 0,
     0, kNaN, u"", u"QFlash32 /n /s /sa /ips /exit /file P04XYZ.cap "},
    {"PhoenixLegacy", BIOS_VENDOR_PHOENIX_LEGACY, SYSTEM_TYPE_LAPTOP, 1, METHOD_DIRECT,
     OPTION_FORCE, FLAG_SILENT, 2.2, u"T", u"QWinFlash P04XYZ.cap /P /bbl T"},
    {"NotDefinedHasNoLauncher", BIOS_VENDOR_NOT_DEFINED, SYSTEM_TYPE_LAPTOP, 1, METHOD_DIRECT, 0, 0,
     2.1, u"T", std::nullopt},
    {"AmiLegacyHasNoLauncher", BIOS_VENDOR_AMI_LEGACY, SYSTEM_TYPE_LAPTOP, 1, METHOD_DIRECT, 0, 0,
     2.1, u"T", std::nullopt},
    {"UnknownVendorHasNoLauncher", BiosVendor{9}, SYSTEM_TYPE_LAPTOP, 1, METHOD_DIRECT, 0, 0, 2.1,
     u"T", std::nullopt},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const FlashLineCase& c, std::ostream* os) {
  *os << c.name;
}

class FlashCommandLine : public testing::TestWithParam<FlashLineCase> {};

// Only the fields that the row names are set; the rest of the structures keep their defaults.
TEST_P(FlashCommandLine, IsBuiltForTheBiosKind) {
  const FlashLineCase& c = GetParam();
  SystemInfo currentSystem;
  currentSystem.biosVendor = c.biosVendor;
  currentSystem.systemType = c.systemType;
  BiosFileInfo newBios;
  newBios.fileName.Assign(u"P04XYZ.cap");
  PackageOptions options;
  options.updateMethod = c.updateMethod;
  options.optionBits = c.optionBits;
  options.flags = c.flags;
  options.extraFlashArgs.Assign(c.extraFlashArgs);

  const auto line =
      BuildFlashCommandLine(currentSystem, newBios, c.coreVersion, options, c.isWow64);
  // Fatal, so that the comparison below never dereferences an empty expectation when a line was
  // built unexpectedly.
  ASSERT_EQ(line.has_value(), c.expected.has_value());
  if (line) {
    EXPECT_EQ(ToUtf8(*line), ToUtf8(*c.expected));
  }
}

// Row names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FlashCommandLine, testing::ValuesIn(kFlashLineCases),
                         CaseName<FlashLineCase>);

TEST(FlashCommandLineLength, IsNotCutWhenLongerThanTheLaunchAccepts) {
  SystemInfo currentSystem;
  currentSystem.biosVendor = BIOS_VENDOR_PHOENIX_LEGACY;
  BiosFileInfo newBios;
  newBios.fileName.Assign(std::u16string(250, u'F'));
  PackageOptions options;
  // The field holds 260 units including the closing zero, so 259 is the longest text it keeps
  // whole.
  options.extraFlashArgs.Assign(std::u16string(259, u'E'));

  const auto line = BuildFlashCommandLine(currentSystem, newBios, 0.0, options, 0);
  ASSERT_TRUE(line.has_value());
  // "QWinFlash " is 10 units, the image name 250, " /P /bbl" 8, the separating space 1 and the
  // extra arguments 259: 528 in all.
  EXPECT_EQ(line->size(), 10u + 250 + 8 + 1 + 259);
  // The end of the extra arguments is still there, so the length was not reached by padding or by
  // cutting the tail.
  EXPECT_EQ(line->substr(line->size() - 3), u"EEE");
}

// The updater takes no switches, and unlike the flash line this one has no trailing space.
TEST(MicomCommandLine, IsTheUpdaterAndTheImageOnly) {
  BiosFileInfo newBios;
  newBios.fileName.Assign(u"P04XYZ.cap");
  EXPECT_EQ(ToUtf8(BuildMicomCommandLine(newBios)), "MicoUpd_E P04XYZ.cap");
}

struct MicomDecisionCase {
  const char* name;
  SystemType systemType;
  MicomVendor micomVendor;
  BiosVendor biosVendor;
  std::uint32_t cpuIsAmd;
  UpdateMethod updateMethod;
  double coreVersion;
  bool runs;
};

// The rows that run take one of two routes, both needing the KB9010 controller and a system that
// is not a desktop. Phoenix EFI needs the direct method and a core version of 2.1 or lower; AMI
// EFI needs an AMD processor, with method and core version left free, as the capsule row with NaN
// shows. The other rows break one of these conditions, so a dropped condition turns a row red.
const MicomDecisionCase kMicomDecisionCases[] = {
    {"PhoenixEfiDirectCore21", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_PHOENIX_EFI,
     0, METHOD_DIRECT, 2.1, true},
    {"PhoenixEfiDirectCore20", SYSTEM_TYPE_AIO, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_PHOENIX_EFI, 1,
     METHOD_DIRECT, 2.0, true},
    {"PhoenixEfiDirectCore22", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_PHOENIX_EFI,
     0, METHOD_DIRECT, 2.2, false},
    {"PhoenixEfiDirectCoreNaN", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010,
     BIOS_VENDOR_PHOENIX_EFI, 0, METHOD_DIRECT, kNaN, false},
    {"PhoenixEfiCapsuleCore21", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010,
     BIOS_VENDOR_PHOENIX_EFI, 0, METHOD_CAPSULE, 2.1, false},
    {"PhoenixEfiOnDesktop", SYSTEM_TYPE_DT, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_PHOENIX_EFI, 0,
     METHOD_DIRECT, 2.1, false},
    {"PhoenixLegacyDirectCore21", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010,
     BIOS_VENDOR_PHOENIX_LEGACY, 0, METHOD_DIRECT, 2.1, false},
    {"AmiEfiAmdCapsule", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_AMI_EFI, 1,
     METHOD_CAPSULE, kNaN, true},
    {"AmiEfiAmdEmmc", SYSTEM_TYPE_PORTABLE, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_AMI_EFI, 1,
     METHOD_EMMC_FOTA, 2.2, true},
    {"AmiEfiIntelDirect", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_AMI_EFI, 0,
     METHOD_DIRECT, 2.1, false},
    {"AmiEfiAmdOnDesktop", SYSTEM_TYPE_DT, MICOM_VENDOR_ENE_KB9010, BIOS_VENDOR_AMI_EFI, 1,
     METHOD_CAPSULE, 2.1, false},
    {"AmiEfiAmdOtherController", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_ENE_KB3930, BIOS_VENDOR_AMI_EFI,
     1, METHOD_CAPSULE, 2.1, false},
    {"PhoenixEfiDirectSmsc", SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_SMSC, BIOS_VENDOR_PHOENIX_EFI, 0,
     METHOD_DIRECT, 2.1, false},
};

void PrintTo(const MicomDecisionCase& c, std::ostream* os) {
  *os << c.name;
}

class MicomDecision : public testing::TestWithParam<MicomDecisionCase> {};

// Method and core version are passed beside the system because they come from the package and the
// new image, not from the machine.
TEST_P(MicomDecision, FollowsMachineMethodAndCoreVersion) {
  const MicomDecisionCase& c = GetParam();
  SystemInfo system;
  system.systemType = c.systemType;
  system.micomVendor = c.micomVendor;
  system.biosVendor = c.biosVendor;
  system.cpuIsAmd = c.cpuIsAmd;
  EXPECT_EQ(MicomUpdateRuns(system, c.updateMethod, c.coreVersion), c.runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, MicomDecision, testing::ValuesIn(kMicomDecisionCases),
                         CaseName<MicomDecisionCase>);

}  // namespace
}  // namespace tarvolin
