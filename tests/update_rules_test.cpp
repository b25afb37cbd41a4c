#include <gtest/gtest.h>

#include <string>

#include "app/report_result.h"
#include "app/update_run.h"
#include "package/package_options.h"
#include "platform/system_info.h"
#include "support/text.h"

namespace tarvolin {
namespace {

// The version table passes a marker kind for the image alone; the system's value keeps the
// default, so the image's marker picks the rule.
SystemInfo Described(std::u16string_view version, std::u16string_view partNumber,
                     std::uint32_t markerKind = MARKER_QVLFID) {
  SystemInfo info{};
  info.biosVersion.Assign(version);
  info.partNumber.Assign(partNumber);
  info.markerKind = markerKind;
  return info;
}

struct VersionCase {
  const char* name;
  std::u16string_view systemVersion, systemPart;
  std::u16string_view newVersion, newPart;
  std::uint32_t markerKind;
  std::optional<ResultCode> expected;
};

TEST(VersionAndModelCheck, BothRulesWithTheirOutcomes) {
  const VersionCase cases[] = {
      // Production rule: the model at 3..5, the date at 1..2, part numbers ignored.
      {"production newer goes on", u"P09ABC.123", u"AAA", u"P10ABC", u"ZZZ", MARKER_QVLWUP,
       std::nullopt},
      {"production same version", u"P10ABC", u"", u"P10ABC", u"", MARKER_QVLWUP,
       RETURN_FAIL_BIOS_DATE},
      {"production older image", u"P11ABC", u"", u"P10ABC", u"", MARKER_QVLWUP,
       RETURN_FAIL_BIOS_DATE},
      {"production other model", u"P09ABC", u"", u"P10ABD", u"", MARKER_QVLWUP, RETURN_FAIL_MODEL},
      {"production system not P even when newer", u"Q09ABC", u"", u"P10ABC", u"", MARKER_QVLWUP,
       RETURN_FAIL_NOT_PRODUCTION},
      {"production image not P", u"P09ABC", u"", u"X10ABC", u"", MARKER_QVLWUP,
       RETURN_FAIL_NOT_PRODUCTION},
      {"production empty system version", u"", u"", u"P10ABC", u"", MARKER_QVLWUP,
       RETURN_FAIL_NOT_PRODUCTION},
      // General rule: part number (3), model at 2..3, then the first four characters.
      {"general newer goes on", u"07HX.0100", u"Q7M", u"08HX", u"Q7M21A", MARKER_QVLFID,
       std::nullopt},
      {"general same version", u"08HX", u"Q7M", u"08HX", u"Q7M", MARKER_FID, RETURN_FAIL_BIOS_DATE},
      {"general older image", u"09HX", u"Q7M", u"08HX", u"Q7M", MARKER_DEVEL,
       RETURN_FAIL_BIOS_DATE},
      {"general: nothing past the fourth character counts", u"08HXA", u"Q7M", u"08HXB", u"Q7M",
       MARKER_FID, RETURN_FAIL_BIOS_DATE},
      {"general other part number", u"07HX", u"Q7M", u"08HX", u"Q7N", MARKER_FID4,
       RETURN_FAIL_MODEL},
      {"general empty part number refused", u"07HX", u"", u"08HX", u"Q7M", MARKER_QVLFID,
       RETURN_FAIL_MODEL},
      {"general other model letters", u"07HX", u"Q7M", u"08HY", u"Q7M", MARKER_QVLFID,
       RETURN_FAIL_MODEL},
      {"unknown marker kind checks nothing", u"09HX", u"AAA", u"01ZZ", u"BBB", 7, std::nullopt},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CheckVersionAndModel(Described(c.systemVersion, c.systemPart),
                                   Described(c.newVersion, c.newPart, c.markerKind)),
              c.expected);
  }
}

TEST(VersionAndModelCheck, CurrentVersionIsCutAtTheFirstDot) {
  EXPECT_EQ(CurrentVersionText(Described(u"P09ABC.123", u"")), u": P09ABC");
  EXPECT_EQ(CurrentVersionText(Described(u"P04XYZ", u"")), u": P04XYZ");
  // A version that starts with a dot leaves the bare prefix.
  EXPECT_EQ(CurrentVersionText(Described(u".1", u"")), u": ");
}

TEST(EndAction, ByOutcomeSystemKindAndMethod) {
  struct Case {
    ResultCode code;
    SystemType systemType;
    UpdateMethod method;
    EndAction expected;
  } const cases[] = {
      {RETURN_END_SUCCESS, SYSTEM_TYPE_DT, METHOD_DIRECT, EndAction::kReboot},
      {RETURN_END_SUCCESS, SYSTEM_TYPE_PORTABLE, METHOD_DIRECT, EndAction::kPowerOff},
      {RETURN_END_SUCCESS, SYSTEM_TYPE_LAPTOP, METHOD_DIRECT, EndAction::kPowerOff},
      {RETURN_END_SUCCESS, SYSTEM_TYPE_AIO, METHOD_DIRECT, EndAction::kPowerOff},
      {RETURN_END_SUCCESS, SystemType{10}, METHOD_DIRECT, EndAction::kNone},
      {RETURN_END_SUCCESS, SYSTEM_TYPE_LAPTOP, METHOD_CAPSULE, EndAction::kReboot},
      {RETURN_END_SUCCESS, SystemType{10}, METHOD_EMMC_FOTA, EndAction::kReboot},
      {RETURN_END_SUCCESS, SYSTEM_TYPE_DT, UpdateMethod{7}, EndAction::kReboot},
      {RETURN_FAIL_AUTO_ON, SYSTEM_TYPE_LAPTOP, METHOD_DIRECT, EndAction::kPowerOff},
      {RETURN_END_NOREBOOT, SYSTEM_TYPE_LAPTOP, METHOD_DIRECT, EndAction::kNone},
      {RETURN_END_NOREBOOT, SYSTEM_TYPE_LAPTOP, METHOD_CAPSULE, EndAction::kNone},
      {RETURN_FAIL_USER_CANCEL, SYSTEM_TYPE_DT, METHOD_DIRECT, EndAction::kNone},
      {RETURN_FAIL_DEFAULT, SYSTEM_TYPE_LAPTOP, METHOD_CAPSULE, EndAction::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << ToNumber(c.code) << " type " << std::dec
                                    << ToNumber(c.systemType) << " method " << ToNumber(c.method));
    EXPECT_EQ(EndActionFor(c.code, c.systemType, c.method), c.expected);
  }
}

}  // namespace
}  // namespace tarvolin
