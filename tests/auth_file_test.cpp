#include "package/auth_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim_run.h"
#include "simulated/sim_xml.h"

namespace tarvolin {
namespace {

constexpr char16_t kPath[] = u"C:\\Deploy\\auth.xml";
// Matching starts only after a declaration: the NoDeclaration case plants the same elements as
// ThreeCharacters without this line and expects no flag and no password.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The encoding cases replace head, because the declaration has to be the first thing in the
// document and cannot simply be put in front of body.
std::string Document(std::string_view body, std::string_view head = kDeclaration) {
  return std::string(head) + std::string(body);
}

// Builds an expected password: at most as many bytes as BiosPassword holds, the rest zero.
// Comparing whole arrays therefore also checks that nothing is left behind the text, as with "ab",
// which must be followed by zeros only.
BiosPassword Bytes(std::string_view text) {
  BiosPassword bytes{};
  std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
  return bytes;
}

// The authorization file read with the run's parts.
std::optional<ResultCode> ReadIn(fixture::SimRun& run, std::u16string_view path,
                                 BiosPassword& password) {
  RunState& runState = run.runState;
  return ReadAuthFile(*runState.system.xml, *runState.system.facts, runState.log, path, password);
}

// Keeps the flag lines in log order, repeats included, so a comparison checks both sequence and
// count.
std::vector<std::string> FlagLines(const std::vector<std::string>& log) {
  std::vector<std::string> flags;
  for (const std::string& line : log) {
    if (line.starts_with("XML Flag")) flags.push_back(line);
  }
  return flags;
}

// The content is a std::string and not a C string because the UTF-16 case contains zero bytes. An
// empty password initializer means all bytes zero.
struct DocumentCase {
  const char* name;
  std::string content;
  BiosPassword password;
  int flags;  // how many "XML Flag" lines, in order
};

void PrintTo(const DocumentCase& test, std::ostream* os) {
  *os << test.name;
}

class AuthFileDocuments : public testing::TestWithParam<DocumentCase> {};

TEST_P(AuthFileDocuments, GiveThePasswordOnlyInDocumentOrder) {
  const DocumentCase& test = GetParam();
  fixture::SimRun run;
  run.machine.files.PlantFile(kPath, test.content);
  BiosPassword password;
  password.fill(0x55);
  const std::uint32_t externalBefore = sim::SimXmlDocuments::RefusedExternalLoads();

  EXPECT_EQ(ReadIn(run, kPath, password), std::nullopt);
  EXPECT_EQ(password, test.password);
  const std::vector<std::string> all = {"XML Flag 1", "XML Flag 2", "XML Flag 3"};
  std::vector<std::string> expected(all.begin(), all.begin() + std::min(test.flags, 3));
  if (test.flags > 3) expected.push_back("XML Flag 3");
  EXPECT_EQ(FlagLines(run.LogLines()), expected);
  // Nothing but the named file is read: no outside resource asked for, no other file opened.
  EXPECT_EQ(sim::SimXmlDocuments::RefusedExternalLoads(), externalBefore);
  EXPECT_EQ(run.CountEvents("xml.open"), 1u);
  EXPECT_EQ(run.machine.files.OpenHandles(kPath), 0u);
  // No byte of the password reaches the log.
  std::string log;
  for (const std::string& line : run.LogLines()) log += line + "\n";
  EXPECT_EQ(log.find("S3"), std::string::npos);
  EXPECT_EQ(log.find("#t"), std::string::npos);
}

// Planted bare by NoDeclaration and wrapped in Document elsewhere.
const std::string kNested = "<setting><auth><passwordnow>abc</passwordnow></auth></setting>";

// Document order counts, not nesting: a password after a closed auth is accepted, one before auth
// is not. Where reading fails, what was found before the failure stands, so "kept" survives broken
// markup behind it, while a failure before the password leaves zeros.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthFileDocuments,
    testing::Values(
        DocumentCase{"ParameterEntityIsRefused",
                     Document("<!DOCTYPE setting [<!ENTITY % p SYSTEM \"file:///etc/hostname\">"
                              "%p;]><setting><auth><passwordnow>S3cr#t</passwordnow></auth>"
                              "</setting>"),
                     {},
                     0},
        DocumentCase{"BillionLaughsAreRefused",
                     [] {
                       // Each level refers ten times to the one below, so l9 would expand to 10^9
                       // copies of "lol", three billion characters. The expected count of 0 shows
                       // that reading stops at the document type, before setting is reached.
                       std::string dtd = "<!DOCTYPE setting [<!ENTITY l0 \"lol\">";
                       for (int level = 1; level <= 9; ++level) {
                         dtd += "<!ENTITY l" + std::to_string(level) + " \"";
                         for (int i = 0; i < 10; ++i) dtd += "&l" + std::to_string(level - 1) + ";";
                         dtd += "\">";
                       }
                       return Document(dtd +
                                       "]><setting><auth><passwordnow>&l9;</passwordnow>"
                                       "</auth></setting>");
                     }(),
                     {},
                     0},
        DocumentCase{"TenThousandLevelsDeep",
                     [] {
                       // Both flags are expected but no password: setting and auth are matched,
                       // then reading ends within the nested elements before passwordnow is
                       // reached.
                       std::string deep;
                       for (int i = 0; i < 10000; ++i) deep += "<a>";
                       deep += "<passwordnow>S3cr#t</passwordnow>";
                       for (int i = 0; i < 10000; ++i) deep += "</a>";
                       return Document("<setting><auth>" + deep + "</auth></setting>");
                     }(),
                     {},
                     2},
        DocumentCase{"HugeTextBeforeThePassword",
                     Document("<setting><auth><other>" + std::string(1 << 20, 'x') +
                              "</other><passwordnow>S3cr#t</passwordnow></auth></setting>"),
                     Bytes("S3cr#t"), 3},
        DocumentCase{"HugePassword",
                     Document("<setting><auth><passwordnow>S3cr#t" + std::string(1 << 20, 'y') +
                              "</passwordnow></auth></setting>"),
                     Bytes("S3cr#tyy"), 3},
        DocumentCase{"BytesThatAreNoUtf8",
                     Document("<setting><auth><passwordnow>S3\xFF\xFEt</passwordnow></auth>"
                              "</setting>"),
                     {},
                     2},
        DocumentCase{"AnUnknownEncoding",
                     Document("<setting><auth><passwordnow>S3cr#t</passwordnow></auth></setting>",
                              "<?xml version=\"1.0\" encoding=\"X-NO-SUCH\"?>"),
                     {},
                     0},
        DocumentCase{"Utf16DeclaredWithoutItsBytes",
                     Document("<setting><auth><passwordnow>S3cr#t</passwordnow></auth></setting>",
                              "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"),
                     {},
                     0},
        DocumentCase{"ThreeCharacters", Document(kNested), Bytes("abc"), 3},
        DocumentCase{"TwelveCharactersGiveTheFirstEight",
                     Document("<setting><auth><passwordnow>Abcdefgh1234</passwordnow></auth>"
                              "</setting>"),
                     Bytes("Abcdefgh"), 3},
        DocumentCase{"NoDeclaration", kNested, {}, 0},
        DocumentCase{"SettingInAnotherCase",
                     Document("<Setting><auth><passwordnow>abc</passwordnow></auth></Setting>"),
                     {},
                     0},
        DocumentCase{"PasswordBeforeAuth",
                     Document("<setting><passwordnow>abc</passwordnow><auth/></setting>"),
                     {},
                     2},
        DocumentCase{"PasswordAfterAuthOutsideIt",
                     Document("<setting><auth/><other/><passwordnow>xyz</passwordnow></setting>"),
                     Bytes("xyz"), 3},
        DocumentCase{"NamespacePrefixAndNestingDoNotMatter",
                     Document("<q:setting xmlns:q=\"urn:q\"><a><q:auth><b><q:passwordnow>pw1"
                              "</q:passwordnow></b></q:auth></a></q:setting>"),
                     Bytes("pw1"), 3},
        DocumentCase{"ALaterPasswordReplacesAnEarlierLongerOne",
                     Document("<setting><auth><passwordnow>longpass</passwordnow>"
                              "<passwordnow>ab</passwordnow></auth></setting>"),
                     Bytes("ab"), 4},
        DocumentCase{"TextAfterAnEndTagDoesNotMatch",
                     Document("<setting><auth><passwordnow>ab</passwordnow>after<b>in</b></auth>"
                              "</setting>"),
                     Bytes("ab"), 3},
        DocumentCase{"EmptyPassword",
                     Document("<setting><auth><passwordnow></passwordnow></auth></setting>"),
                     {},
                     2},
        DocumentCase{"MalformedAfterThePasswordKeepsIt",
                     Document("<setting><auth><passwordnow>kept</passwordnow><broken</auth>"),
                     Bytes("kept"), 3},
        DocumentCase{"MalformedBeforeThePassword",
                     Document("<setting><auth><<passwordnow>abc</passwordnow></auth></setting>"),
                     {},
                     2},
        DocumentCase{"InternalEntityIsRefused",
                     Document("<!DOCTYPE setting [<!ENTITY pw \"fromdtd\">]>"
                              "<setting><auth><passwordnow>&pw;</passwordnow></auth></setting>"),
                     {},
                     0},
        DocumentCase{"ExternalDocumentTypeAndEntityAreRefused",
                     Document("<!DOCTYPE setting SYSTEM \"C:\\\\Deploy\\\\other.dtd\" ["
                              "<!ENTITY pw SYSTEM \"file:///etc/hostname\">]>"
                              "<setting><auth><passwordnow>&pw;</passwordnow></auth></setting>"),
                     {},
                     0},
        DocumentCase{"Utf16WithByteOrderMark",
                     [] {
                       const std::string text =
                           "<?xml version=\"1.0\" encoding=\"UTF-16\"?><setting><auth>"
                           "<passwordnow>w16</passwordnow></auth></setting>";
                       // The bytes FF FE are the little-endian byte order mark, so each ASCII
                       // character below is followed by its zero high byte.
                       std::string bytes = "\xFF\xFE";
                       for (char c : text) bytes += {c, '\0'};
                       return bytes;
                     }(),
                     Bytes("w16"), 3}),
    CaseName<DocumentCase>);

// The password goes into the file as UTF-8 and is expected back as bytes of codePage.
struct CodePageCase {
  const char* name;
  std::uint32_t codePage;
  std::string utf8Password;
  std::string ansiBytes;
};

void PrintTo(const CodePageCase& test, std::ostream* os) {
  *os << test.name;
}

class AuthFileCodePages : public testing::TestWithParam<CodePageCase> {};

TEST_P(AuthFileCodePages, ConvertToTheAnsiCodePageWholeCharactersOnly) {
  const CodePageCase& test = GetParam();
  sim::SimMachineConfig config;
  config.facts.ansiCodePage = test.codePage;
  fixture::SimRun run(config);
  run.machine.files.PlantFile(kPath, Document("<setting><auth><passwordnow>" + test.utf8Password +
                                              "</passwordnow></auth></setting>"));
  BiosPassword password{};
  ASSERT_EQ(ReadIn(run, kPath, password), std::nullopt);
  EXPECT_EQ(password, Bytes(test.ansiBytes));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthFileCodePages,
    testing::Values(
        // The euro sign is 80h in Windows-1252; a-macron has no form and no best fit is taken.
        CodePageCase{"Windows1252", 1252, "\xE2\x82\xAC\xC3\xA9\xC4\x81x", "\x80\xE9?x"},
        CodePageCase{"CharacterOutsideTheBasicPlaneIsOneQuestionMark", 1252,
                     "a\xF0\x9F\x94\x91"
                     "b",
                     "a?b"},
        // Shift JIS: katakana take two bytes; the fourth would end at byte 9, so it is left out.
        CodePageCase{"DoubleByteCutAtTheLastWholeCharacter", 932,
                     "abc\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF", "abc\x83\x70\x83\x58"},
        CodePageCase{"DoubleByteFillingAllEightBytes", 932,
                     "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89",
                     "\x83\x70\x83\x58\x83\x8F\x81\x5B"}),
    CaseName<CodePageCase>);

TEST(AuthFile, FailuresEndWithTheirCodeAndNameTheCall) {
  {
    fixture::SimRun run;
    // With the directory present only the file is missing, which keeps the expected error at file
    // not found and not path not found.
    run.machine.files.PlantDirectory(u"C:\\Deploy");
    BiosPassword password;
    password.fill(0x55);
    EXPECT_EQ(ReadIn(run, u"C:\\Deploy\\missing.xml", password), RETURN_FAIL_INVALID_OPTION);
    // The buffer is cleared on failure too, so a caller never sees its old contents.
    EXPECT_EQ(password, BiosPassword{});
    // The status is logged as a signed decimal: -2147024894 is 0x80070002, the HRESULT for file
    // not found.
    EXPECT_EQ(run.LogLines().back(), "SHCreateStreamOnFile result : -2147024894");
    EXPECT_EQ(ReadIn(run, u"", password), RETURN_FAIL_INVALID_OPTION);
  }
  {
    fixture::SimRun run;
    run.machine.files.PlantFile(kPath, Document(kNested));
    // The file can still be opened, so the failure comes at the second step, when the stream
    // already exists.
    run.machine.xml.SetReaderMissing(true);
    BiosPassword password{};
    EXPECT_EQ(ReadIn(run, kPath, password), RETURN_FAIL_DEFAULT);
    // This is 0x8007007E, the HRESULT for a module that could not be found.
    EXPECT_EQ(run.LogLines().back(), "CreateXmlReader fail result : -2147024770");
    // The stream opened before the reader failed must be closed again on this path.
    EXPECT_EQ(run.machine.files.OpenHandles(kPath), 0u);
  }
}

TEST(AuthFile, ARelativePathIsReadFromTheCurrentDirectory) {
  fixture::SimRun run;
  run.machine.files.PlantFile(kPath, Document(kNested));
  run.machine.files.PlantFile(
      u"C:\\auth.xml", Document("<setting><auth><passwordnow>root</passwordnow></auth></setting>"));
  ASSERT_TRUE(run.machine.files.SetCurrentDirectory(u"C:\\Deploy"));
  BiosPassword password{};
  EXPECT_EQ(ReadIn(run, u"AUTH.XML", password), std::nullopt);
  EXPECT_EQ(password, Bytes("abc"));
}

}  // namespace
}  // namespace tarvolin
