// The check of the program's own signature: the PE layout it reads, how trust results count, and
// whole runs of signed, unsigned and damaged packages on the simulated machine, with lpck verify
// judging each file the same way.

#include "package/signature.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "forwarding_files.h"
#include "lpck_tool.h"
#include "run_fixture.h"
#include "signing.h"
#include "support/byte_reader.h"

namespace tarvolin {
namespace {

using fixture::LogHas;
using fixture::LogInOrder;

// The span points into the string's own storage, so it goes stale once the string is resized or
// replaced; the tests call this again after such a step.
std::span<std::uint8_t> Bytes(std::string& text) {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

// The PE signature lies at 0x40, followed by 4 signature bytes and the 20-byte file header: 0x40 +
// 4 + 20 = 0x58.
constexpr std::size_t kOptionalHeader = 0x58;  // in the tiny image

TEST(SignedLayout, IsReadOnlyFromWholePeHeadersWithACertificateTable) {
  std::string signedPe = testing::TinyPe();
  ByteWriter signedWriter(Bytes(signedPe));
  // The certificate table is directory entry 4, at 8 bytes an entry 32 bytes into the directories,
  // which start 96 bytes into a 32-bit optional header. The entry is thus at 0x58 + 96 + 32 =
  // 0xD8, its offset first and its size 4 bytes later.
  signedWriter.U32(kOptionalHeader + 96 + 32, 0x400);
  signedWriter.U32(kOptionalHeader + 96 + 36, 0x588);
  ASSERT_TRUE(signedWriter.ok());
  // The image is only 0x400 bytes long, so the table named here starts right at its end. The
  // layout is still returned: it comes from the headers alone and does not require the table to be
  // present.
  const auto layout = ReadSignedLayout(Bytes(signedPe));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->checksumOffset, kOptionalHeader + 64);
  EXPECT_EQ(layout->certEntryOffset, kOptionalHeader + 96 + 32);
  EXPECT_EQ(layout->certTableOffset, 0x400u);
  EXPECT_EQ(layout->certTableSize, 0x588u);

  // A 64-bit image has its directories 16 bytes further on.
  std::string plus = testing::TinyPe();
  ByteWriter plusWriter(Bytes(plus));
  // The 64-bit optional header takes 112 bytes before the directories, plus 16 entries of 8 bytes:
  // 240, or 0xF0. The magic 0x20B selects this form, and the directory count moves from offset 92
  // to 108.
  plusWriter.U16(0x54, 0xF0);
  plusWriter.U16(kOptionalHeader, 0x20B);
  plusWriter.U32(kOptionalHeader + 108, 16);
  plusWriter.U32(kOptionalHeader + 112 + 32, 0x400);
  plusWriter.U32(kOptionalHeader + 112 + 36, 0x10);
  ASSERT_TRUE(plusWriter.ok());
  const auto plusLayout = ReadSignedLayout(Bytes(plus));
  ASSERT_TRUE(plusLayout);
  EXPECT_EQ(plusLayout->certEntryOffset, kOptionalHeader + 112 + 32);

  // One way to spoil the signed image: a u32 overwritten, the tail cut off, or both left alone.
  struct Case {
    const char* name;
    std::size_t offset;  // of a u32 to change; SIZE_MAX: none
    std::uint32_t value;
    std::size_t keep;  // bytes of the head kept
  };
  // Each value misses by little where it can. Four directories end at index 3, just before the
  // certificate entry. 0x00010080 puts 0x80 in the 16-bit header size, and 128 = 96 + 32 ends
  // right where the entry begins; its upper half lands in the characteristics. The last case keeps
  // the entry's offset but loses its size.
  const Case notSigned[] = {
      {"no certificate table", SIZE_MAX, 0, SIZE_MAX},
      {"stub of the dry run: no PE header", 0x3C, 0, SIZE_MAX},
      {"not MZ", 0, 0x00905A4E, SIZE_MAX},
      {"PE signature missing", 0x40, 0x00004551, SIZE_MAX},
      {"headers beyond the end", 0x3C, 0x7FFFFFF0, SIZE_MAX},
      {"unknown optional header", kOptionalHeader, 0x0107, SIZE_MAX},
      {"only four directories", kOptionalHeader + 92, 4, SIZE_MAX},
      {"optional header too small for the entry", 0x54, 0x00010080, SIZE_MAX},
      {"head cut inside the entry", SIZE_MAX, 0, kOptionalHeader + 96 + 36},
  };
  for (const Case& c : notSigned) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that a rejection is due to that case's change alone.
    std::string image = signedPe;
    if (c.offset != SIZE_MAX) {
      ASSERT_TRUE(PutU32(Bytes(image), c.offset, c.value));
    }
    if (std::string(c.name) == "no certificate table") image = testing::TinyPe();
    // The minimum keeps SIZE_MAX from growing the image: it means the whole length.
    image.resize(std::min(image.size(), c.keep));
    EXPECT_FALSE(ReadSignedLayout(Bytes(image)));
  }
}

// The three states steer the run differently: an untrusted signature stops it only under the
// policy, a damaged one stops it in either case. Zero is the only status here that counts as
// valid, and the last two rows show that codes outside the untrusted group fall to damaged.
TEST(SignedLayout, TrustResultsCountAsValidUntrustedOrDamaged) {
  const std::pair<std::uint32_t, SignatureState> cases[] = {
      {0, SignatureState::kValid},
      {sys::trust::kUntrustedRoot, SignatureState::kUntrusted},
      {sys::trust::kChaining, SignatureState::kUntrusted},
      {sys::trust::kExpired, SignatureState::kUntrusted},
      {sys::trust::kExplicitDistrust, SignatureState::kUntrusted},
      {sys::trust::kSubjectNotTrusted, SignatureState::kUntrusted},
      {sys::trust::kRevocationOffline, SignatureState::kUntrusted},
      {sys::trust::kCryptRevoked, SignatureState::kUntrusted},
      {sys::trust::kNoSignature, SignatureState::kDamaged},  // with a certificate table
      {sys::trust::kBadDigest, SignatureState::kDamaged},
      {sys::trust::kInsufficientBuffer, SignatureState::kDamaged},
      {sys::trust::kBadEncoding, SignatureState::kDamaged},
      {sys::trust::kBadSignature, SignatureState::kDamaged},
      {0x800B0003, SignatureState::kDamaged},  // TRUST_E_SUBJECT_FORM_UNKNOWN
      {0x800B0200, SignatureState::kDamaged},
  };
  for (const auto& [status, state] : cases) {
    EXPECT_EQ(ClassifyTrustStatus(status), state) << std::hex << status;
  }
}

constexpr const char* kTeam = "Quorvel BIOS Team";
constexpr const char* kStranger = "Someone Else";
constexpr const char* kExtracted = "Success to Extract Files & Get BIOS Option";

// What is changed after signing. Member and program changes break the digest, a changed signature
// value leaves the digest right but the signature wrong, and truncation cuts into the certificate
// table at the file's end.
enum class Damage { kNone, kMember, kProgram, kSignatureValue, kTruncated };

// The machine's file system, noting every file the program creates or replaces.
class CreatedFiles : public fixture::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    // Noted before the call is passed on, so an attempt that fails counts too. Opens with other
    // dispositions are not noted.
    if (request.disposition == sys::Disposition::kCreateAlways ||
        request.disposition == sys::Disposition::kCreateNew) {
      created.emplace_back(path);
    }
    return ForwardingFileSystem::OpenFile(path, request, error);
  }
  std::vector<std::u16string> created;
};

// The outcome of one run and of lpck verify on the same bytes. The two can differ: the tool
// reports an intact file by an untrusted signer as signed, while the run may refuse it under the
// policy.
struct RunCase {
  const char* name;
  const char* signer;  // nullptr: not signed
  Damage damage;
  bool policy;
  ResultCode result;
  std::vector<std::string> lines;  // what the check logs, in order
  const char* verifyCode;  // what lpck verify shows: the code, or nullptr for intact and signed
};

// BuildPackage adds .gz to the name of each member, so creating such a path shows that extraction
// has begun.
bool IsMember(const std::u16string& path) {
  return path.ends_with(u".gz");
}

class SignedRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(SignedRuns, CheckBeforeAnythingIsExtracted) {
  const RunCase& c = GetParam();
  nlohmann::json machineJson = fixture::NotebookMachine();
  machineJson["trustedSigners"] = {kTeam};
  if (c.policy) machineJson["policy"] = {{"requireTrustedSignature", true}};
  fixture::RunFixture run(machineJson);
  // The wrapper must outlive the run. It is put into the system before UseSystem, which stores a
  // copy; a later change to the local system would not reach the run.
  CreatedFiles files(run.machine().files);
  sys::System system = run.machine().System();
  system.files = files;
  run.UseSystem(system);

  const std::string program = testing::TinyPe();
  std::string file =
      testing::BehindProgram(program, fixture::BuildPackage(fixture::NotebookPackage()));
  // Signing comes after the package is joined to the program, so the digest covers both, and
  // before the damage, which would otherwise be signed along with the rest.
  if (c.signer != nullptr) file = testing::Signers::Get().Sign(file, c.signer);
  switch (c.damage) {
    case Damage::kNone:
      break;
    case Damage::kMember:  // inside the first member's compressed data
      // The package starts where the program ends. Flipping one bit leaves all sizes and offsets
      // as they were, so only the digest can tell.
      file[program.size() + lpck::kHeaderSize + lpck::kMemberEntrySize + 20] ^= 0x01;
      break;
    case Damage::kProgram:
      file[testing::kTinyPeCode] ^= 0x01;
      break;
    case Damage::kSignatureValue: {  // near the end of the signer's signature value
      ByteReader reader(Bytes(file));
      // The certificate entry holds a file offset, not a virtual address as other directories do.
      // The first u32 at that offset is the length of the certificate record, header included.
      // Going back 10 bytes from its end steps over any padding to an 8-byte boundary.
      const std::uint32_t table = reader.U32(kOptionalHeader + 96 + 32);
      const std::uint32_t length = reader.U32(table);
      ASSERT_TRUE(reader.ok());
      file[table + length - 10] ^= 0x01;
      break;
    }
    case Damage::kTruncated:
      // The directory entry still states the full table size, so the table now runs past the end
      // of the file.
      file.resize(file.size() - 100);
      break;
  }

  const sim::RunReport report = run.RunProgramFile(file);
  EXPECT_EQ(report.resultCode, c.result) << report.json.dump(1);
  // The command line entry anchors the check's own lines in the log.
  std::vector<std::string> expected = {"Command line parameter : 00000000"};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  if (c.result == RETURN_FAIL_SIGNATURE) {
    // The run ends on the check: nothing extracted, no tool started.
    EXPECT_TRUE(LogInOrder(report, expected));
    ASSERT_FALSE(report.log.empty());
    EXPECT_EQ(report.log.back(), c.lines.back());
    EXPECT_FALSE(LogHas(report, kExtracted));
    // Only members are looked for, since the run may create other files, such as its log, before
    // it stops.
    EXPECT_FALSE(std::any_of(files.created.begin(), files.created.end(), IsMember));
    EXPECT_TRUE(report.json["processes"].empty());
    ASSERT_EQ(report.json["messages"].size(), 1u);
    EXPECT_EQ(report.json["messages"][0]["caption"], "Fail : Package Signature");
    EXPECT_EQ(report.json["messages"][0]["style"], 0x10);
    // An undamaged package is refused only under the policy, so the damage alone decides which
    // text is due.
    EXPECT_EQ(report.json["messages"][0]["text"],
              c.damage == Damage::kNone
                  ? "This computer accepts only update packages signed by a trusted publisher."
                    "\n\nThe package is not signed, or its signer is not trusted."
                  : "The update package is damaged or was changed after it was signed.");
  } else {
    // One line about the signature, then the package is unpacked and the run goes on.
    expected.push_back(kExtracted);
    EXPECT_TRUE(LogInOrder(report, expected));
    // LogInOrder allows other lines in between, so the positions are checked too: command line at
    // 0, the signature line at 1, extraction at 2. The distance check keeps the read at + 2 inside
    // the log.
    const auto at = std::find(report.log.begin(), report.log.end(), expected[0]);
    ASSERT_GE(std::distance(at, report.log.end()), 3);
    EXPECT_EQ(*(at + 2), kExtracted);
    EXPECT_TRUE(std::any_of(files.created.begin(), files.created.end(), IsMember));
    EXPECT_FALSE(report.json["processes"].empty());
  }

  // The tool reads a real file on the host, with the same bytes as the simulated run had.
  testing::LpckScratch scratch;
  testing::WriteHostFile(scratch / "package.exe", file);
  const testing::ToolRun verify = scratch.Run("verify package.exe");
  EXPECT_EQ(verify.exitCode, c.verifyCode == nullptr ? 0 : 1) << verify.out << verify.err;
  // A row without a code must name a signer, because the text is built from it.
  const std::string shown = c.verifyCode == nullptr
                                ? std::string("signed by \"") + c.signer + "\", the digest matches"
                                : std::string("(") + c.verifyCode + ")";
  EXPECT_NE(verify.out.find(shown), std::string::npos) << verify.out;
}

// Between the check and the extraction someone renames the checked program away and puts another
// one at its path, as a writable download folder allows.
class SwapBeforeExtraction : public CreatedFiles {
 public:
  SwapBeforeExtraction(sim::SimMachine& machine, std::string replacement)
      : CreatedFiles(machine.files), machine_(machine), replacement_(std::move(replacement)) {}
  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    const std::u16string program = machine_.files.GetModuleFileName();
    // Only opens of the program's path are counted, and the swap is tried just once, on the
    // second. If the rename is refused, nothing is planted and the open goes on with the original
    // file. Both steps go straight to the machine's files, so they do not show up in the created
    // list.
    if (path == program && ++programOpens_ == 2 &&
        machine_.files.MoveFile(program, program + u".old")) {
      swapped = machine_.files.PlantFile(program, replacement_);
    }
    return CreatedFiles::OpenFile(path, request, error);
  }
  // Set only if the rename and the planting both succeed.
  bool swapped = false;

 private:
  sim::SimMachine& machine_;
  std::string replacement_;
  int programOpens_ = 0;
};

// The swap must find no opening: either the path is not opened a second time, or the rename is
// refused. The signed package must then be the one unpacked.
TEST(SignedRun, TheCheckedFileIsTheExtractedFile) {
  nlohmann::json machineJson = fixture::NotebookMachine();
  machineJson["trustedSigners"] = {kTeam};
  machineJson["policy"] = {{"requireTrustedSignature", true}};
  fixture::RunFixture run(machineJson);
  const std::string program = testing::TinyPe();
  const std::string checked = testing::Signers::Get().Sign(
      testing::BehindProgram(program, fixture::BuildPackage(fixture::NotebookPackage())), kTeam);
  fixture::PackagePlan other = fixture::NotebookPackage();
  // The replacement differs from the signed package by this one member, so planted.exe.gz among
  // the created files would give away that the wrong file was read.
  other.members.push_back({"planted.exe", "not from the BIOS team"});
  SwapBeforeExtraction files(run.machine(),
                             testing::BehindProgram(program, fixture::BuildPackage(other)));
  sys::System system = run.machine().System();
  system.files = files;
  run.UseSystem(system);

  const sim::RunReport report = run.RunProgramFile(checked);
  EXPECT_FALSE(files.swapped);
  EXPECT_TRUE(LogHas(report, std::string("Package signature : ") + kTeam));
  EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
  EXPECT_TRUE(std::any_of(files.created.begin(), files.created.end(), IsMember));
  EXPECT_TRUE(
      std::none_of(files.created.begin(), files.created.end(),
                   [](const std::u16string& path) { return path.ends_with(u"planted.exe.gz"); }));
}

// These strings stand before the case table because it copies them when it is initialized, and
// objects in one source file are initialized in order of definition.
const std::string kNotSigned = "Package is not signed";
const std::string kSignedByTeam = std::string("Package signature : ") + kTeam;
const std::string kStrangerLine =
    std::string("Package signature not trusted : ") + kStranger + " (800B0109)";

// clang-format off
const RunCase kRunCases[] = {
    {"Unsigned", nullptr, Damage::kNone, false, RETURN_END_SUCCESS, {kNotSigned}, "800B0100"},
    {"Signed", kTeam, Damage::kNone, false, RETURN_END_SUCCESS, {kSignedByTeam}, nullptr},
    {"SignedUnderPolicy", kTeam, Damage::kNone, true, RETURN_END_SUCCESS, {kSignedByTeam}, nullptr},
    {"MemberChanged", kTeam, Damage::kMember, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 80096010"}, "80096010"},
    {"ProgramChanged", kTeam, Damage::kProgram, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 80096010"}, "80096010"},
    {"SignatureValueChanged", kTeam, Damage::kSignatureValue, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 80090006"}, "80090006"},
    {"SignatureCutShort", kTeam, Damage::kTruncated, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 0000007A"}, "0000007A"},
    {"UntrustedSigner", kStranger, Damage::kNone, false, RETURN_END_SUCCESS, {kStrangerLine},
     nullptr},
    {"UntrustedSignerUnderPolicy", kStranger, Damage::kNone, true, RETURN_FAIL_SIGNATURE,
     {kStrangerLine, "Fail to Verify Package Signature : 800B0109"}, nullptr},
    {"UnsignedUnderPolicy", nullptr, Damage::kNone, true, RETURN_FAIL_SIGNATURE,
     {kNotSigned, "Fail to Verify Package Signature : 800B0100"}, "800B0100"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, SignedRuns, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvolin
