// The check of the program's own signature: the PE layout it reads, how trust results count, and
// whole runs of signed, unsigned and damaged packages on the simulated machine, with lpck verify
// judging each file the same way.

#include "package/signature.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "forwarding_files.h"
#include "lpck_tool.h"
#include "run_fixture.h"
#include "signing.h"
#include "simulated/sim_digest.h"
#include "support/byte_reader.h"
#include "system/digest.h"
#include "system/processes.h"

namespace tarvolin {
namespace {

using fixture::LogHas;
using fixture::LogInOrder;

// The span points into the string, so writes through it change the text. Take a new one after
// anything that may move or resize the string.
std::span<std::uint8_t> Bytes(std::string& text) {
  return {reinterpret_cast<std::uint8_t*>(text.data()), text.size()};
}

// The PE signature lies at 0x40; its 4 bytes and the 20 of the file header put the optional header
// at 0x58.
constexpr std::size_t kOptionalHeader = 0x58;  // in the tiny image

TEST(SignedLayout, IsReadOnlyFromWholePeHeadersWithACertificateTable) {
  std::string signedPe = testing::TinyPe();
  ByteWriter signedWriter(Bytes(signedPe));
  // The directories of a 32-bit image start 96 bytes into the optional header, and the certificate
  // entry is number 4, so 4 * 8 = 32 bytes further on. Its first u32 is a file offset, the second
  // a size.
  signedWriter.U32(kOptionalHeader + 96 + 32, 0x400);
  signedWriter.U32(kOptionalHeader + 96 + 36, 0x588);
  ASSERT_TRUE(signedWriter.ok());
  const auto layout = ReadSignedLayout(Bytes(signedPe));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->checksumOffset, kOptionalHeader + 64);
  EXPECT_EQ(layout->certEntryOffset, kOptionalHeader + 96 + 32);
  EXPECT_EQ(layout->certTableOffset, 0x400u);
  EXPECT_EQ(layout->certTableSize, 0x588u);

  // A 64-bit image has its directories 16 bytes further on.
  std::string plus = testing::TinyPe();
  ByteWriter plusWriter(Bytes(plus));
  // The size of the optional header, 0xF0 = 240, covers the 112 bytes before the directories and
  // 16 entries of 8 bytes.
  plusWriter.U16(0x54, 0xF0);
  // 0x20B marks a 64-bit image. The reader must choose the directories' offset by this value.
  plusWriter.U16(kOptionalHeader, 0x20B);
  plusWriter.U32(kOptionalHeader + 108, 16);
  plusWriter.U32(kOptionalHeader + 112 + 32, 0x400);
  plusWriter.U32(kOptionalHeader + 112 + 36, 0x10);
  ASSERT_TRUE(plusWriter.ok());
  const auto plusLayout = ReadSignedLayout(Bytes(plus));
  ASSERT_TRUE(plusLayout);
  EXPECT_EQ(plusLayout->certEntryOffset, kOptionalHeader + 112 + 32);

  struct Case {
    const char* name;
    std::size_t offset;  // of a u32 to change; SIZE_MAX: none
    std::uint32_t value;
    std::size_t keep;  // bytes of the head kept
  };
  // Each row spoils one thing. The header size 0x80 = 128 ends just where the certificate entry
  // begins, at 96 + 32, and four directories stop one short of entry 4. The value 0x7FFFFFF0 puts
  // the PE header far behind the end, so offsets must be checked before they are followed.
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
    // Every row starts again from the signed image, so its one change alone must be the cause of
    // the refusal.
    std::string image = signedPe;
    if (c.offset != SIZE_MAX) {
      ASSERT_TRUE(PutU32(Bytes(image), c.offset, c.value));
    }
    // This row changes no field; it takes the tiny image as built, without the entry written
    // above.
    if (std::string(c.name) == "no certificate table") image = testing::TinyPe();
    // The smaller size is taken because SIZE_MAX means "keep everything", and resize would try to
    // grow the string to it.
    image.resize(std::min(image.size(), c.keep));
    EXPECT_FALSE(ReadSignedLayout(Bytes(image)));
  }
}

TEST(SignedLayout, TheTableLiesAlignedAtTheEndOfTheFile) {
  struct Case {
    std::uint64_t offset;
    std::uint32_t size;
    std::uint64_t fileSize;
    bool atEnd;
  } const cases[] = {
      {0x2000, 0x588, 0x2588, true},
      {0x2000, 0x588, 0x2500, true},   // cut short: the trust check reports that
      {0x2004, 0x588, 0x258C, false},  // not on an 8-byte boundary
      {0x2000, 0x588, 0x2589, false},  // a byte behind it
      {0x800, 0x588, 0x2588, false},   // moved into the file
  };
  for (const Case& c : cases) {
    sys::SignedLayout layout;
    layout.certTableOffset = c.offset;
    layout.certTableSize = c.size;
    EXPECT_EQ(CertificateTableAtEnd(layout, c.fileSize), c.atEnd) << std::hex << c.offset;
  }
}

TEST(SignedLayout, TrustResultsCountAsValidUntrustedOrDamaged) {
  // The split decides how a run goes on: an untrusted signer stops it only under the policy,
  // damage stops it in any case. The last rows show that codes outside the listed trust problems
  // count as damage, so an unexpected failure is not taken for a mere lack of trust.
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

// The machines below list this signer as trusted. The other one signs just as correctly but is not
// on the list.
constexpr const char* kTeam = "Quorvel BIOS Team";
constexpr const char* kStranger = "Someone Else";
// Logged once the package is unpacked, so its place in the log shows whether the check came first.
constexpr const char* kExtracted = "Success to Extract Files & Get BIOS Option";

// Two of these, kMemberIntoTable and kGapBeforeTable, are applied before signing, so the signature
// covers them. The others change a file that is already signed.
enum class Damage {
  kNone,
  kMember,
  kProgram,
  kSignatureValue,
  kTruncated,
  kTableMoved,       // into the package, where the digest still leaves it out
  kMemberIntoTable,  // the last member's size, signed, reaches into the table
  kGapBeforeTable,   // bytes, signed, between the package's end and the table
};

// Where the size of a package's last member lies in file.
std::size_t LastMemberSizeField(std::string& file, std::size_t package) {
  // Members lie one after another, each an entry followed by its data, so the last can only be
  // reached by stepping over the others. The loop starts at 1 to stop at the last entry: the 13
  // members of the notebook package take 12 steps.
  ByteReader reader(Bytes(file));
  const std::uint32_t count = reader.U32(package + lpck::kMemberCountOffset);
  std::size_t entry = package + lpck::kHeaderSize;
  for (std::uint32_t index = 1; index < count; ++index) {
    entry += lpck::kMemberEntrySize + reader.U32(entry + lpck::kMemberSizeOffset);
  }
  // Checked once after the walk, which covers every read made on the way.
  EXPECT_TRUE(reader.ok());
  return entry + lpck::kMemberSizeOffset;
}

// The machine's file system, noting every file the program creates or replaces.
class CreatedFiles : public fixture::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    // The path is noted before the call is passed on, so an attempt that fails counts too. Opening
    // an existing file is not noted.
    if (request.disposition == sys::Disposition::kCreateAlways ||
        request.disposition == sys::Disposition::kCreateNew) {
      created.emplace_back(path);
    }
    return ForwardingFileSystem::OpenFile(path, request, error);
  }
  std::vector<std::u16string> created;
};

// One package and what both judges make of it: the program's run on the simulated machine and the
// lpck tool on the same bytes.
struct RunCase {
  const char* name;
  const char* signer;  // nullptr: not signed
  Damage damage;
  // Whether the machine's policy demands a trusted signature. Without it, unsigned packages and
  // unknown signers are logged and let through.
  bool policy;
  ResultCode result;
  std::vector<std::string> lines;  // what the check logs, in order
  const char* verifyCode;  // what lpck verify shows: the code, or nullptr for intact and signed
};

void PrintTo(const RunCase& test, std::ostream* os) {
  *os << test.name;
}

// BuildPackage stores each member under its name plus ".gz", so creating such a file means that
// extraction has begun.
bool IsMember(const std::u16string& path) {
  return path.ends_with(u".gz");
}

class SignedRuns : public ::testing::TestWithParam<RunCase> {};

// Builds a package behind the tiny program, damages it before or after signing, and runs it. A
// refused run must leave no trace of extraction; an accepted one must log a single line about the
// signature and go on.
TEST_P(SignedRuns, CheckBeforeAnythingIsExtracted) {
  const RunCase& c = GetParam();
  nlohmann::json machineJson = fixture::NotebookMachine();
  machineJson["trustedSigners"] = {kTeam};
  if (c.policy) machineJson["policy"] = {{"requireTrustedSignature", true}};
  fixture::RunFixture run(machineJson);
  CreatedFiles files(run.machine().files);
  sys::System system = run.machine().System();
  // UseSystem keeps a copy of the System, so the file system must be replaced before that call.
  // The wrapper itself has to live until the run is over.
  system.files = files;
  run.UseSystem(system);

  const std::string program = testing::TinyPe();
  std::string file =
      testing::BehindProgram(program, fixture::BuildPackage(fixture::NotebookPackage()));
  // Adding 16 to the size makes the last member claim bytes behind the package's end, where
  // signing then puts the certificates. The signer has seen this size, so the refusal cannot rest
  // on a changed byte.
  if (c.damage == Damage::kMemberIntoTable) {
    const std::size_t field = LastMemberSizeField(file, program.size());
    ASSERT_TRUE(PutU32(Bytes(file), field, ByteReader(Bytes(file)).U32(field) + 16));
  }
  // These zeros are signed as well, which leaves the digest matching. The package must be refused
  // because its end and the table do not meet.
  if (c.damage == Damage::kGapBeforeTable) file += std::string(64, '\0');
  if (c.signer != nullptr) file = testing::Signers::Get().Sign(file, c.signer);
  switch (c.damage) {
    case Damage::kMemberIntoTable:
    case Damage::kGapBeforeTable:
      break;
    case Damage::kTableMoved: {  // to an 8-byte boundary inside the first member's data
      ByteReader reader(Bytes(file));
      const std::uint32_t table = reader.U32(kOptionalHeader + 96 + 32);
      const std::uint32_t size = reader.U32(kOptionalHeader + 96 + 36);
      ASSERT_TRUE(reader.ok());
      // The table must be the last thing in the file, because the erase below cuts everything from
      // its start.
      ASSERT_EQ(std::size_t{table} + size, file.size());
      // Rounding down takes off at most 7 of the 16 bytes added, so the new place is aligned and
      // still behind the first member's entry.
      const std::size_t to =
          (program.size() + lpck::kHeaderSize + lpck::kMemberEntrySize + 16) & ~std::size_t{7};
      const std::string certificates = file.substr(table, size);
      file.erase(table);
      file.insert(to, certificates);
      // The directory entry must follow the table. The digest leaves this entry out, just as it
      // leaves out the table, so only the table's position can give the change away.
      ASSERT_TRUE(PutU32(Bytes(file), kOptionalHeader + 96 + 32, static_cast<std::uint32_t>(to)));
      break;
    }
    case Damage::kNone:
      break;
    case Damage::kMember:  // inside the first member's compressed data
      file[program.size() + lpck::kHeaderSize + lpck::kMemberEntrySize + 20] ^= 0x01;
      break;
    case Damage::kProgram:
      file[testing::kTinyPeCode] ^= 0x01;
      break;
    case Damage::kSignatureValue: {  // near the end of the signer's signature value
      ByteReader reader(Bytes(file));
      // The table begins with the certificate's own length, which locates its end. Changing a byte
      // there leaves the file's digest right and spoils the signature over it, hence another code
      // than for a changed member.
      const std::uint32_t table = reader.U32(kOptionalHeader + 96 + 32);
      const std::uint32_t length = reader.U32(table);
      ASSERT_TRUE(reader.ok());
      file[table + length - 10] ^= 0x01;
      break;
    }
    // The missing 100 bytes come off the table. The position check accepts a table that is cut
    // short, so the trust check has to report this one.
    case Damage::kTruncated:
      file.resize(file.size() - 100);
      break;
  }

  const sim::RunReport report = run.RunProgramFile(file);
  EXPECT_EQ(report.resultCode, c.result) << report.json.dump(1);
  std::vector<std::string> expected = {"Command line parameter : 00000000"};
  expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  // The same outcome is expected for damage and for a signer refused by the policy; only the log
  // lines and the message differ.
  if (c.result == RETURN_FAIL_SIGNATURE) {
    // The run ends on the check: nothing extracted, no tool started.
    EXPECT_TRUE(LogInOrder(report, expected));
    ASSERT_FALSE(report.log.empty());
    EXPECT_EQ(fixture::LastStep(report), c.lines.back());
    EXPECT_FALSE(LogHas(report, kExtracted));
    // The log could miss a file written too early, so the creations themselves are examined.
    EXPECT_FALSE(std::any_of(files.created.begin(), files.created.end(), IsMember));
    EXPECT_TRUE(report.json["processes"].empty());
    ASSERT_EQ(report.json["messages"].size(), 1u);
    EXPECT_EQ(report.json["messages"][0]["caption"], "Fail : Package Signature");
    // 0x10 is MB_ICONERROR with a single OK button.
    EXPECT_EQ(report.json["messages"][0]["style"], 0x10);
    // An undamaged package gets here only through the policy, so its message speaks of trust and
    // not of damage.
    EXPECT_EQ(report.json["messages"][0]["text"],
              c.damage == Damage::kNone
                  ? "This computer accepts only update packages signed by a trusted publisher."
                    "\n\nThe package is not signed, or its signer is not trusted."
                  : "The update package is damaged or was changed after it was signed.");
  } else {
    // One line about the signature, then the package is unpacked and the run goes on.
    expected.push_back(kExtracted);
    EXPECT_TRUE(LogInOrder(report, expected));
    const auto at = std::find(report.log.begin(), report.log.end(), expected[0]);
    // Keeps at + 2 inside the log, and fails as well when the command line entry is not found.
    ASSERT_GE(std::distance(at, report.log.end()), 3);
    // The entry two places on must be the extraction line, which leaves room for just one line
    // from the check.
    EXPECT_EQ(*(at + 2), kExtracted);
    // Also proves that IsMember recognises real extractions, without which the refused runs would
    // show nothing by creating none.
    EXPECT_TRUE(std::any_of(files.created.begin(), files.created.end(), IsMember));
    EXPECT_FALSE(report.json["processes"].empty());
  }

  testing::LpckScratch scratch;
  // The tool gets the very bytes that the simulated run was given.
  testing::WriteHostFile(scratch / "package.exe", file);
  const testing::ToolRun verify = scratch.Run("verify package.exe");
  // The tool's exit code tells whether the file is signed and intact, not whether the signer is
  // trusted: the stranger's package gives 0, an unsigned one gives 1.
  EXPECT_EQ(verify.exitCode, c.verifyCode == nullptr ? 0 : 1) << verify.out << verify.err;
  // A row without a code must name a signer, because the name is appended here and a null pointer
  // cannot be.
  const std::string shown = c.verifyCode == nullptr
                                ? std::string("signed by \"") + c.signer + "\", the digest matches"
                                : std::string("(") + c.verifyCode + ")";
  EXPECT_NE(verify.out.find(shown), std::string::npos) << verify.out;
  // The same finding as one document of a fixed shape.
  const testing::ToolRun json = scratch.Run("verify --json package.exe");
  EXPECT_EQ(json.exitCode, verify.exitCode);
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["schemaVersion"], 1);
  EXPECT_EQ(document["intact"], c.verifyCode == nullptr);
  if (c.signer == nullptr) {
    EXPECT_TRUE(document["signer"].is_null());
  }
  // Every key must be present whatever the finding, so a script can read the document without
  // testing for each one.
  for (const char* key : {"package", "state", "signer", "status", "intact", "message"}) {
    EXPECT_TRUE(document.contains(key)) << key;
  }
  // The name is compared only for an intact file; for a damaged one the table demands nothing
  // about it.
  if (c.verifyCode == nullptr) {
    EXPECT_EQ(document["signer"], c.signer);
  }
}

// The trust of the machine, with an action run right after each check has given its verdict.
class ActAfterTheCheck : public sys::PackageTrust {
 public:
  // Only a reference to the inner trust is kept, so that object must outlive this one.
  ActAfterTheCheck(sys::PackageTrust& inner, std::function<void()> action)
      : inner_(inner), action_(std::move(action)) {}
  std::unique_ptr<sys::SignatureCheck> BeginCheck(sys::File& file, std::u16string_view path,
                                                  const sys::SignedLayout& layout) override {
    // The check gets action_ by reference and must not outlive this object.
    return std::make_unique<Check>(inner_.BeginCheck(file, path, layout), action_);
  }
  sys::TrustPolicyValue ReadTrustPolicy() override { return inner_.ReadTrustPolicy(); }

 private:
  struct Check : sys::SignatureCheck {
    Check(std::unique_ptr<sys::SignatureCheck> inner, std::function<void()>& action)
        : inner(std::move(inner)), action(action) {}
    void Update(std::span<const std::uint8_t> bytes) override { inner->Update(bytes); }
    // The verdict is settled before the action runs and is returned after it. The file is thus
    // exchanged at the moment when its last byte has been judged and the caller has not yet acted
    // on the result.
    sys::SignatureVerdict Finish() override {
      sys::SignatureVerdict verdict = inner->Finish();
      action();
      return verdict;
    }
    std::unique_ptr<sys::SignatureCheck> inner;
    std::function<void()>& action;
  };
  sys::PackageTrust& inner_;
  std::function<void()> action_;
};

// The machine's processes, with an action run before the first tool starts.
class ActAtTheFirstToolStart : public sys::Processes {
 public:
  ActAtTheFirstToolStart(sys::Processes& inner, std::function<void()> action)
      : inner_(inner), action_(std::move(action)) {}
  sys::ProcessOutcome RunAndWait(const sys::ProcessLaunch& launch) override {
    // The action is taken out of action_ before it is called, so later tools start without
    // repeating it.
    if (action_) std::exchange(action_, nullptr)();
    return inner_.RunAndWait(launch);
  }
  // Passed on without the action, so only a tool started through RunAndWait sets it off.
  bool ShellExecute(std::u16string_view verb, std::u16string_view file,
                    std::u16string_view parameters, std::u16string_view directory,
                    int showCommand) override {
    return inner_.ShellExecute(verb, file, parameters, directory, showCommand);
  }

 private:
  sys::Processes& inner_;
  std::function<void()> action_;
};

// An unelevated user puts a program of their own where the checked one was: by renaming the
// checked file away in their download folder, or by pointing a junction on its path elsewhere;
// right after the check, or once the first tool runs. The run must go on with the bytes checked:
// their members are not extracted, and neither the history nor the copy the start-up task runs
// as SYSTEM is made of their file.
TEST(SignedRun, AProgramPutInPlaceOfTheCheckedOneIsNeitherExtractedNorCopied) {
  // Two independent choices, how the file is exchanged and when, give the four rows below.
  struct Attack {
    const char* name;
    bool junction;
    bool atFirstToolStart;
  } const attacks[] = {
      {"renamed away after the check", false, false},
      {"renamed away at the first tool start", false, true},
      {"a junction retargeted after the check", true, false},
      {"a junction retargeted at the first tool start", true, true},
  };
  const std::string program = testing::TinyPe();
  const std::string checked = testing::Signers::Get().Sign(
      testing::BehindProgram(program, fixture::BuildPackage(fixture::NotebookPackage())), kTeam);
  // The other program differs in both parts: a changed code byte would show in the copy, and the
  // extra member would show on extraction. It is not signed, so a second check made on it could
  // not give the team's name.
  std::string theirProgram = program;
  theirProgram[testing::kTinyPeCode] = '\xCC';
  fixture::PackagePlan theirPlan = fixture::NotebookPackage();
  theirPlan.members.push_back({"planted.exe", "not from the BIOS team"});
  const std::string theirs = testing::BehindProgram(theirProgram, fixture::BuildPackage(theirPlan));

  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.name);
    nlohmann::json machineJson = fixture::NotebookMachine();
    machineJson["trustedSigners"] = {kTeam};
    machineJson["policy"] = {{"requireTrustedSignature", true}};
    fixture::RunFixture run(machineJson);
    sim::SimFileSystem& files = run.machine().files;
    const std::u16string junction = u"C:\\Users\\user\\Downloads\\current";
    std::function<void()> act;
    if (attack.junction) {
      // The checked file is not planted here. RunProgramFile writes it to the module's path, which
      // leads through the junction into C:\Deploy\A; the module name must therefore be set before
      // the run.
      files.PlantDirectory(u"C:\\Deploy\\A");
      files.PlantFile(u"C:\\Deploy\\B\\Tarvolin.exe", theirs);
      files.PlantLink(junction, u"C:\\Deploy\\A");
      files.SetModuleFileName(junction + u"\\Tarvolin.exe");
      // The path stays the same while its target changes, so opening it again by name would give
      // the other file.
      act = [&files, junction] {
        files.RemoveLink(junction);
        files.PlantLink(junction, u"C:\\Deploy\\B");
      };
    } else {
      act = [&files, &theirs] {
        const std::u16string path = files.GetModuleFileName();
        // The name is free only when the rename worked.
        if (files.MoveFile(path, path + u".old")) files.PlantFile(path, theirs);
      };
    }
    CreatedFiles created(files);
    // Both wrappers are always in place, but only one gets the real action; the other is given one
    // that does nothing.
    ActAfterTheCheck trust(run.machine().trust, attack.atFirstToolStart ? [] {} : act);
    ActAtTheFirstToolStart processes(
        run.machine().processes, attack.atFirstToolStart ? act : [] {});
    sys::System system = run.machine().System();
    system.files = created;
    system.trust = trust;
    system.processes = processes;
    run.UseSystem(system);

    const sim::RunReport report = run.RunProgramFile(checked);
    EXPECT_EQ(report.resultCode, RETURN_END_SUCCESS);
    EXPECT_TRUE(LogHas(report, std::string("Package signature : ") + kTeam));
    // Shows that members were extracted at all, without which the next check would hold for an
    // empty list.
    EXPECT_TRUE(std::any_of(created.created.begin(), created.created.end(), IsMember));
    EXPECT_TRUE(
        std::none_of(created.created.begin(), created.created.end(),
                     [](const std::u16string& path) { return path.ends_with(u"planted.exe.gz"); }));
    for (const auto& started : report.json["processes"]) {  // nothing from the user's folders
      for (const char* field : {"file", "commandLine"}) {
        const std::string text = started[field];
        EXPECT_EQ(text.find("Downloads"), std::string::npos) << text;
        EXPECT_EQ(text.find("Deploy"), std::string::npos) << text;
      }
    }
    ASSERT_EQ(report.json["history"].size(), 1u);
    // The history must carry the hash of the whole checked file, with its package and
    // certificates.
    EXPECT_EQ(report.json["history"][0]["packageSha256"], fixture::Sha256Of(checked));
    ASSERT_EQ(run.machine().tasks.tasks.size(), 1u);
    const std::u16string copy = run.machine().tasks.tasks.begin()->second.program;
    // The copy holds only the program's part, without the package. It is compared with the head of
    // the signed file and not with program, because signing has written the certificate entry into
    // the headers. A missing copy reads as empty and fails the comparison.
    EXPECT_EQ(fixture::Sha256Of(files.ReadFile(copy).value_or("")),
              fixture::Sha256Of(checked.substr(0, program.size())));
  }
}

// A program file that the check cannot open, or cannot read, vouches for nothing: the run ends
// there, logged, with or without the policy, before anything is extracted.
TEST(SignedRun, AProgramFileTheCheckCannotReadIsRefused) {
  // Every read of the program's file fails, as on a failing disk.
  class UnreadableProgram : public CreatedFiles {
   public:
    using CreatedFiles::CreatedFiles;
    std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                        std::uint32_t& error) override {
      // The real open comes first, so creations are still noted and a failed open stays a failed
      // open. Only the program's own path gets the failing file.
      auto file = CreatedFiles::OpenFile(path, request, error);
      if (!file || path != GetModuleFileName()) return file;
      return std::make_unique<Failing>();
    }

   private:
    // Seeking and asking for the size work, so the run gets as far as reading and the failure
    // comes from Read alone.
    struct Failing : sys::File {
      bool Read(std::span<std::uint8_t>, std::size_t& bytesRead) override {
        bytesRead = 0;
        return false;
      }
      bool Write(std::span<const std::uint8_t>) override { return false; }
      bool Seek(std::uint64_t) override { return true; }
      bool SeekToEnd() override { return true; }
      std::optional<std::uint64_t> Size() override { return 4096; }
    };
  };
  struct Case {
    const char* name;
    bool heldExclusively;  // else: every read fails
    bool policy;
    // Both codes wrap a Windows error: 80070020 is error 32, a sharing violation, and 8007001E is
    // error 30, a read fault.
    const char* line;
  } const cases[] = {
      {"held open by another program without sharing", true, false,
       "Fail to Verify Package Signature : 80070020"},
      {"held open without sharing, under the policy", true, true,
       "Fail to Verify Package Signature : 80070020"},
      {"every read failing", false, false, "Fail to Verify Package Signature : 8007001E"},
      {"every read failing, under the policy", false, true,
       "Fail to Verify Package Signature : 8007001E"},
  };
  const std::string file = testing::Signers::Get().Sign(
      testing::BehindProgram(testing::TinyPe(), fixture::BuildPackage(fixture::NotebookPackage())),
      kTeam);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json machineJson = fixture::NotebookMachine();
    machineJson["trustedSigners"] = {kTeam};
    if (c.policy) machineJson["policy"] = {{"requireTrustedSignature", true}};
    fixture::RunFixture run(machineJson);
    sim::SimFileSystem& files = run.machine().files;
    UnreadableProgram unreadable(files);
    CreatedFiles plain(files);
    sys::System system = run.machine().System();
    system.files = c.heldExclusively ? static_cast<CreatedFiles&>(plain) : unreadable;
    run.UseSystem(system);
    // The handle below needs an existing file, so it is planted before the run. RunProgramFile
    // writes the same bytes to the same path again.
    files.PlantFile(files.GetModuleFileName(), file);
    std::uint32_t error = 0;
    // Has to stay open during the whole run: sharing nothing, it makes the program's own attempt
    // to open the file fail.
    const auto held =
        c.heldExclusively
            ? files.OpenFile(
                  files.GetModuleFileName(),
                  {sys::Access::kRead, sys::Share::kNone, sys::Disposition::kOpenExisting}, error)
            : nullptr;
    ASSERT_EQ(held != nullptr, c.heldExclusively);

    const sim::RunReport report = run.RunProgramFile(file);
    // Refused without the policy too, unlike an unsigned package: a file that cannot be read is
    // not the same as one found to carry no signature.
    EXPECT_EQ(report.resultCode, RETURN_FAIL_SIGNATURE) << report.json.dump(1);
    ASSERT_FALSE(report.log.empty());
    EXPECT_EQ(fixture::LastStep(report), c.line);
    // Looks at the wrapper this run used; the other one's list is empty and would prove nothing.
    const auto& created = c.heldExclusively ? plain.created : unreadable.created;
    EXPECT_FALSE(std::any_of(created.begin(), created.end(), IsMember));
    EXPECT_TRUE(report.json["processes"].empty());
  }
}

// These strings are built at start-up in the order they are written and copied into the table
// below, so they must stay above it.
const std::string kNotSigned = "Package is not signed";
const std::string kSignedByTeam = std::string("Package signature : ") + kTeam;
// 800B0109 is CERT_E_UNTRUSTEDROOT: the signature itself holds, but its chain ends at a root the
// machine does not trust.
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
    {"TableMovedIntoThePackage", kTeam, Damage::kTableMoved, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 800B0100"}, "800B0100"},
    {"MemberRunsIntoTheTable", kTeam, Damage::kMemberIntoTable, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 80096010"}, "80096010"},
    {"BytesBetweenPackageAndTable", kTeam, Damage::kGapBeforeTable, false, RETURN_FAIL_SIGNATURE,
     {"Fail to Verify Package Signature : 80096010"}, "80096010"},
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
