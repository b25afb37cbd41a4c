/*
 * Pins down the package format piece by piece: error texts, the rules for member names, the sizes
 * of header and entry, gzip expansion, and a marker in the built program. Most tests run a table
 * of inputs against expected results, so a new rule usually means a new row. The layout test
 * writes with the format's own writers and reads back with its parsers, while the unterminated
 * name is laid out by hand. The gzip test drives the expander through a source and a sink callback
 * over strings in memory. The last test reads the running executable through /proc, so it needs
 * Linux.
 */
#include "package/lpck_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "lpck_fixture.h"
#include "package/gzip_stream.h"
#include "package/package.h"
#include "support/text.h"

namespace tarvolin {
namespace {

using testing::Gzip;

// The error code is the index into this table, so the order of the texts matters as much as their
// wording. The codes just outside the range, 7 and -1, must give an empty text and not read past
// the table.
TEST(PackageErrorText, Table) {
  const std::vector<std::u16string_view> expected = {u"Success",
                                                     u"Archive empty; no files to extract",
                                                     u"Error in supplied Path",
                                                     u"Could not create output archive file",
                                                     u"Not a valid packed file",
                                                     u"Failed while extracting one of the files",
                                                     u"Input archive file failed to open"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(PackageErrorText(i), expected[i]);
  EXPECT_EQ(PackageErrorText(7), u"");
  EXPECT_EQ(PackageErrorText(-1), u"");
}

// Names are checked as stored, with their ".gz", but the device, log and short name rules look at
// what is left once the ending is gone: "CON.gz" is refused because it would expand to "CON".
TEST(MemberName, Checks) {
  using lpck::NameProblem;
  // A name that breaks several rules gets one answer, and the rows fix which. Between a slash and
  // a colon the one that comes first decides: "c:\a.gz" is kDrive, "\\?\C:\a.gz" is kFolderPart.
  // Both win over "..", and a colon wins over a missing ".gz" ending. The length rows sit on
  // either side of the limit: 256 letters and ".gz" make 259 units and leave room for the
  // terminator, one more makes 260 and does not.
  const std::vector<std::pair<std::u16string, NameProblem>> cases = {
      {u"bios.cap.gz", NameProblem::kNone},
      {u"QBIOSIO64.SYS.GZ", NameProblem::kNone},
      {u"CONSOLE.gz", NameProblem::kNone},
      {u"COM10.gz", NameProblem::kNone},
      {u"com0.bin.gz", NameProblem::kNone},
      {u"x.con.gz", NameProblem::kNone},
      {u"caf\u00E9.txt.gz", NameProblem::kNone},
      {std::u16string(259 - 3, u'a') + u".gz", NameProblem::kNone},
      {std::u16string(260 - 3, u'a') + u".gz", NameProblem::kUnterminated},
      {u"bios.cap", NameProblem::kNoGzEnding},
      {u"bios.gzip", NameProblem::kNoGzEnding},
      {u".gz", NameProblem::kEmpty},
      {u" . .gz", NameProblem::kEmpty},
      {u"a\\b.gz", NameProblem::kFolderPart},
      {u"a/b.gz", NameProblem::kFolderPart},
      {u"C:b.gz", NameProblem::kDrive},
      {u"..", NameProblem::kDotDot},
      {u"a..b.gz", NameProblem::kDotDot},
      {u"a*.gz", NameProblem::kReservedCharacter},
      {u"a\t.gz", NameProblem::kReservedCharacter},
      {u"a\u0080.gz", NameProblem::kNot8Bit},
      {u"\u4E2D.gz", NameProblem::kNot8Bit},
      {u"CON.gz", NameProblem::kDeviceName},
      {u"prn.txt.gz", NameProblem::kDeviceName},
      {u"Aux  .gz", NameProblem::kDeviceName},
      {u"NUL.a.b.gz", NameProblem::kDeviceName},
      {u"com9.gz", NameProblem::kDeviceName},
      {u"LPT1.bin.gz", NameProblem::kDeviceName},
      {u"com\u00B9.gz", NameProblem::kDeviceName},
      {u"LpT\u00B3 .x.gz", NameProblem::kDeviceName},
      {u"debugapplog.TXT.gz", NameProblem::kLogName},
      {u"DebugAppLog.txt. .gz", NameProblem::kLogName},
      {u"DebugAppLog.txt.gz.gz", NameProblem::kNone},
      {u"DEBUGA~1.TXT.gz", NameProblem::kShortName},
      {u"QFLASH~2.gz", NameProblem::kShortName},
      {u"a.b~9.gz", NameProblem::kShortName},
      {u"~1.gz", NameProblem::kShortName},
      {u"backup~.cap.gz", NameProblem::kNone},
      {u"v~x1.bin.gz", NameProblem::kNone},
      // parent parts, both slashes, drives, UNC and device paths, streams
      {u"..\\a.gz", NameProblem::kFolderPart},
      {u"../a.gz", NameProblem::kFolderPart},
      {u"a\\..\\b.gz", NameProblem::kFolderPart},
      {u"...gz", NameProblem::kDotDot},
      {u"\\\\server\\share\\a.gz", NameProblem::kFolderPart},
      {u"//server/share/a.gz", NameProblem::kFolderPart},
      {u"\\\\.\\PhysicalDrive0.gz", NameProblem::kFolderPart},
      {u"\\\\?\\C:\\a.gz", NameProblem::kFolderPart},
      {u"\\??\\C:\\a.gz", NameProblem::kFolderPart},
      {u"c:\\a.gz", NameProblem::kDrive},
      {u"Z:.gz", NameProblem::kDrive},
      {u"bios.cap:hidden.gz", NameProblem::kDrive},
      {u"bios.cap::$DATA.gz", NameProblem::kDrive},
      {u"bios.gz::$DATA", NameProblem::kDrive},
      // trailing blanks and dots, which Windows drops from the expanded name
      {u"bios.cap .gz", NameProblem::kNone},
      {u"bios.cap. .gz", NameProblem::kNone},
      {u"bios.gz.", NameProblem::kNoGzEnding},
      {u"bios.gz ", NameProblem::kNoGzEnding},
      {u"DebugAppLog.txt .gz", NameProblem::kLogName},
      // 8.3 forms
      {u"QFLASH~1.EXE.gz", NameProblem::kShortName},
      {u"PROGRA~1.gz", NameProblem::kShortName},
      // no terminator within the field, no ".gz"
      {std::u16string(u"a\0b.gz", 6), NameProblem::kUnterminated},
      {std::u16string(1000, u'a') + u".gz", NameProblem::kUnterminated},
      {u"bios", NameProblem::kNoGzEnding},
      {u"bios.g z", NameProblem::kNoGzEnding},
      {u"bios.GZ", NameProblem::kNone},
      {u"", NameProblem::kNoGzEnding},
  };
  // The message shows at most 40 units, since some names run to a thousand.
  for (const auto& [name, problem] : cases) {
    EXPECT_EQ(lpck::CheckMemberName(name), problem) << ToUtf8(name.substr(0, 40));
  }

  // Every device name, with and without extensions, blanks and dots, in either case; a name that
  // only begins like one is a file.
  std::vector<std::u16string> devices = {u"CON", u"PRN", u"AUX", u"NUL"};
  // Two stems with twelve digits each, the three superscript ones included, add 24 names to the
  // four above.
  for (const std::u16string_view stem : {u"COM", u"LPT"}) {
    for (const char16_t digit : std::u16string_view(u"123456789\u00B9\u00B2\u00B3")) {
      devices.push_back(std::u16string(stem) + digit);
    }
  }
  for (const std::u16string& device : devices) {
    std::u16string lower = device;
    // Shifts only A to Z, so the digits, superscript ones too, stay as they are in the lower-case
    // form.
    for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    for (const std::u16string& name :
         {device + u".gz", lower + u".gz", device + u".txt.gz", lower + u".a.b.gz",
          device + u" .gz", device + u"  .bin.gz", device + u". .gz"}) {
      EXPECT_EQ(lpck::CheckMemberName(name), NameProblem::kDeviceName) << ToUtf8(name);
    }
    for (const std::u16string& name : {device + u"x.gz", u"x" + device + u".gz"}) {
      EXPECT_EQ(lpck::CheckMemberName(name), NameProblem::kNone) << ToUtf8(name);
    }
  }
}

// Writes a header and an entry, reads them back at full size, then repeats both directions with
// one byte too few. The buffers start as 0xEE instead of zero, so a terminator the writer left out
// would show up as extra units in the text read back. The header buffer is one byte larger than
// needed, which the writer must accept.
TEST(PackageLayout, HeaderAndEntryAtTheirSizeAndOneShort) {
  lpck::PackageHeader header;
  header.optionBits = 0x05;
  header.micomVendor = 2;
  header.updateMethod = 1;
  header.extraFlashArgs = u"/sp";
  header.memberCount = 7;
  std::vector<std::uint8_t> headerBytes(lpck::kHeaderSize + 1, 0xEE);
  ASSERT_TRUE(lpck::WriteHeader(header, headerBytes));
  std::vector<std::uint8_t> entryBytes(lpck::kMemberEntrySize, 0xEE);
  ASSERT_TRUE(lpck::WriteMemberEntry(u"a.bin.gz", 25, entryBytes));

  struct HeaderCase {
    std::size_t size;
    lpck::HeaderStatus status;
  };
  // The magic is judged before the length: four outcomes at four sizes, where a buffer holding
  // just the magic is kShort, but one byte less cannot match it and is kBadMagic.
  for (const HeaderCase& c : {HeaderCase{lpck::kHeaderSize, lpck::HeaderStatus::kOk},
                              HeaderCase{lpck::kHeaderSize - 1, lpck::HeaderStatus::kShort},
                              HeaderCase{lpck::kMagicSize, lpck::HeaderStatus::kShort},
                              HeaderCase{lpck::kMagicSize - 1, lpck::HeaderStatus::kBadMagic}}) {
    lpck::PackageHeader read;
    EXPECT_EQ(lpck::ParseHeader(std::span(headerBytes).first(c.size), read), c.status) << c.size;
    // After a failed parse the caller's header still has its default values, so no half-read field
    // can be taken for real.
    EXPECT_EQ(read.memberCount, c.status == lpck::HeaderStatus::kOk ? 7u : 0u) << c.size;
    EXPECT_EQ(read.extraFlashArgs, c.status == lpck::HeaderStatus::kOk ? u"/sp" : u"") << c.size;
  }
  lpck::MemberEntry entry;
  // The entry parser wants the whole entry, even though the name at its front would already be
  // readable.
  EXPECT_FALSE(
      lpck::ParseMemberEntry(std::span(entryBytes).first(lpck::kMemberEntrySize - 1), entry));
  ASSERT_TRUE(lpck::ParseMemberEntry(entryBytes, entry));
  EXPECT_EQ(entry.name, u"a.bin.gz");
  EXPECT_EQ(entry.size, 25u);

  // Room for all but the last byte: nothing is written.
  std::vector<std::uint8_t> shortHeader(lpck::kHeaderSize - 1, 0xEE);
  std::vector<std::uint8_t> shortEntry(lpck::kMemberEntrySize - 1, 0xEE);
  EXPECT_FALSE(lpck::WriteHeader(header, shortHeader));
  EXPECT_FALSE(lpck::WriteMemberEntry(u"a.bin.gz", 25, shortEntry));
  for (const auto& bytes : {shortHeader, shortEntry}) {
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xEE; }));
  }
}

// A name field without a terminator is read whole, so that the name's check sees every unit: one
// unit short, this name would end in ".gz".
TEST(MemberName, AFieldWithoutTerminatorIsReadWhole) {
  // Fills the field exactly: kTextUnits - 4 letters and the four units of ".gzx" leave no room for
  // a zero.
  const std::u16string name = std::u16string(lpck::kTextUnits - 4, u'a') + u".gzx";
  std::vector<std::uint8_t> bytes(lpck::kMemberEntrySize, 0);
  for (std::size_t unit = 0; unit < name.size(); ++unit) {
    // Units are stored low byte first, whatever the byte order of the machine running the test.
    bytes[lpck::kMemberNameOffset + 2 * unit] = static_cast<std::uint8_t>(name[unit] & 0xFF);
    bytes[lpck::kMemberNameOffset + 2 * unit + 1] = static_cast<std::uint8_t>(name[unit] >> 8);
  }
  lpck::MemberEntry entry;
  ASSERT_TRUE(lpck::ParseMemberEntry(bytes, entry));
  // The missing terminator shows twice, in the parser's flag and in the name check, which goes by
  // the length alone.
  EXPECT_FALSE(entry.terminated);
  EXPECT_EQ(entry.name, name);
  EXPECT_EQ(lpck::CheckMemberName(entry.name), lpck::NameProblem::kUnterminated);
}

TEST(GzipStream, ExpandsAsTheGzipFileReaderDoes) {
  const std::string one = Gzip("first part;");
  const std::string two = Gzip(std::string(10000, 'z'));
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    ExpandStatus status;
  };
  // Input that does not start with 1F 8B is handed on unchanged, so 1F 8C is plain data. Once the
  // magic matches, a missing rest is an error: the ten header bytes alone are kTruncated, and so
  // is a second member cut short after a complete first one.
  const std::vector<Case> cases = {
      {"empty", "", "", ExpandStatus::kOk},
      {"one gzip member", one, "first part;", ExpandStatus::kOk},
      {"members back to back", one + two, "first part;" + std::string(10000, 'z'),
       ExpandStatus::kOk},
      {"garbage after a member is ignored", one + "trailing", "first part;", ExpandStatus::kOk},
      {"a single magic byte is data", "\x1F", "\x1F", ExpandStatus::kOk},
      {"not gzip passes through", "\x1F\x8Cplain", "\x1F\x8Cplain", ExpandStatus::kOk},
      {"truncated second member", one + two.substr(0, 40), "", ExpandStatus::kTruncated},
      {"header only", one.substr(0, 10), "", ExpandStatus::kTruncated},
  };
  for (const auto& c : cases) {
    // Pieces of one byte split the magic, the header and the trailer across reads; 4096 lets short
    // inputs arrive at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      std::size_t position = 0;
      std::string output;
      const ExpandStatus status = ExpandGzip(
          [&](std::span<std::uint8_t> buffer, std::size_t& bytesRead) {
            // When the input is used up this gives zero bytes and still returns true, which is how
            // the source reports its end; returning false is not used here.
            bytesRead = std::min({piece, buffer.size(), c.input.size() - position});
            std::copy_n(c.input.begin() + static_cast<std::ptrdiff_t>(position), bytesRead,
                        buffer.begin());
            position += bytesRead;
            return true;
          },
          [&](std::span<const std::uint8_t> data) {
            output.append(data.begin(), data.end());
            return true;
          });
      EXPECT_EQ(status, c.status);
      // Output is compared only on success, because a truncated stream may have delivered data
      // before the cut was noticed.
      if (c.status == ExpandStatus::kOk) {
        EXPECT_EQ(output, c.output);
      }
    }
  }
}

TEST(PackageImage, CarriesTheMarker) {
  // The marker is spelled backwards and turned round at run time. Written forwards, the literal
  // would itself be in the executable and the search would find it there. The zero added behind it
  // makes the match cover the terminator too.
  std::string needle = "@GiSnIlOvRaT";
  std::reverse(needle.begin(), needle.end());
  needle.push_back('\0');
  std::ifstream self("/proc/self/exe", std::ios::binary | std::ios::ate);
  // The file was opened at its end, so tellg gives its size; the seek back must come before the
  // read.
  std::string image(static_cast<std::size_t>(self.tellg()), '\0');
  self.seekg(0);
  self.read(image.data(), static_cast<std::streamsize>(image.size()));
  EXPECT_NE(image.find(needle), std::string::npos);
}

}  // namespace
}  // namespace tarvolin
