// The machine policy that asks for trusted signatures, as whole runs of an unsigned package: only
// a value that is not there or a DWORD of 0 lets it run. A value of another type or size, or one
// that cannot be read, is logged and counts as set, so a mistyped policy never lets a package by.

#include <gtest/gtest.h>

#include <string>

#include "run_fixture.h"
#include "support/result_code.h"
#include "system/signature.h"

namespace tarvolin {
namespace {

using fixture::LogHas;

constexpr std::uint32_t kRegistryString = 1;  // REG_SZ
constexpr std::uint32_t kRegistryBinary = 3;  // REG_BINARY
constexpr std::uint32_t kRegistryQword = 11;  // REG_QWORD
constexpr std::uint32_t kMoreData = 234;      // ERROR_MORE_DATA

TEST(TrustPolicy, OnlyAMissingValueOrADwordOfZeroIsOff) {
  struct Case {
    const char* name;
    sys::TrustPolicyValue value;
    ResultCode code;
    std::string line;  // "" for none
  } const cases[] = {
      {"not there", {}, RETURN_END_SUCCESS, ""},
      {"a DWORD of 0", {0, sys::kRegistryDword, 4, 0}, RETURN_END_SUCCESS, ""},
      {"a DWORD of 1", {0, sys::kRegistryDword, 4, 1}, RETURN_FAIL_SIGNATURE, ""},
      {"the text \"0\"",
       {0, kRegistryString, 4, 0x30},
       RETURN_FAIL_SIGNATURE,
       "Policy RequireTrustedSignature is not a DWORD : type 1, 4 bytes"},
      {"a QWORD of 0",
       {kMoreData, kRegistryQword, 8, 0},
       RETURN_FAIL_SIGNATURE,
       "Policy RequireTrustedSignature is not a DWORD : type 11, 8 bytes"},
      {"two bytes of 0",
       {0, kRegistryBinary, 2, 0},
       RETURN_FAIL_SIGNATURE,
       "Policy RequireTrustedSignature is not a DWORD : type 3, 2 bytes"},
      {"a key that cannot be read",
       {5, 0, 0, 0},
       RETURN_FAIL_SIGNATURE,
       "Fail to read the policy RequireTrustedSignature : 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::RunFixture fixture(fixture::NotebookMachine());
    fixture.machine().trust.config.policy = c.value;
    const sim::RunReport report = fixture.Run(fixture::NotebookPackage());
    EXPECT_EQ(report.resultCode, c.code) << report.resultName;
    EXPECT_TRUE(LogHas(report, "Package is not signed"));
    if (!c.line.empty()) {
      EXPECT_TRUE(LogHas(report, c.line));
    }
    EXPECT_EQ(LogHas(report, "Fail to Verify Package Signature : 800B0100"),
              c.code == RETURN_FAIL_SIGNATURE);
  }
}

}  // namespace
}  // namespace tarvolin
