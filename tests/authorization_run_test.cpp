// Whole runs of a package that asks the BIOS to allow the flash, on notebooks whose BIOS publishes
// its call method, with and without a BIOS password.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "case_name.h"
#include "package/package_options.h"
#include "run_fixture.h"
#include "support/result_code.h"

namespace tarvolin::fixture {
namespace {

using nlohmann::json;

// The test also searches for Qz7#, the first half of this password, so a log that cuts the
// password short is caught too. Change the two together.
constexpr char kBiosPassword[] = "Qz7#pass";
// The folder must match startupDirectory in Machine: the cases that pass just auth.xml name no
// folder, and the package carries a decoy of the same name.
constexpr char16_t kAuthFile[] = u"C:\\Deploy\\auth.xml";

// The password goes in unescaped, so a test password must not hold characters that XML reserves,
// such as an ampersand.
std::string AuthXml(std::string_view password) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting>\n  <auth>\n    <passwordnow>" +
         std::string(password) + "</passwordnow>\n  </auth>\n</setting>\n";
}

json Machine(json qabi) {
  json machine = NotebookMachine();
  machine["windows"]["startupDirectory"] = "C:\\Deploy";
  machine["qabi"] = std::move(qabi);
  return machine;
}

PackagePlan PasswordPackage(UpdateMethod method = METHOD_DIRECT) {
  PackagePlan package = NotebookPackage();
  package.optionBits = OPTION_BIOS_PASSWORD;
  package.updateMethod = method;
  // A file of the same name in the work folder, which must never be the one read.
  package.members.push_back({"auth.xml", AuthXml("workdir!")});
  return package;
}

struct RunCase {
  const char* name;
  json qabi;
  std::optional<std::string> authFile;  // planted at C:\Deploy\auth.xml
  std::u16string tail;
  UpdateMethod method;
  ResultCode result;
  std::vector<std::string> logInOrder;
  // Whether the log shows an attempt to open the file. MissingFile expects true although nothing
  // is planted, because the failed open is logged.
  bool fileRead;
};

void PrintTo(const RunCase& test, std::ostream* os) {
  *os << test.name;
}

class AuthorizationRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(AuthorizationRun, EndsAsTheBiosAnswersAndNeverShowsThePassword) {
  const RunCase& test = GetParam();
  RunFixture fixture(Machine(test.qabi));
  if (test.authFile) fixture.machine().files.PlantFile(kAuthFile, *test.authFile);
  const sim::RunReport report = fixture.Run(PasswordPackage(test.method), test.tail);

  EXPECT_EQ(report.resultCode, test.result) << report.resultName;
  EXPECT_TRUE(LogInOrder(report, test.logInOrder));
  // Either prefix counts as a read: the XML Flag lines come from a file that opened, the
  // SHCreateStreamOnFile line from one that did not.
  const bool read = std::any_of(report.log.begin(), report.log.end(), [](const std::string& line) {
    return line.starts_with("XML Flag") || line.starts_with("SHCreateStreamOnFile");
  });
  EXPECT_EQ(read, test.fileRead);
  // A refused run must stop before the power check and start no process, so the flash tool has not
  // run.
  if (test.result != RETURN_END_SUCCESS) {
    EXPECT_FALSE(LogHas(report, "Success to Check System Power"));
    EXPECT_TRUE(report.json.at("processes").empty());
  }
  EXPECT_EQ(report.json.at("finalState").at("driverServiceInstalled"), false);

  // Neither the BIOS's password nor any password of a file shows in the log or the report.
  const std::string log =
      fixture.machine().files.ReadFile(fixture.WorkFolder() + u"DebugAppLog.txt").value_or("");
  // An absent log becomes an empty string, in which no secret can be found. Without this check the
  // searches below would pass for nothing.
  ASSERT_FALSE(log.empty());
  // The secrets hold no character that JSON escapes, so a plain search of the dumped text would
  // find them.
  const std::string reported = report.json.dump();
  for (const std::string_view secret :
       {std::string_view(kBiosPassword), std::string_view("Qz7#"), std::string_view("wrong-pw"),
        std::string_view("workdir!")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(reported.find(secret), std::string::npos) << secret;
  }
}

const json kWithPassword = {{"interface", "wmi"}, {"password", kBiosPassword}};
// The password is dealt with between the first two lines: the RightPasswordFromTheStartUpFolder
// case expects the XML Flag lines there.
const std::vector<std::string> kAllowed = {"Success to Check MICOM Chip Vendor",
                                           "Success to Check System Power",
                                           "Success to Update BIOS"};

// A BIOS without a password allows the flash without the file being opened, so the wrong-pw in it
// does no harm. A file that is planted but not named by /AUTH is not looked for. AbsolutePath also
// shows that a dash, a lower-case option name and a path in another letter case are accepted. The
// number in MissingFile is HRESULT 0x80070002, file not found, printed as a signed decimal. The
// last two cases fail before the file is read, because the BIOS call itself cannot be made.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthorizationRun,
    ::testing::Values(RunCase{"BiosWithoutPasswordAllowsAtOnce",
                              {{"interface", "wmi"}, {"password", nullptr}},
                              AuthXml("wrong-pw"),
                              u"/AUTH=auth.xml",
                              METHOD_DIRECT,
                              RETURN_END_SUCCESS,
                              kAllowed,
                              false},
                      RunCase{"RightPasswordFromTheStartUpFolder",
                              kWithPassword,
                              AuthXml(kBiosPassword),
                              u"/AUTH=auth.xml",
                              METHOD_DIRECT,
                              RETURN_END_SUCCESS,
                              {"Auth file path=AUTH.XML", "Success to Check MICOM Chip Vendor",
                               "XML Flag 1", "XML Flag 2", "XML Flag 3",
                               "Success to Check System Power", "Success to Update BIOS"},
                              true},
                      RunCase{"AbsolutePath", kWithPassword, AuthXml(kBiosPassword),
                              u"-auth=c:\\deploy\\auth.xml", METHOD_DIRECT, RETURN_END_SUCCESS,
                              kAllowed, true},
                      RunCase{"WrongPassword",
                              kWithPassword,
                              AuthXml("wrong-pw"),
                              u"/AUTH=auth.xml",
                              METHOD_DIRECT,
                              RETURN_FAIL_INVALID_OPTION,
                              {"XML Flag 3"},
                              true},
                      RunCase{"NoFileNamed",
                              kWithPassword,
                              AuthXml(kBiosPassword),
                              u"",
                              METHOD_DIRECT,
                              RETURN_FAIL_INVALID_OPTION,
                              {"Success to Check MICOM Chip Vendor"},
                              false},
                      RunCase{"MissingFile",
                              kWithPassword,
                              std::nullopt,
                              u"/AUTH=auth.xml",
                              METHOD_DIRECT,
                              RETURN_FAIL_INVALID_OPTION,
                              {"SHCreateStreamOnFile result : -2147024894"},
                              true},
                      RunCase{"NoCallInterface",
                              {{"interface", nullptr}, {"password", kBiosPassword}},
                              AuthXml(kBiosPassword),
                              u"/AUTH=auth.xml",
                              METHOD_DIRECT,
                              RETURN_FAIL_DEFAULT,
                              {"Success to Check MICOM Chip Vendor",
                               "Fail to call QABI 7C(GetBiosBufferAddress)"},
                              false},
                      RunCase{"NoIoDriverForTheBuffer",
                              kWithPassword,
                              AuthXml(kBiosPassword),
                              u"/AUTH=auth.xml",
                              METHOD_CAPSULE,
                              RETURN_FAIL_DEFAULT,
                              {"Success to Check MICOM Chip Vendor",
                               "Fail to access BIOS buffer without I/O driver"},
                              false}),
    CaseName<RunCase>);

struct SemaphoreCase {
  const char* name;
  json planted;  // the machine's "namedObjects" entry for "Qavi_Sema"
  ResultCode result;
  std::string logLine;  // empty: the run goes on
  bool waited;          // the run waited the whole bound for the semaphore
};

void PrintTo(const SemaphoreCase& test, std::ostream* os) {
  *os << test.name;
}

class SemaphoreRun : public ::testing::TestWithParam<SemaphoreCase> {};

// "Qavi_Sema" made before the run: only an elevated program's is used, and even that one is waited
// for 5 s at most. Without it no BIOS call is made and the run ends with 0x80000020.
TEST_P(SemaphoreRun, UsesOnlyTheSystemsSemaphoreAndWaitsForItWithABound) {
  const SemaphoreCase& test = GetParam();
  json machine = Machine({{"interface", "wmi"}, {"password", nullptr}});
  machine["namedObjects"] = json::array({test.planted});
  RunFixture fixture(machine);
  const sim::RunReport report = fixture.Run(PasswordPackage(), u"/UNATTENDED");
  EXPECT_EQ(report.resultCode, test.result) << report.resultName;
  const auto& events = fixture.machine().recorder.events;
  const bool called = std::any_of(events.begin(), events.end(), [](const std::string& event) {
    return event.starts_with("qabi.call");
  });
  if (test.logLine.empty()) {
    EXPECT_TRUE(called);
    EXPECT_TRUE(LogHas(report, "Success to Update BIOS"));
  } else {
    EXPECT_FALSE(called);
    EXPECT_TRUE(LogInOrder(report, {test.logLine, "Fail to call QABI 7C(GetBiosBufferAddress)"}));
    EXPECT_TRUE(report.json.at("processes").empty());
  }
  EXPECT_EQ(fixture.machine().clock.Slept() >= 5000, test.waited);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SemaphoreRun,
    ::testing::Values(
        SemaphoreCase{
            "UsersSquatWithCountZero",
            {{"name", "Qavi_Sema"}, {"kind", "semaphore"}, {"count", 0}, {"owner", "user"}},
            RETURN_FAIL_DEFAULT,
            "Qavi_Sema is not the system's",
            false},
        SemaphoreCase{
            "UsersFreeSemaphore",
            {{"name", "Qavi_Sema"}, {"kind", "semaphore"}, {"count", 1}, {"owner", "user"}},
            RETURN_FAIL_DEFAULT,
            "Qavi_Sema is not the system's",
            false},
        SemaphoreCase{"UsersSemaphoreThatRefusesEveryoneElse",
                      {{"name", "Qavi_Sema"},
                       {"kind", "semaphore"},
                       {"owner", "user"},
                       {"deniesOthers", true}},
                      RETURN_FAIL_DEFAULT,
                      "Fail to open Qavi_Sema : 5",
                      false},
        SemaphoreCase{"ElevatedProgramKeepsIt",
                      {{"name", "Qavi_Sema"},
                       {"kind", "semaphore"},
                       {"count", 0},
                       {"owner", "Administrators"}},
                      RETURN_FAIL_DEFAULT,
                      "Fail to wait Qavi_Sema : 258",
                      true},
        SemaphoreCase{"ElevatedProgramsFreeSemaphore",
                      {{"name", "Qavi_Sema"},
                       {"kind", "semaphore"},
                       {"count", 1},
                       {"owner", "Administrators"}},
                      RETURN_END_SUCCESS,
                      "",
                      false},
        SemaphoreCase{"SystemsFreeSemaphore",
                      {{"name", "Qavi_Sema"}, {"kind", "semaphore"}, {"owner", "SYSTEM"}},
                      RETURN_END_SUCCESS,
                      "",
                      false}),
    CaseName<SemaphoreCase>);

// The path is made full against the start-up folder when the command line is read; one on another
// machine, a device or through a link is refused there, before anything is extracted.
TEST(AuthorizationPath, FullFromTheStartUpFolderOrRefused) {
  struct Case {
    const char* name;
    std::u16string tail;
    std::string logged;  // "Auth file full path : " or "Fail to Check Auth file path : " and this
    bool refused;
  };
  const Case cases[] = {
      {"relative", u"/AUTH=auth.xml", "C:\\Deploy\\AUTH.XML", false},
      {"up and back", u"/AUTH=..\\deploy\\.\\auth.xml", "C:\\DEPLOY\\AUTH.XML", false},
      {"rooted", u"/AUTH=\\deploy\\auth.xml", "C:\\DEPLOY\\AUTH.XML", false},
      {"drive-relative", u"/AUTH=c:auth.xml", "C:\\Deploy\\AUTH.XML", false},
      {"forward slashes", u"/AUTH=c:/deploy/auth.xml", "C:\\DEPLOY\\AUTH.XML", false},
      {"UNC", u"/AUTH=\\\\server\\share\\auth.xml", "\\\\SERVER\\SHARE\\AUTH.XML", true},
      {"UNC with slashes", u"-auth=//server/share/auth.xml", "//SERVER/SHARE/AUTH.XML", true},
      {"device", u"/AUTH=\\\\.\\C:\\Deploy\\auth.xml", "\\\\.\\C:\\DEPLOY\\AUTH.XML", true},
      {"long device", u"/AUTH=\\\\?\\C:\\Deploy\\auth.xml", "\\\\?\\C:\\DEPLOY\\AUTH.XML", true},
      {"linked file", u"/AUTH=linked.xml", "C:\\Deploy\\LINKED.XML", true},
      {"linked folder", u"/AUTH=keys\\auth.xml", "C:\\Deploy\\KEYS\\AUTH.XML", true},
      {"too long when full", u"/AUTH=" + std::u16string(250, u'a'),
       "C:\\Deploy\\" + std::string(250, 'A'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture fixture(Machine(kWithPassword));
    sim::SimFileSystem& files = fixture.machine().files;
    files.PlantFile(kAuthFile, AuthXml(kBiosPassword));
    files.PlantDirectory(u"C:\\Other");
    files.PlantFile(u"C:\\Other\\auth.xml", AuthXml(kBiosPassword));
    files.PlantLink(u"C:\\Deploy\\linked.xml", u"C:\\Other\\auth.xml");
    files.PlantLink(u"C:\\Deploy\\keys", u"C:\\Other");
    const sim::RunReport report = fixture.Run(PasswordPackage(), c.tail + u" /UNATTENDED");

    EXPECT_EQ(report.resultCode, c.refused ? RETURN_FAIL_INVALID_OPTION : RETURN_END_SUCCESS)
        << report.resultName;
    EXPECT_TRUE(LogHas(
        report,
        (c.refused ? "Fail to Check Auth file path : " : "Auth file full path : ") + c.logged))
        << ::testing::PrintToString(report.log);
    EXPECT_EQ(LogHas(report, "Success to Extract Files & Get BIOS Option"), !c.refused);
  }
}

}  // namespace
}  // namespace tarvolin::fixture
