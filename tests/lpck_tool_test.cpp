/*
 * Runs the built lpck as a user would, in a scratch folder for each test, and judges it by exit
 * code, messages and the files it leaves. Packages written by pack are read back with the format's
 * own parsers, then listed and extracted by the tool itself. Packages that pack would refuse to
 * write are built in memory with FixturePackage and given to list and extract. Most refusals also
 * check that nothing was written or changed, so a test often plants a file first and compares it
 * afterwards.
 */
#include "lpck_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "image_builder.h"
#include "lpck_fixture.h"
#include "package/lpck_format.h"
#include "support/byte_reader.h"
#include "support/text.h"

namespace tarvolin {
namespace {

namespace fs = std::filesystem;
using testing::FixturePackage;
using testing::Gzip;
using testing::LpckScratch;
using testing::ReadHostFile;
using testing::WriteHostFile;

// A view into the string, not a copy: the string must outlive the span and stay unchanged while it
// is used.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Decimal numbers run together until 300000 bytes are reached: 0, 611, 1222 and so on, so the data
// begins "06111222". It is the same on every run, and compresses without being trivial.
std::string SampleImage() {
  std::string image;
  for (std::uint32_t i = 0; image.size() < 300000; ++i) image += std::to_string(i * 40503u % 9973);
  return image;
}

// Gives each test the same three inputs: a large file, a small one, and an empty one, which must
// survive packing as a member of its own.
class LpckToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(scratch / "in/bios.cap", image);
    WriteHostFile(scratch / "in/QBIOSIO.sys", "driver bytes");
    WriteHostFile(scratch / "in/empty.txt", "");
  }
  // Needs --force because this bios.cap is only digits, without a marker block, and would be
  // refused as a release. It ends with the inputs, so tests append " --out" and a name.
  static constexpr const char* kPack =
      "pack --force --method direct --micom renesas --options force,bios-password "
      "--extra-args '/sp /rb' in/bios.cap in/QBIOSIO.sys in/empty.txt";

  LpckScratch scratch;
  const std::string image = SampleImage();
};

// Packs once, then looks at the result in three ways: the raw bytes, list in both its forms, and
// extract. The same values must come out of each.
TEST_F(LpckToolTest, PackListExtractRoundTrip) {
  const auto packed = scratch.Run(std::string(kPack) + " --out pkg.bin");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;

  // The layout, read with the updater's own parser.
  const std::string bytes = ReadHostFile(scratch / "pkg.bin");
  ByteReader reader(Bytes(bytes));
  // Without --stub the packer writes a bare 64-byte program head, so the package starts at offset
  // 64 and the positions below count from there.
  ASSERT_EQ(lpck::ReadPackageOffset(Bytes(bytes)), 64u);
  lpck::PackageHeader header;
  ASSERT_EQ(lpck::ParseHeader(Bytes(bytes).subspan(64, lpck::kHeaderSize), header),
            lpck::HeaderStatus::kOk);
  // The two named options each set one bit of this value; renesas and direct become the numbers 3
  // and 1.
  EXPECT_EQ(header.optionBits, 0x09u);
  EXPECT_EQ(header.micomVendor, 3u);
  EXPECT_EQ(header.updateMethod, 1u);
  EXPECT_EQ(header.extraFlashArgs, u"/sp /rb");
  EXPECT_EQ(header.memberCount, 3u);
  EXPECT_EQ(reader.U32(64 + lpck::kReservedOffset), 0u);
  EXPECT_TRUE(reader.ok());
  lpck::MemberEntry entry;
  // The span runs on to the end of the file; the parser takes the first entry from its front.
  ASSERT_TRUE(lpck::ParseMemberEntry(Bytes(bytes).subspan(64 + lpck::kHeaderSize), entry));
  EXPECT_EQ(entry.name, u"bios.cap.gz");
  // gzip header: deflate, no flags (no file name), time 0, OS code 11.
  const std::size_t data = 64 + lpck::kHeaderSize + lpck::kMemberEntrySize;
  // The length is given because the string holds zeros, which would end it early. Byte 8, which in
  // gzip depends on the compression level, is left out of the comparison.
  EXPECT_EQ(bytes.substr(data, 8), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(bytes[data + 9], '\x0B');

  const auto listed = scratch.Run("list --json pkg.bin");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const auto json = nlohmann::json::parse(listed.out);
  EXPECT_EQ(json["optionBits"], 9);
  EXPECT_EQ(json["micomVendor"], 3);
  EXPECT_EQ(json["updateMethod"], 1);
  EXPECT_EQ(json["extraFlashArgs"], "/sp /rb");
  ASSERT_EQ(json["members"].size(), 3u);
  EXPECT_EQ(json["members"][0]["name"], "bios.cap.gz");
  // The tool's figure is held against the size field parsed from the bytes above.
  EXPECT_EQ(json["members"][0]["storedSize"], entry.size);
  EXPECT_EQ(json["members"][0]["expandedSize"], image.size());
  EXPECT_EQ(json["members"][1]["name"], "QBIOSIO.sys.gz");
  EXPECT_EQ(json["members"][2]["expandedSize"], 0);

  const auto text = scratch.Run("list pkg.bin");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* expected :
       {"0x09 (force, bios-password)", "renesas (3)", "direct (1)", "/sp /rb", "QBIOSIO.sys.gz"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
  }

  const auto extracted = scratch.Run("extract pkg.bin -C out");
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(ReadHostFile(scratch / "out/bios.cap"), image);
  EXPECT_EQ(ReadHostFile(scratch / "out/QBIOSIO.sys"), "driver bytes");
  EXPECT_TRUE(fs::exists(scratch / "out/empty.txt"));
  // The empty member is created as a file and not skipped.
  EXPECT_EQ(fs::file_size(scratch / "out/empty.txt"), 0u);
}

// Moves an input's file time back by 30 hours between two runs. A time stored in the gzip header,
// or anywhere else in the package, would make the two files differ.
TEST_F(LpckToolTest, TheSameInputsGiveTheSameBytes) {
  ASSERT_EQ(scratch.Run(std::string(kPack) + " --out first.bin").exitCode, 0);
  fs::last_write_time(scratch / "in/bios.cap",
                      fs::last_write_time(scratch / "in/bios.cap") - std::chrono::hours(30));
  ASSERT_EQ(scratch.Run(std::string(kPack) + " --out second.bin").exitCode, 0);
  EXPECT_EQ(ReadHostFile(scratch / "first.bin"), ReadHostFile(scratch / "second.bin"));
}

// Blocks compressed on several threads join into one gzip member whose bytes do not depend on the
// thread count, no larger than one stream's by more than a trace.
TEST_F(LpckToolTest, PackOnAnyThreadCountGivesTheSameSingleMember) {
  // The smaller size is exactly one step of 128 KiB; the larger is eight steps and 17 bytes, so it
  // ends in a very short piece.
  for (const std::size_t size : {std::size_t{128} << 10, (std::size_t{1} << 20) + 17}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    std::uint32_t state = 7;
    // The top byte of a fixed number sequence, which wraps at 32 bits, gives noise that hardly
    // compresses and is the same on every run.
    for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    // Each block starts with the bytes in front of it, found again only through a primed block.
    for (std::size_t block = 128 << 10; block + 8000 < size; block += 128 << 10) {
      // At offset 131072, for example, the bytes from 123072 to 131071 are repeated, well within
      // deflate's 32 KiB window. The larger size gets seven such repeats, the smaller none. Substr
      // makes a copy first, so source and target do not interfere.
      data.replace(block, 8000, data.substr(block - 8000, 8000));
    }
    WriteHostFile(scratch / "in/big.rom", data);
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
      SCOPED_TRACE(threads);
      const auto run =
          scratch.Run(std::string("pack --force --method capsule --micom none --threads ") +
                      threads + " --out t.bin in/big.rom");
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const std::string bytes = ReadHostFile(scratch / "t.bin");
      // The run with one thread sets the bytes that the others must match.
      if (first.empty()) first = bytes;
      // Compared as a truth value, so a mismatch does not print a megabyte of binary data.
      EXPECT_TRUE(bytes == first) << "the bytes differ from those of one thread";
    }
    lpck::MemberEntry entry;
    ASSERT_TRUE(lpck::ParseMemberEntry(Bytes(first).subspan(64 + lpck::kHeaderSize), entry));
    // With a single member, everything behind its entry is its data, and the entry's size must
    // agree.
    const std::string member = first.substr(64 + lpck::kHeaderSize + lpck::kMemberEntrySize);
    ASSERT_EQ(member.size(), entry.size);
    // Allows half a percent over a single stream. Losing the seven repeats of 8000 bytes would
    // cost about 56000 bytes of the 1 MiB, some five percent, so blocks compressed without the
    // data before them fail here.
    EXPECT_LE(member.size(), Gzip(data).size() * 1005 / 1000);

    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept gzip and nothing else.
    ASSERT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    // One byte more than expected, so output that is too long shows in total_out.
    std::string expanded(size + 1, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
    stream.avail_in = static_cast<uInt>(member.size());
    stream.next_out = reinterpret_cast<Bytef*>(expanded.data());
    stream.avail_out = static_cast<uInt>(expanded.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Inflate stops at the end of the first gzip member, so bytes left over would mean a second
    // one.
    EXPECT_EQ(stream.avail_in, 0u) << "more than one gzip member";
    inflateEnd(&stream);
    EXPECT_TRUE(expanded.substr(0, stream.total_out) == data);

    ASSERT_EQ(scratch.Run("extract t.bin -C out").exitCode, 0);
    EXPECT_TRUE(ReadHostFile(scratch / "out/big.rom") == data);
  }
  // A thread count of zero is refused with a message that names the option.
  EXPECT_NE(scratch.Run("pack --method capsule --micom none --threads 0 --out t.bin in/big.rom")
                .err.find("--threads"),
            std::string::npos);
}

// Packs behind a given program of 512 bytes, and gives method and options as numbers, which must
// arrive unchanged: 0x0D is listed as 13.
TEST_F(LpckToolTest, AStubKeepsItsBytesAndPointsAtThePackage) {
  std::string stub = "MZ" + std::string(510, '\x90');
  WriteHostFile(scratch / "stub.exe", stub);
  const auto packed = scratch.Run(
      "pack --force --stub stub.exe --method 7 --micom none --options 0x0D "
      "--out pkg.exe in/empty.txt");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  const std::string bytes = ReadHostFile(scratch / "pkg.exe");
  // The package follows the stub directly. Only the four bytes from 0x28 to 0x2B, which hold the
  // offset, may differ from the stub, so the parts before and after are compared separately.
  EXPECT_EQ(lpck::ReadPackageOffset(Bytes(bytes)), 512u);
  EXPECT_EQ(bytes.substr(0, 0x28), stub.substr(0, 0x28));
  EXPECT_EQ(bytes.substr(0x2C, 512 - 0x2C), stub.substr(0x2C));
  EXPECT_EQ(bytes.substr(512, 4), "LPCK");
  const auto json = nlohmann::json::parse(scratch.Run("list --json pkg.exe").out);
  EXPECT_EQ(json["optionBits"], 13);
  EXPECT_EQ(json["updateMethod"], 7);
  EXPECT_EQ(json["micomVendor"], 4);
  EXPECT_EQ(json["micomVendorName"], "none");
}

// Each case must fail with its own message and leave the output from before as it was.
TEST_F(LpckToolTest, PackRefusesWhatTheUpdaterWouldRefuse) {
  WriteHostFile(scratch / "other/BIOS.CAP", "same name, other case");
  WriteHostFile(scratch / "other/bios.cap.GZ", "expands where bios.cap is stored");
  WriteHostFile(scratch / "in/CON.bin", "device");
  WriteHostFile(scratch / "in/a..b", "dots");
  // The two bytes are UTF-8 for U+0100, the first character that does not fit in 8 bits.
  WriteHostFile(scratch / "in/caf\xC4\x80", "not 8-bit");
  WriteHostFile(scratch / "in/tab\tname", "control");
  WriteHostFile(scratch / "notmz.exe", std::string(100, 'x'));
  // An older package under the output name, to show that a refused run does not replace or empty
  // it.
  WriteHostFile(scratch / "pkg.bin", "kept");
  struct Case {
    std::string arguments;
    std::string message;
  };
  // Under --force too: these packages could not even be written as the updater reads them.
  const std::string base = "--force --out pkg.bin --method direct --micom smsc ";
  // An input bios.cap is stored as bios.cap.gz. An input bios.cap.GZ is stored with a further
  // ".gz" and expands to bios.cap.GZ, the same file where case does not count. The clash is found
  // whichever of the two comes first. The last four cases go without --force and concern the
  // method and MICOM options, two of them missing altogether.
  const std::vector<Case> cases = {
      {base + "in/bios.cap other/BIOS.CAP", "also given by"},
      {base + "in/bios.cap other/bios.cap.GZ", "would write the same file"},
      {base + "other/bios.cap.GZ in/bios.cap", "would write the same file"},
      {base + "in/CON.bin", "device name"},
      {base + "in/a..b", "\"..\""},
      {base + "'in/caf\xC4\x80'", "8-bit"},
      {base + "'in/tab\tname'", "not allowed"},
      {base + "in/missing.bin", "not a readable file"},
      {base + "--extra-args " + std::string(260, 'e') + " in/bios.cap", "260"},
      {base + "--options force,turbo in/bios.cap", "unknown option"},
      {base + "--stub notmz.exe in/bios.cap", "MZ"},
      {base, "no input files"},
      {"--out pkg.bin --method flash --micom smsc in/bios.cap", "unknown update method"},
      {"--out pkg.bin --method direct --micom ite in/bios.cap", "unknown MICOM kind"},
      {"--out pkg.bin --micom smsc in/bios.cap", "--method is required"},
      {"--out pkg.bin --method direct in/bios.cap", "--micom is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 100));
    const auto run = scratch.Run("pack " + c.arguments);
    // Only failure as such is asked for here; the message tells the cases apart.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadHostFile(scratch / "pkg.bin"), "kept");
    // A leftover under this name would be an output begun and not finished.
    EXPECT_FALSE(fs::exists(scratch / "pkg.bin.partial"));
  }
  // The longest accepted extra text has 259 characters.
  EXPECT_EQ(scratch.Run("pack " + base + "--extra-args " + std::string(259, 'e') + " in/bios.cap")
                .exitCode,
            0);
}

// A release as the BIOS team packs it, and the common mistakes: each refused with a message that
// names the member or value and the fix, nothing written, and written all the same under --force.
TEST_F(LpckToolTest, PackChecksThePackageAsTheUpdaterWillReadIt) {
  // Two images that differ in the block they carry. The second is later packed under the same file
  // name from another folder, so its warning can come only from the content.
  const std::string qvl = fixture::ImageBuilder(8192).QvlWup(1024, "P05XYZ", "QX500", "XYZ").Text();
  const std::string fidOnly =
      fixture::ImageBuilder(8192).Fid(1024, 2, "XYZ", "05AB", "20260101").Text();
  // Any content does for these files, since a release made of them is accepted; their names are
  // what the checks go by.
  const std::vector<std::string> tools = {"QBIOSIO32.sys",    "QBIOSIO64.sys",   "WinFlash.exe",
                                          "QFlash32.exe",     "QFlash64.exe",    "afuwin.exe",
                                          "afuwinx64.exe",    "afuemmc.exe",     "MicoUpd_E.exe",
                                          "QWinFlash_32.exe", "QWinFlash_64.exe"};
  // The exit code sorts the cases. 0 is written, perhaps with a warning; 1 is refused by the
  // release checks and can be forced; 2 is a mistake in the arguments, and is not tried again
  // under --force.
  struct Case {
    std::string what;
    std::string arguments;  // after "pack --out pkg.exe"
    int exitCode;
    std::string message;  // on standard error
  };
  // The shell expands the star in the scratch folder, so patterns such as *.exe or *.sys leave a
  // group of tools out of the package.
  const std::string all = "rel/P05XYZ.cap rel/tools/*";
  const std::vector<Case> cases = {
      {"a complete release", "--method direct --micom smsc " + all, 0, ""},
      {"no image", "--method direct --micom smsc rel/tools/*", 1, "no BIOS image"},
      {"two images", "--method direct --micom smsc " + all + " rel/P05XYZ.rom", 1,
       "more than one BIOS image (P05XYZ.cap, P05XYZ.rom)"},
      {"an empty image", "--method direct --micom smsc rel/empty.cap rel/tools/*", 1,
       "empty.cap: the image is empty"},
      {"an image without markers", "--method direct --micom smsc rel/plain.cap rel/tools/*", 1,
       "plain.cap: no marker block"},
      {"direct without the driver", "--method direct --micom smsc rel/P05XYZ.cap rel/tools/*.exe",
       1, "neither QBIOSIO32.sys nor QBIOSIO64.sys"},
      {"no flash tool", "--method capsule --micom smsc rel/P05XYZ.cap rel/tools/*.sys", 1,
       "is not packed"},
      {"an unknown method", "--method 7 --micom smsc " + all, 1, "--method 7: not capsule (0)"},
      {"an unknown MICOM", "--method direct --micom 9 " + all, 1, "--micom 9: not smsc (0)"},
      {"one driver width only",
       "--method direct --micom smsc rel/P05XYZ.cap rel/tools/*.exe "
       "rel/tools/QBIOSIO64.sys",
       0, "warning: on Phoenix EFI notebooks on 32-bit Windows"},
      {"a Renesas package", "--method direct --micom renesas " + all, 0, "There is no MICOM file"},
      {"a $FID image", "--method capsule --micom smsc rel/fid/P05XYZ.cap rel/tools/*", 0,
       "warning: on Phoenix EFI notebooks"},
      {"a name that is no method", "--method flash --micom smsc " + all, 2,
       "capsule, direct, emmc-fota"},
      {"no inputs", "--method direct --micom smsc", 2, "no input files"},
  };
  WriteHostFile(scratch / "rel/P05XYZ.cap", qvl);
  WriteHostFile(scratch / "rel/P05XYZ.rom", qvl);
  WriteHostFile(scratch / "rel/fid/P05XYZ.cap", fidOnly);
  WriteHostFile(scratch / "rel/empty.cap", "");
  WriteHostFile(scratch / "rel/plain.cap", std::string(8192, '\xFF'));
  for (const std::string& tool : tools) WriteHostFile(scratch / "rel/tools" / tool, "stand-in");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the package of the case before, so that finding one afterwards says something about
    // this run.
    fs::remove(scratch / "pkg.exe");
    const auto run = scratch.Run("pack --out pkg.exe " + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // An empty expected message matches any output, so the complete release is checked by its exit
    // code and summary alone.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(fs::exists(scratch / "pkg.exe"), c.exitCode == 0);
    EXPECT_FALSE(fs::exists(scratch / "pkg.exe.partial"));
    if (c.exitCode == 0) {
      // One summary line: the package, its members, sizes and digest.
      EXPECT_NE(run.out.find("pkg.exe: "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(" members, "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("SHA-256 "), std::string::npos) << run.out;
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
    if (c.exitCode == 1) {
      // The refused run left no package, so the one found below comes from this run. The reason is
      // still reported under --force.
      const auto forced = scratch.Run("pack --force --out pkg.exe " + c.arguments);
      EXPECT_EQ(forced.exitCode, 0) << forced.err;
      EXPECT_NE(forced.err.find("written under --force"), std::string::npos) << forced.err;
      EXPECT_TRUE(fs::exists(scratch / "pkg.exe"));
    }
  }
}

// The output is never one of the inputs nor a folder, and the stub is a regular file: a FIFO would
// block the packer and a device would grow the package without end.
TEST_F(LpckToolTest, PackRefusesAnOutputOrStubItCannotUse) {
  // A valid image and a flash tool, so that the members give no reason for refusal and the output
  // or stub must be the cause.
  WriteHostFile(scratch / "in/P05XYZ.cap",
                fixture::ImageBuilder(4096).QvlWup(512, "P05XYZ", "QX500", "XYZ").Text());
  WriteHostFile(scratch / "in/afuwin.exe", "stand-in");
  WriteHostFile(scratch / "stub.exe", "MZ" + std::string(200, '\0'));
  fs::create_directories(scratch / "folder");
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  // Starts with a blank because it is appended to the options of each case.
  const std::string members = " --method capsule --micom none in/P05XYZ.cap in/afuwin.exe";
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"--out in/P05XYZ.cap" + members, "would overwrite the input"},
      {"--out stub.exe --stub stub.exe" + members, "would overwrite the input"},
      {"--out folder" + members, "is a folder"},
      {"--out pkg.exe --stub pipe" + members, "--stub pipe: not a regular file"},
      {"--out pkg.exe --stub /dev/zero" + members, "not a regular file"},
  };
  // Kept before the runs and compared after them, since the first case names this file as the
  // output.
  const std::string image = ReadHostFile(scratch / "in/P05XYZ.cap");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // These refusals hold under --force as well, unlike the release checks.
    const auto run = scratch.Run("pack --force " + c.arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(scratch / "pkg.exe"));
    EXPECT_FALSE(fs::exists(scratch / "pkg.exe.partial"));
  }
  EXPECT_EQ(ReadHostFile(scratch / "in/P05XYZ.cap"), image);
  // Nothing may be put inside the folder either.
  EXPECT_TRUE(fs::is_directory(scratch / "folder") && fs::is_empty(scratch / "folder"));
  EXPECT_EQ(ReadHostFile(scratch / "stub.exe"), "MZ" + std::string(200, '\0'));
}

// Each package has one fault. Both forms of list and extract must refuse it, name the file and
// give the reason, and extract must leave no member behind.
TEST_F(LpckToolTest, ListAndExtractRefuseWhatTheUpdaterRefuses) {
  struct Case {
    const char* what;
    FixturePackage package;
    std::string message;
    bool onlyExpansionSees = false;  // a plain list reads only the trailer
  };
  std::vector<Case> cases;
  cases.push_back({"folder part", {}, "folder part"});
  // The sound member comes first, so a tool that extracted as it went would leave good.bin before
  // it reached the bad name.
  cases.back().package.members = {{u"good.bin.gz", Gzip("good")}, {u"..\\evil.gz", Gzip("x")}};
  cases.push_back({"corrupt data", {}, "corrupt", true});
  std::string corrupt = Gzip("payload payload payload");
  // A gzip stream ends with four bytes of checksum and four of size. The fifth byte from the end
  // belongs to the checksum, so the size still looks right and only expanding the data shows the
  // damage.
  corrupt[corrupt.size() - 5] ^= 0x10;
  cases.back().package.members = {{u"good.bin.gz", Gzip("good")}, {u"bad.bin.gz", corrupt}};
  cases.push_back({"size beyond the end", {}, "ends before"});
  // The entry claims 1 GiB while the file ends after a few bytes.
  cases.back().package.members = {{u"good.bin.gz", Gzip("good"), 1u << 30}};
  cases.push_back({"wrong magic", {}, "not a valid packed file"});
  cases.back().package.magic = "PKZ!";
  cases.push_back({"unterminated extra text", {}, "terminator"});
  // The fixture writes only as many units as the field holds, so 300 fill it and leave no zero at
  // its end.
  cases.back().package.extraFlashArgs = std::u16string(300, u'x');
  cases.push_back({"no members", {}, "empty"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(scratch / "bad.bin", c.package.Bytes());
    for (const std::string list : {"list --verify bad.bin", "list bad.bin"}) {
      // Without --verify the data is not expanded, so this fault goes unseen there and the plain
      // list is left out.
      if (c.onlyExpansionSees && list == "list bad.bin") continue;
      const auto listed = scratch.Run(list);
      EXPECT_EQ(listed.exitCode, 1) << list;
      EXPECT_NE(listed.err.find(c.message), std::string::npos) << listed.err;
      EXPECT_NE(listed.err.find("bad.bin"), std::string::npos) << listed.err;
    }
    const auto extracted = scratch.Run("extract bad.bin -C out");
    EXPECT_EQ(extracted.exitCode, 1);
    // The folder may exist but must be empty. It is shared by the cases, so a file left by one of
    // them would fail those after it too.
    EXPECT_TRUE(!fs::exists(scratch / "out") || fs::is_empty(scratch / "out"));
  }
}

// The size shown without --verify is the gzip trailer's; it is marked where it may have wrapped.
TEST_F(LpckToolTest, ListTakesSizesFromTheTrailer) {
  std::string lying = Gzip("twelve bytes");
  // The lowest byte of the size field, which is stored low byte first: 12 becomes 99.
  lying[lying.size() - 4] = 99;  // the size field alone: only an expansion notices
  // Noise of 5 MiB stays about as large when compressed. Deflate can expand data about a
  // thousandfold, so a stream of that length might hold more than 4 GiB, and its 32-bit size field
  // cannot be taken as exact.
  std::string noise(5u << 20, '\0');
  std::uint32_t state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  // The last member has the gzip magic but no trailer to read a size from, so even a plain list
  // fails on it. It is dropped before the next steps.
  FixturePackage package;
  package.members = {{u"lying.bin.gz", lying},
                     {u"plain.txt.gz", "not gzip at all"},
                     {u"large.bin.gz", Gzip(noise)},
                     {u"cut.bin.gz", "\x1F\x8B\x08"}};
  WriteHostFile(scratch / "sizes.bin", package.Bytes());
  const auto cut = scratch.Run("list sizes.bin");
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_NE(cut.err.find("cut.bin.gz: truncated"), std::string::npos) << cut.err;

  package.members.pop_back();
  WriteHostFile(scratch / "sizes.bin", package.Bytes());
  const auto listed = scratch.Run("list --json sizes.bin");
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  const auto members = nlohmann::json::parse(listed.out)["members"];
  struct Expected {
    std::uint64_t size;
    bool exact;
  };
  // The false 99 is shown as it stands, and the member that is not gzip counts its 15 stored
  // bytes. Only the noise is marked as inexact.
  const std::vector<Expected> expected = {{99, true}, {15, true}, {noise.size(), false}};
  ASSERT_EQ(members.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[i]["expandedSize"], expected[i].size);
    EXPECT_EQ(members[i]["expandedSizeExact"], expected[i].exact);
  }
  EXPECT_NE(scratch.Run("list sizes.bin").out.find("(modulo 4 GiB)"), std::string::npos);

  // Expanding finds 12 bytes where the trailer says 99, and reports the member as corrupt.
  const auto lyingVerified = scratch.Run("list --verify sizes.bin");
  EXPECT_EQ(lyingVerified.exitCode, 1);
  EXPECT_NE(lyingVerified.err.find("lying.bin.gz: corrupt"), std::string::npos)
      << lyingVerified.err;
  package.members.erase(package.members.begin());
  WriteHostFile(scratch / "sizes.bin", package.Bytes());
  const auto verified = scratch.Run("list --verify --json sizes.bin");
  ASSERT_EQ(verified.exitCode, 0) << verified.err;
  const auto expanded = nlohmann::json::parse(verified.out)["members"];
  // With the first member removed, the noise is now at index 1. Its size was counted by expanding
  // it, so it is exact.
  EXPECT_EQ(expanded[1]["expandedSize"], noise.size());
  EXPECT_EQ(expanded[1]["expandedSizeExact"], true);
}

// A link waits where the second member would go. Extraction must fail and mention it, and the
// link's target must keep its content.
TEST_F(LpckToolTest, ExtractDoesNotWriteThroughALink) {
  ASSERT_EQ(scratch.Run(std::string(kPack) + " --out pkg.bin").exitCode, 0);
  WriteHostFile(scratch / "elsewhere.sys", "original");
  fs::create_directories(scratch / "out");
  fs::create_symlink(scratch / "elsewhere.sys", scratch / "out/QBIOSIO.sys");
  const auto run = scratch.Run("extract pkg.bin -C out");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("link"), std::string::npos) << run.err;
  EXPECT_EQ(ReadHostFile(scratch / "elsewhere.sys"), "original");
}

// Each member takes its place by a rename: a second name of another file is replaced, its file
// left as it was, and nothing temporary stays behind.
TEST_F(LpckToolTest, ExtractReplacesAHardLinkInsteadOfWritingThroughIt) {
  ASSERT_EQ(scratch.Run(std::string(kPack) + " --out pkg.bin").exitCode, 0);
  WriteHostFile(scratch / "elsewhere.sys", "original");
  fs::create_directories(scratch / "out");
  // Both names now lead to the same file, so opening the member's name for writing would change
  // elsewhere.sys as well.
  fs::create_hard_link(scratch / "elsewhere.sys", scratch / "out/QBIOSIO.sys");
  const auto run = scratch.Run("extract pkg.bin -C out");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadHostFile(scratch / "elsewhere.sys"), "original");
  EXPECT_EQ(ReadHostFile(scratch / "out/QBIOSIO.sys"), "driver bytes");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch / "out")) {
    names.push_back(entry.path().filename().string());
  }
  // The folder is read in no fixed order. Sorted by byte value, the capital Q comes before the
  // small letters, and a temporary file would appear as an extra name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"QBIOSIO.sys", "bios.cap", "empty.txt"}));
}

// A FIFO would block the reader until some writer came; a device never ends. Neither is read.
TEST_F(LpckToolTest, AFifoOrADeviceIsNotAPackage) {
  ASSERT_EQ(::mkfifo((scratch / "pipe").c_str(), 0600), 0);
  // Should the tool open the FIFO after all, a writer that comes and goes lets it go on.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    while (!done) {
      // Opened this way, a FIFO without a reader fails at once instead of waiting, so the loop
      // keeps running and sees the flag.
      const int fd = ::open((scratch / "pipe").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // The checks in this loop do not end the test early; leaving while the thread still runs would
  // end the whole program.
  for (const std::string package : {"pipe", "/dev/null"}) {
    for (const std::string command : {"list ", "extract -C out ", "verify "}) {
      SCOPED_TRACE(command + package);
      const auto run = scratch.Run(command + package);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
    }
  }
  // The flag must be set before the join, or the thread would loop on and the join would not
  // return.
  done = true;
  writer.join();
  // Extract refuses before it creates its target folder.
  EXPECT_FALSE(fs::exists(scratch / "out"));
}

// Package files of every other kind: each refused with its reason, nothing extracted.
TEST_F(LpckToolTest, PackageFilesThatAreNoPackages) {
  fs::create_directories(scratch / "folder");
  // Links are followed, so this one is judged as the folder behind it.
  fs::create_directory_symlink(scratch / "folder", scratch / "folder-link");
  // Its target is not created, so the link exists but opening it fails.
  fs::create_symlink(scratch / "gone.bin", scratch / "dangling");
  WriteHostFile(scratch / "empty.bin", "");
  const struct {
    std::string package;
    std::string message;
  } cases[] = {
      {"folder", "not a regular file"},
      {"folder-link", "not a regular file"},
      {"dangling", "cannot open the file"},
      {"empty.bin", "too short to hold the package offset"},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"list ", "list --verify ", "extract -C out "}) {
      SCOPED_TRACE(command + c.package);
      const auto run = scratch.Run(command + c.package);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
  }
  // Checked before the valid package below is extracted into the same folder.
  EXPECT_FALSE(fs::exists(scratch / "out"));

  // A link to a package is read as the package.
  ASSERT_EQ(scratch.Run(std::string(kPack) + " --out pkg.bin").exitCode, 0);
  fs::create_symlink(scratch / "pkg.bin", scratch / "pkg-link");
  EXPECT_EQ(scratch.Run("extract pkg-link -C out").exitCode, 0);
  EXPECT_EQ(ReadHostFile(scratch / "out/QBIOSIO.sys"), "driver bytes");
}

}  // namespace
}  // namespace tarvolin
