#include "package/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "forwarding_files.h"
#include "lpck_fixture.h"
#include "lpck_tool.h"
#include "package/gzip_stream.h"
#include "package/lpck_format.h"
#include "simulated/sim_machine.h"
#include "support/work_folder.h"

namespace tarvolin {
namespace {

using testing::FixtureMember;
using testing::FixturePackage;
using testing::Gzip;

// Ends with a backslash, so that a file name can be appended directly.
constexpr std::u16string_view kWorkFolder =
    u"C:\\Users\\user\\AppData\\Local\\Temp\\__Quorvel_Update\\";
constexpr std::u16string_view kProgram = u"C:\\Users\\user\\Downloads\\Tarvolin.exe";

// The extraction as the run makes it, through the program's file opened once beforehand.
PackageError ExtractOwnPackage(RunState& runState) {
  std::uint32_t error = 0;
  const auto program = OpenOwnProgram(*runState.system.files, error);
  if (!program) return PACKAGE_OPEN_FAILED;
  return ExtractPackage(runState.PackageTarget(), *program, std::nullopt, runState.packageOptions);
}

// Paths are relative to the root and directories are left out, so two snapshots can be compared as
// sets but a new empty folder does not show.
std::set<std::string> FilesUnder(const std::filesystem::path& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.insert(std::filesystem::relative(entry.path(), root).string());
  }
  return files;
}

// The simulated file system, except that writes to files of one name stop after a few bytes, as
// on a full disk.
class DiskFullFor : public fixture::ForwardingFileSystem {
 public:
  DiskFullFor(sys::FileSystem& inner, std::u16string_view name)
      : ForwardingFileSystem(inner), name_(name) {}

  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    auto file = ForwardingFileSystem::OpenFile(path, request, error);
    // The name is compared as a suffix. Callers start it with a backslash, so that "\m.bin"
    // matches that file and not one whose name merely ends the same way.
    if (!file || !path.ends_with(name_)) return file;
    return std::make_unique<FullFile>(std::move(file));
  }

 private:
  class FullFile : public sys::File {
   public:
    explicit FullFile(std::unique_ptr<sys::File> inner) : inner_(std::move(inner)) {}
    bool Read(std::span<std::uint8_t> buffer, std::size_t& bytesRead) override {
      return inner_->Read(buffer, bytesRead);
    }
    bool Write(std::span<const std::uint8_t> data) override {
      // The inner min keeps the subtraction from wrapping. Two writes of 60 bytes show the steps:
      // the first leaves room for 40, the second passes on 40 bytes and then fails because 60
      // exceeds 40.
      const std::size_t room = kRoom - std::min(kRoom, written_);
      written_ += std::min(room, data.size());
      // The part that fits is written before failure is reported, so a partial file really exists
      // for the extraction to remove.
      return inner_->Write(data.first(std::min(room, data.size()))) && data.size() <= room;
    }
    // Seeking does not give room back: the limit counts the bytes written, not the position in the
    // file.
    bool Seek(std::uint64_t offset) override { return inner_->Seek(offset); }
    bool SeekToEnd() override { return inner_->SeekToEnd(); }
    std::optional<std::uint64_t> Size() override { return inner_->Size(); }
    std::optional<std::uint32_t> LinkCount() override { return inner_->LinkCount(); }

   private:
    static constexpr std::size_t kRoom = 100;
    std::unique_ptr<sys::File> inner_;
    std::size_t written_ = 0;
  };

  std::u16string name_;
};

class ExtractionTest : public ::testing::Test {
 protected:
  ExtractionTest() : runState(machine.System()) {
    machine.files.PlantDirectory(kWorkFolder);
    runState.workFolder.Assign(kWorkFolder);
    runState.log.InitPath();
    runState.log.Open();  // the folder stands for a secured work folder
  }

  PackageError Extract(const FixturePackage& package) {
    machine.files.PlantFile(kProgram, package.Bytes());
    return ExtractOwnPackage(runState);
  }
  std::optional<std::string> WorkFile(std::u16string_view name) {
    return machine.files.ReadFile(std::u16string(kWorkFolder) + std::u16string(name));
  }
  std::string Log() { return machine.files.ReadFile(runState.log.Path()).value_or(""); }

  sim::SimMachine machine;
  RunState runState;
};

TEST_F(ExtractionTest, WritesEveryMemberAndFillsTheOptions) {
  const std::string image(100000, 'B');
  FixturePackage package;
  package.optionBits = 0x0D;
  package.reserved = 0xFFFFFFFF;
  package.micomVendor = 3;
  package.updateMethod = 1;
  package.extraFlashArgs = u"/sp /rb";
  package.members = {{u"bios.cap.gz", Gzip(image)},
                     {u"empty.txt.gz", ""},
                     {u"plain.bin.gz", "not a gzip stream"},
                     {u"tool.exe.gz", Gzip("MZ tool")}};
  package.trailer = std::string(4096, '\x5A');  // a signature block behind the package
  runState.packageOptions.optionBits = OptionBits::FromBits(0x10);
  runState.packageOptions.flags = FLAG_SILENT;

  ASSERT_EQ(Extract(package), PACKAGE_SUCCESS);

  EXPECT_EQ(runState.packageOptions.optionBits, OptionBits::FromBits(0x1D));
  EXPECT_EQ(runState.packageOptions.flags, FLAG_SILENT);
  EXPECT_EQ(runState.packageOptions.micomVendor, MicomVendor{3});
  EXPECT_EQ(runState.packageOptions.updateMethod, UpdateMethod{1});
  EXPECT_EQ(runState.packageOptions.extraFlashArgs.View(), u"/sp /rb");
  EXPECT_EQ(WorkFile(u"bios.cap"), image);
  EXPECT_EQ(WorkFile(u"bios.cap.gz"), package.members[0].data);
  EXPECT_EQ(WorkFile(u"empty.txt.gz"), "");
  EXPECT_EQ(WorkFile(u"empty.txt"), "");
  EXPECT_EQ(WorkFile(u"plain.bin"), "not a gzip stream");
  EXPECT_EQ(WorkFile(u"tool.exe"), "MZ tool");
  EXPECT_EQ(machine.files.GetCurrentDirectory() + u"\\", kWorkFolder);
  EXPECT_EQ(machine.files.OpenHandles(kProgram), 0u);
}

TEST_F(ExtractionTest, LargeMembersStreamThroughButNeverOverASurvivingFile) {
  std::string image;
  for (std::uint32_t i = 0; image.size() < (5u << 20); ++i) {
    image += std::to_string(i * 2654435761u);
  }
  FixturePackage package;
  package.members = {{u"BIOS.rom.gz", Gzip(image)}};
  ASSERT_EQ(Extract(package), PACKAGE_SUCCESS);
  // The member is called BIOS.rom; finding it in lower case relies on names that ignore case, as
  // on Windows.
  EXPECT_EQ(WorkFile(u"bios.rom"), image);
  EXPECT_EQ(WorkFile(u"bios.rom.gz"), package.members[0].data);

  // A file that survived the clean-up keeps its own access list: it is not written into.
  for (const char16_t* survivor : {u"bios.rom.gz", u"bios.rom"}) {
    SCOPED_TRACE(ToUtf8(survivor));
    // Both results of the previous extraction are removed first, so that the planted file is the
    // only obstacle. Either of the two target names must stop the extraction when it is already
    // taken.
    machine.files.DeleteFile(std::u16string(kWorkFolder) + u"bios.rom");
    machine.files.DeleteFile(std::u16string(kWorkFolder) + u"bios.rom.gz");
    machine.files.PlantFile(std::u16string(kWorkFolder) + survivor, "planted");
    EXPECT_EQ(Extract(package), PACKAGE_EXTRACT_FAILED);
    EXPECT_EQ(WorkFile(survivor), "planted");
  }
}

TEST_F(ExtractionTest, HeaderOutcomes) {
  struct Case {
    const char* what;
    FixturePackage package;
    PackageError expected;
    bool optionsFilled;
    std::size_t cut = 0;  // bytes removed from the end of the file
  };
  FixturePackage base;
  base.optionBits = 0x0D;
  base.micomVendor = 2;
  base.updateMethod = 2;
  base.extraFlashArgs = u"/x";
  base.members = {{u"a.bin.gz", Gzip("a")}};
  std::vector<Case> cases;
  cases.push_back({"offset word 0 reads the program's own start", base, PACKAGE_NOT_PACKED, false});
  cases.back().package.offsetWord = 0;
  cases.push_back({"wrong magic", base, PACKAGE_NOT_PACKED, false});
  cases.back().package.magic = "LPCX";
  cases.push_back({"offset beyond the end", base, PACKAGE_NOT_PACKED, false});
  cases.back().package.offsetWord = 0x7FFFFFF0;
  cases.push_back({"member count 0", base, PACKAGE_EMPTY, true});
  cases.back().package.memberCount = 0;
  cases.push_back({"extra text without terminator", base, PACKAGE_NOT_PACKED, false});
  cases.back().package.extraFlashArgs = std::u16string(260, u'a');
  cases.push_back({"header cut short", base, PACKAGE_NOT_PACKED, false});
  cases.back().package.members.clear();
  cases.back().package.memberCount = 1;
  cases.back().cut = 8;

  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    runState.packageOptions = PackageOptions{};
    std::string bytes = c.package.Bytes();
    bytes.resize(bytes.size() - c.cut);
    machine.files.PlantFile(kProgram, bytes);
    EXPECT_EQ(ExtractOwnPackage(runState), c.expected);
    EXPECT_EQ(runState.packageOptions.optionBits,
              c.optionsFilled ? OptionBits::FromBits(0x0D) : OptionBits{});
    EXPECT_EQ(runState.packageOptions.updateMethod,
              c.optionsFilled ? METHOD_EMMC_FOTA : METHOD_CAPSULE);
    EXPECT_EQ(runState.packageOptions.extraFlashArgs.View(), c.optionsFilled ? u"/x" : u"");
    EXPECT_FALSE(WorkFile(u"a.bin.gz"));
  }
}

TEST_F(ExtractionTest, CorruptOrTruncatedDataIsAFailure) {
  const std::string good = Gzip(std::string(20000, 'q') + "tail");
  std::string badCrc = good;
  badCrc[badCrc.size() - 6] ^= 0x01;
  std::string badData = good;
  badData[12] = '\xFF';
  struct Case {
    const char* what;
    FixtureMember member;
    std::string cut;  // removed from the end of the file
  };
  const std::vector<Case> cases = {
      {"crc mismatch", {u"m.bin.gz", badCrc}, ""},
      {"broken deflate data", {u"m.bin.gz", badData}, ""},
      {"stream cut short", {u"m.bin.gz", good.substr(0, good.size() / 2)}, ""},
      {"size beyond the end of the file", {u"m.bin.gz", good, 0xFFFFFF00u}, ""},
      {"file ends inside the data", {u"m.bin.gz", good}, "12345"},
      {"file ends inside the entry", {u"m.bin.gz", ""}, std::string(10, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixturePackage package;
    package.members = {{u"first.bin.gz", Gzip("first")}, c.member};
    std::string bytes = package.Bytes();
    bytes.resize(bytes.size() - c.cut.size());
    machine.files.PlantFile(kProgram, bytes);
    EXPECT_EQ(ExtractOwnPackage(runState), PACKAGE_EXTRACT_FAILED);
    EXPECT_EQ(WorkFile(u"first.bin"), "first");
    EXPECT_FALSE(WorkFile(u"m.bin")) << "a partial expansion is left behind";
  }
  EXPECT_NE(Log().find("Fail to extract package member m.bin.gz : corrupt gzip data"),
            std::string::npos)
      << Log();
}

// A signed file's package ends where its certificate table begins: a member reaching past that
// point is cut short there, though the file goes on.
TEST_F(ExtractionTest, APackageEndsWhereItIsToldTo) {
  FixturePackage package;
  package.members = {{u"first.bin.gz", Gzip("first")}, {u"m.bin.gz", Gzip("second")}};
  package.trailer = std::string(64, 'T');
  const std::string bytes = package.Bytes();
  machine.files.PlantFile(kProgram, bytes);
  const std::uint64_t end = bytes.size() - package.trailer.size();
  for (const std::uint64_t table : {end, end - 1}) {
    SCOPED_TRACE(table);
    for (const auto name : {u"first.bin", u"first.bin.gz", u"m.bin", u"m.bin.gz"}) {
      machine.files.DeleteFile(std::u16string(kWorkFolder) + name);
    }
    std::uint32_t error = 0;
    const auto program = OpenOwnProgram(machine.files, error);
    ASSERT_TRUE(program);
    EXPECT_EQ(ExtractPackage(runState.PackageTarget(), *program, table, runState.packageOptions),
              table == end ? PACKAGE_SUCCESS : PACKAGE_EXTRACT_FAILED);
    EXPECT_EQ(WorkFile(u"first.bin"), "first");
    EXPECT_EQ(WorkFile(u"m.bin"),
              table == end ? std::optional<std::string>("second") : std::nullopt);
  }
  EXPECT_NE(Log().find("Fail to extract package member m.bin.gz : package ends before the member "
                       "does"),
            std::string::npos)
      << Log();
}

TEST_F(ExtractionTest, AFileThatCannotBeWrittenWholeIsNotLeftBehind) {
  std::string data;
  for (std::uint32_t x = 1; data.size() < 50000; x = x * 1103515245u + 12345u) {
    data.push_back(static_cast<char>(x >> 24));
  }
  struct Case {
    std::u16string fullFile;
    bool compressedStays;  // written whole before the expansion failed
  };
  const std::vector<Case> cases = {{u"\\m.bin.gz", false}, {u"\\m.bin", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.fullFile));
    DiskFullFor files(machine.files, c.fullFile);
    sys::System system = machine.System();
    system.files = files;
    RunState full(system);
    full.workFolder.Assign(kWorkFolder);
    full.log.InitPath();
    full.log.Open();  // the folder stands for a secured work folder
    FixturePackage package;
    package.members = {{u"m.bin.gz", Gzip(data)}, {u"later.bin.gz", Gzip("later")}};
    machine.files.PlantFile(kProgram, package.Bytes());

    EXPECT_EQ(ExtractOwnPackage(full), PACKAGE_EXTRACT_FAILED);
    EXPECT_EQ(WorkFile(u"m.bin.gz").has_value(), c.compressedStays);
    EXPECT_FALSE(WorkFile(u"m.bin"));
    EXPECT_FALSE(WorkFile(u"later.bin.gz"));
    machine.files.DeleteFile(std::u16string(kWorkFolder) + u"m.bin.gz");
  }
}

TEST_F(ExtractionTest, RefusedNamesWriteNothingAnywhere) {
  machine.files.PlantDirectory(u"C:\\Users\\user\\AppData\\Local\\Temp\\outside");
  // The names try folder parts, drive and device paths, reserved device names with extensions or
  // spaces, short names, data streams, a character beyond 8 bits and a missing .gz ending. The
  // long valid name has 218 characters; behind the 50 of the work folder this makes 268, beyond
  // the usual Windows path limit of 260.
  const std::vector<std::u16string> names = {
      u"..\\..\\evil.dll.gz", u"sub/evil.gz", u"C:\\Windows\\evil.gz", u"C:evil.gz",
      u"\\\\server\\s\\e.gz", u"..gz", u"CON.gz", u"nul.txt.gz", u"Com1 .bin.gz", u"LPT\u00B2.gz",
      u"evil.exe", u"ev\u0100l.gz", std::u16string(260, u'a'),
      // a valid name, too long in the work folder
      std::u16string(215, u'a') + u".gz", u"bios.cap:stream.gz", u"bios.cap::$DATA.gz",
      u"//server/s/e.gz", u"\\\\.\\PhysicalDrive0.gz", u"\\\\?\\C:\\Windows\\evil.gz", u"aux.gz",
      u"QFLASH~1.EXE.gz", u"bios.cap"};
  const auto before = FilesUnder(machine.root);
  for (const auto& name : names) {
    SCOPED_TRACE(ToUtf8(name.substr(0, 40)));
    FixturePackage package;
    package.members = {{name, Gzip("payload")}};
    EXPECT_EQ(Extract(package), PACKAGE_EXTRACT_FAILED);
    // The whole machine is compared and not just the work folder, so a file written anywhere else
    // is found as well. The log and the planted program are expected to change and are taken out.
    auto after = FilesUnder(machine.root);
    std::erase_if(after, [](const std::string& file) {
      return file.ends_with("DebugAppLog.txt") || file.ends_with("Tarvolin.exe");
    });
    std::set<std::string> expected = before;
    std::erase_if(expected, [](const std::string& file) { return file.ends_with("Tarvolin.exe"); });
    EXPECT_EQ(after, expected);
  }
}

TEST_F(ExtractionTest, ALinkInTheWorkFolderIsNotWrittenThrough) {
  const std::u16string outside = u"C:\\Windows\\System32\\drivers\\target.sys";
  machine.files.PlantFile(outside, "original");
  // The link has the name of the expanded file, not of the stored one, so the refusal has to
  // happen when the expansion is opened.
  machine.files.PlantLink(std::u16string(kWorkFolder) + u"QBIOSIO.sys", outside);
  FixturePackage package;
  package.members = {{u"QBIOSIO.sys.gz", Gzip("planted")}};

  EXPECT_EQ(Extract(package), PACKAGE_EXTRACT_FAILED);
  EXPECT_EQ(machine.files.ReadFile(outside), "original");
}

TEST_F(ExtractionTest, WithoutAWorkFolderNothingIsWritten) {
  FixturePackage package;
  package.optionBits = 1;
  package.members = {{u"a.bin.gz", Gzip("a")}};
  machine.files.PlantFile(kProgram, package.Bytes());
  const std::vector<std::optional<std::u16string>> temps = {std::nullopt, u"C:\\Missing\\Temp"};
  for (const auto& temp : temps) {
    SCOPED_TRACE(ToUtf8(temp.value_or(u"TEMP not set")));
    machine.files.SetCurrentDirectory(u"C:\\Users\\user\\Downloads");
    machine.files.SetEnvironment(u"TEMP", temp);
    runState.workFolder.Clear();
    const auto before = FilesUnder(machine.root);

    ASSERT_FALSE(
        CreateWorkFolder(*runState.system.files, runState.log, runState.WorkFolderParts()));
    EXPECT_EQ(ExtractOwnPackage(runState), PACKAGE_BAD_PATH);
    EXPECT_EQ(FilesUnder(machine.root), before);
    EXPECT_EQ(runState.packageOptions.optionBits, OptionBits{});
  }
}

TEST_F(ExtractionTest, ReadsWhatThePackerWrites) {
  testing::LpckScratch scratch;
  testing::WriteHostFile(scratch / "bios.cap", std::string(70000, 'c') + "end");
  testing::WriteHostFile(scratch / "MicoUpd_E.exe", "MZ updater");
  const auto packed = scratch.Run(
      "pack --force --out pkg.bin --method emmc-fota --micom ene-kb3930 --options 0x0D "
      "--extra-args /q bios.cap MicoUpd_E.exe");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  machine.files.PlantFile(kProgram, testing::ReadHostFile(scratch / "pkg.bin"));

  ASSERT_EQ(ExtractOwnPackage(runState), PACKAGE_SUCCESS);
  EXPECT_EQ(runState.packageOptions.optionBits, OptionBits::FromBits(0x0D));
  EXPECT_EQ(runState.packageOptions.micomVendor, MicomVendor{2});
  EXPECT_EQ(runState.packageOptions.updateMethod, METHOD_EMMC_FOTA);
  EXPECT_EQ(runState.packageOptions.extraFlashArgs.View(), u"/q");
  EXPECT_EQ(WorkFile(u"bios.cap"), std::string(70000, 'c') + "end");
  EXPECT_EQ(WorkFile(u"MicoUpd_E.exe"), "MZ updater");
}

TEST_F(ExtractionTest, AProgramStartedThroughALinkStillReadsItsPackage) {
  FixturePackage package;
  package.members = {{u"a.bin.gz", Gzip("a")}};
  machine.files.PlantFile(u"C:\\Deploy\\Tarvolin.exe", package.Bytes());
  machine.files.PlantLink(kProgram, u"C:\\Deploy\\Tarvolin.exe");

  EXPECT_EQ(ExtractOwnPackage(runState), PACKAGE_SUCCESS);
  EXPECT_EQ(WorkFile(u"a.bin"), "a");
}

// The program file as a locked or failing disk gives it: its open refused, or every read failing.
class UnreadableProgram : public fixture::ForwardingFileSystem {
 public:
  UnreadableProgram(sys::FileSystem& inner, bool openRefused)
      : ForwardingFileSystem(inner), openRefused_(openRefused) {}

  std::unique_ptr<sys::File> OpenFile(std::u16string_view path, const sys::OpenRequest& request,
                                      std::uint32_t& error) override {
    // The real open comes first, so a missing file or a folder fails with its own error and the
    // injected failure applies only to a file that could be opened.
    auto file = ForwardingFileSystem::OpenFile(path, request, error);
    // Only the program's exact path is affected; the log and the work folder keep working.
    if (!file || path != kProgram) return file;
    if (openRefused_) {
      error = 5;
      return nullptr;
    }
    return std::make_unique<FailingFile>();
  }

 private:
  class FailingFile : public sys::File {
   public:
    bool Read(std::span<std::uint8_t>, std::size_t& bytesRead) override {
      bytesRead = 0;
      return false;
    }
    bool Write(std::span<const std::uint8_t>) override { return false; }
    bool Seek(std::uint64_t) override { return true; }
    bool SeekToEnd() override { return true; }
    // A plausible size and working seeks let the failure appear at the read. A size of 0 would
    // look like an empty file, which has a different result in the cases below.
    std::optional<std::uint64_t> Size() override { return 4096; }
    std::optional<std::uint32_t> LinkCount() override { return 1; }
  };
  bool openRefused_;
};

TEST_F(ExtractionTest, AProgramFileThatIsNoPackageWritesNothing) {
  FixturePackage valid;
  valid.members = {{u"a.bin.gz", Gzip("a")}};
  struct Case {
    const char* name;
    std::function<void(sim::SimFileSystem&)> plant;
    int refusedOpen;  // -1: the plain file system, 0: reads fail, 1: the open is refused
    PackageError expected;
  };
  const Case cases[] = {
      {"a folder", [](sim::SimFileSystem& f) { f.PlantDirectory(kProgram); }, -1,
       PACKAGE_OPEN_FAILED},
      {"an empty file", [](sim::SimFileSystem& f) { f.PlantFile(kProgram, ""); }, -1,
       PACKAGE_NOT_PACKED},
      {"a FIFO",
       [](sim::SimFileSystem& f) { ASSERT_EQ(::mkfifo(f.HostPath(kProgram)->c_str(), 0600), 0); },
       -1, PACKAGE_OPEN_FAILED},
      {"a link to nothing", [](sim::SimFileSystem& f) { f.PlantLink(kProgram, u"C:\\gone.exe"); },
       -1, PACKAGE_OPEN_FAILED},
      {"a link to a folder",
       [](sim::SimFileSystem& f) {
         f.PlantDirectory(u"C:\\Deploy");
         f.PlantLink(kProgram, u"C:\\Deploy");
       },
       -1, PACKAGE_OPEN_FAILED},
      {"a link to a FIFO",
       [](sim::SimFileSystem& f) {
         f.PlantDirectory(u"C:\\Deploy");
         ASSERT_EQ(::mkfifo(f.HostPath(u"C:\\Deploy\\pipe")->c_str(), 0600), 0);
         f.PlantLink(kProgram, u"C:\\Deploy\\pipe");
       },
       -1, PACKAGE_OPEN_FAILED},
      {"an open refused", [&](sim::SimFileSystem& f) { f.PlantFile(kProgram, valid.Bytes()); }, 1,
       PACKAGE_OPEN_FAILED},
      {"reads failing", [&](sim::SimFileSystem& f) { f.PlantFile(kProgram, valid.Bytes()); }, 0,
       PACKAGE_OPEN_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimMachine fresh;
    fresh.files.PlantDirectory(kWorkFolder);
    fresh.files.PlantDirectory(kProgram.substr(0, kProgram.rfind(u'\\')));
    c.plant(fresh.files);
    UnreadableProgram unreadable(fresh.files, c.refusedOpen == 1);
    sys::System system = fresh.System();
    if (c.refusedOpen >= 0) system.files = unreadable;
    RunState run(system);
    run.workFolder.Assign(kWorkFolder);
    run.log.InitPath();
    run.log.Open();
    EXPECT_EQ(ExtractOwnPackage(run), c.expected);
    std::vector<sys::DirectoryEntry> entries;
    fresh.files.FindFiles(std::u16string(kWorkFolder) + u"*", entries);
    std::vector<std::u16string> names;
    for (const auto& entry : entries) {
      if (entry.name != u"." && entry.name != u".." && entry.name != u"DebugAppLog.txt") {
        names.push_back(entry.name);
      }
    }
    EXPECT_EQ(names, std::vector<std::u16string>{});
  }
}

TEST_F(ExtractionTest, AMissingProgramFileFailsToOpen) {
  machine.files.SetModuleFileName(u"C:\\gone\\Tarvolin.exe");
  EXPECT_EQ(ExtractOwnPackage(runState), PACKAGE_OPEN_FAILED);
  EXPECT_EQ(PackageErrorText(PACKAGE_OPEN_FAILED), u"Input archive file failed to open");
}

}  // namespace
}  // namespace tarvolin
