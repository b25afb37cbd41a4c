#include "flash/image_inspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "flash/bios_updater.h"
#include "image_builder.h"

namespace tarvolin {
namespace {

using fixture::ImageBuilder;

// The span borrows the string's characters and owns nothing, so the string has to outlive it. The
// cast turns char into the unsigned bytes the readers take.
std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Offset 0 doubles as "not found", and other matches count just below size minus marker length.
// "xxxxCMDBx" has 9 bytes, so offsets under 9 - 4 = 5 count and 4 is reported; "xxxxxCMDB" has its
// marker at 5, which is no longer below 5. A caller cannot tell a marker at the very start from a
// missing one.
TEST(FindMarker, ReportsTheFirstOffsetBelowSizeMinusLength) {
  struct Case {
    const char* name;
    std::string data;
    std::string marker;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"in the middle", "xxCMDBxxxx", "CMDB", 2},
      {"first of two", "xCMDBxCMDBxx", "CMDB", 1},
      {"after partial matches", "xCMxCCMDBxx", "CMDB", 5},
      {"partial match cut by the end", "xxxxxxCMD", "CMDB", 0},
      {"at offset 0, same as none", "CMDBxxxx", "CMDB", 0},
      {"none", "xxxxxxxx", "CMDB", 0},
      {"case-sensitive", "xxcmdbxxxx", "CMDB", 0},
      {"last offset that counts", "xxxxCMDBx", "CMDB", 4},
      {"at size - length, excluded", "xxxxxCMDB", "CMDB", 0},
      {"empty data", "", "CMDB", 0},
      {"empty marker", "xxCMDBxx", "", 0},
      {"data shorter than marker", "CMD", "CMDB", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindMarker(Span(c.data), c.marker), c.expected) << c.name;
  }
}

// Parsing stops at the first character that cannot continue the number and keeps what came before.
// "1e+" has no exponent digits and stays 1, "0xA" is hexadecimal 10, and "0x." falls back to its
// leading 0. Text without a number gives 0.0 rather than an error.
TEST(LeadingFloat, ReadsTheLeadingNumberLikeTheCLibrary) {
  struct Case {
    std::string text;
    double expected;
  };
  // The entry of three zero bytes needs its explicit length: built from the literal alone, the
  // string would end at the first zero and merely repeat the "" case.
  const Case cases[] = {
      {"2.2", 2.2},
      {"2.1", 2.1},
      {"10.", 10.0},
      {"3.x", 3.0},
      {" 7x", 7.0},
      {"-1.", -1.0},
      {"+.5", 0.5},
      {".5.", 0.5},
      {"1e2", 100.0},
      {"1e+", 1.0},
      {"0x1", 1.0},
      {"0xA", 10.0},
      {"0x.", 0.0},
      {"abc", 0.0},
      {"", 0.0},
      {"+..", 0.0},
      {std::string("\0\0\0", 3), 0.0},
      {"INF", INFINITY},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingFloat(c.text), c.expected) << "'" << c.text << "'";
  // NaN compares unequal even to itself, so these two texts cannot go through the EXPECT_EQ table
  // above.
  EXPECT_TRUE(std::isnan(LeadingFloat("nan")));
  EXPECT_TRUE(std::isnan(LeadingFloat("NaN")));
}

// The image's bytes go on behind the three the core version is read from.
TEST(LeadingFloat, ReadsNothingBehindItsText) {
  const struct {
    std::string_view whole;
    double expected;
  } cases[] = {{"1e23", 100.0}, {"0x1F", 1.0}, {"2.25", 2.2}, {"-1e2.", -100.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(LeadingFloat(c.whole.substr(0, c.whole.size() - 1)), c.expected) << c.whole;
  }
}

TEST(PhoenixCoreVersion, ComesFromThreeBytesAfterVersion) {
  // Bytes() returns a reference into a temporary builder that dies at the end of this statement.
  // Plain auto copies the vector; a const auto& would be left dangling.
  const auto image = ImageBuilder(0x400).CoreVersion(0x100, 0x20, "2.2.0.312").Bytes();
  const CoreVersionReading reading = ReadPhoenixCoreVersion(image);
  EXPECT_EQ(reading.cmdbIndex, 0x100u);
  // Relative to "CMDB", not to the start of the file: the absolute offset would be 0x120.
  EXPECT_EQ(reading.versionIndex, 0x20u);
  EXPECT_EQ(reading.value, 2.2);
}

TEST(PhoenixCoreVersion, MissingMarkersCountAsOffsetZero) {
  // No "CMDB" or "Version": the bytes at offset 8 of the file decide.
  EXPECT_EQ(ReadPhoenixCoreVersion(ImageBuilder(64).Put(8, "2.1.7").Bytes()).value, 2.1);
  // The three bytes read are "AAA", which hold no number, so the value falls back to 0.0.
  EXPECT_EQ(ReadPhoenixCoreVersion(ImageBuilder(64, 'A').Bytes()).value, 0.0);
  // "CMDB" without "Version": 8 bytes past "CMDB".
  const auto noVersion = ImageBuilder(64).Put(16, "CMDB").Put(24, "3.0").Bytes();
  // The missing "Version" counts as offset 0 from "CMDB", which gives 16 + 0 + 8 = 24, where "3.0"
  // was written.
  EXPECT_EQ(ReadPhoenixCoreVersion(noVersion).value, 3.0);
  // Bytes past the end of the file are absent, never read.
  EXPECT_EQ(ReadPhoenixCoreVersion(ImageBuilder(10).Put(8, "4.").Bytes()).value, 4.0);
  // Offset 8 lies past these five bytes. The fill is the digit '5', so a reader that fell back to
  // bytes it does have would give a value other than 0.0.
  EXPECT_EQ(ReadPhoenixCoreVersion(ImageBuilder(5, '5').Bytes()).value, 0.0);
}

TEST(QvlBlock, WupBlockFillsVersionModelAndPart) {
  const auto image = ImageBuilder(0x200, 0xFF).QvlWup(0x80, "P04XYZ", "Q7M21A", "XYZ").Bytes();
  BiosFileInfo info;
  ASSERT_TRUE(ReadQvlBlock(image, info));
  EXPECT_EQ(info.markerKind, MARKER_QVLWUP);
  EXPECT_EQ(info.biosVersion.View(), u"P04XYZ");
  EXPECT_EQ(info.productName.View(), u"Q7M21A");
  EXPECT_EQ(info.partNumber.View(), u"XYZ");
}

TEST(QvlBlock, FieldsKeepTheirWidths) {
  // A longer version is cut to the QVLFID width; a full model field and a four-character part
  // number give four characters, never more.
  const auto image = ImageBuilder(0x100, 0xFF)
                         .Put(0x10, "QVLFID")
                         .Put(0x10 + 10, "05ABCDEFG")
                         .Put(0x10 + 35, "MODELNAME1ABCD")
                         .Bytes();
  BiosFileInfo info;
  ASSERT_TRUE(ReadQvlBlock(image, info));
  EXPECT_EQ(info.markerKind, MARKER_QVLFID);
  EXPECT_EQ(info.biosVersion.View(), u"05ABC");
  EXPECT_EQ(info.productName.View(), u"MODELNAME1");
  EXPECT_EQ(info.partNumber.View(), u"ABCD");
}

TEST(QvlBlock, TheFirstMarkerOfEitherKindWins) {
  const auto image = ImageBuilder(0x400)
                         .QvlFid(0x300, "05AB", "LATE", "LAT")
                         .QvlWup(0x100, "P05XYZ", "EARLY", "EAR")
                         .Bytes();
  BiosFileInfo info;
  ASSERT_TRUE(ReadQvlBlock(image, info));
  EXPECT_EQ(info.markerKind, MARKER_QVLWUP);
  EXPECT_EQ(info.productName.View(), u"EARLY");
}

TEST(QvlBlock, BlocksAtTheEdgesOfTheFile) {
  BiosFileInfo info;
  EXPECT_TRUE(ReadQvlBlock(ImageBuilder(49).QvlWup(0, "P01ABC", "M", "ABC").Bytes(), info));
  EXPECT_EQ(info.partNumber.View(), u"ABC");

  // Ends exactly at the end of the file: the part number field is its last four bytes.
  const auto atEnd = ImageBuilder(149, 0xFF).QvlWup(100, "P02ABC", "END", "ABCD").Bytes();
  EXPECT_TRUE(ReadQvlBlock(atEnd, info));
  EXPECT_EQ(info.productName.View(), u"END");

  // One byte further the part number would run past the end: not found, record untouched.
  const auto cut = ImageBuilder(150, 0xFF).Put(102, "QVLWUP").Put(147, "ABC").Bytes();
  BiosFileInfo untouched;
  untouched.partNumber.Assign(u"OLD");
  EXPECT_FALSE(ReadQvlBlock(cut, untouched));
  EXPECT_EQ(untouched.partNumber.View(), u"OLD");
  EXPECT_EQ(untouched.markerKind, 0u);

  // A marker too close to the end to hold any field is not looked at.
  EXPECT_FALSE(ReadQvlBlock(ImageBuilder(8).Put(2, "QVLFID").Bytes(), untouched));
  EXPECT_FALSE(ReadQvlBlock(ImageBuilder(3).Bytes(), untouched));
}

TEST(FidBlock, FormatsUpToThreeReadTheFirstLayout) {
  for (const std::int8_t format : {std::int8_t{0}, std::int8_t{3}, std::int8_t{-1}}) {
    const auto image = ImageBuilder(0x200).Fid(0x40, format, "XYZW", "05AB", "20121231").Bytes();
    BiosFileInfo info;
    ASSERT_TRUE(ReadFidBlock(image, SYSTEM_TYPE_LAPTOP, info)) << int{format};
    EXPECT_EQ(info.markerKind, MARKER_FID);
    EXPECT_EQ(info.partNumber.View(), u"XYZ");
    EXPECT_EQ(info.biosVersion.View(), u"05AB");
    EXPECT_EQ(info.releaseYear, 2012);
    EXPECT_EQ(info.releaseMonth, 12);
    EXPECT_EQ(info.releaseDay, 31);
  }
}

TEST(FidBlock, FormatFourReadsInFrontOfTheMarker) {
  const auto image = ImageBuilder(0x200).Fid4(0x40, "XYZ", "07CD", "20200704").Bytes();
  BiosFileInfo info;
  ASSERT_TRUE(ReadFidBlock(image, SYSTEM_TYPE_PORTABLE, info));
  EXPECT_EQ(info.markerKind, MARKER_FID4);
  EXPECT_EQ(info.biosVersion.View(), u"07C");
  EXPECT_EQ(info.partNumber.View(), u"XYZ");
  EXPECT_EQ(info.releaseYear, 2020);
  EXPECT_EQ(info.releaseMonth, 7);
  EXPECT_EQ(info.releaseDay, 4);
}

TEST(FidBlock, DigitsCountAsTheirValueMinusZero) {
  // ':' is one past '9' and counts as 10 wherever it stands; the marker may open the file. 'A'
  // counts as 17 and ' ' as -16: bytes beyond '0' to '?' show the value is no mask of the byte.
  struct Case {
    const char* date;
    std::uint16_t year;
    std::uint8_t month, day;
  };
  const Case cases[] = {
      {"20:1:131", 2101, 101, 31},
      {"2A12 1A ", 3712, static_cast<std::uint8_t>(-16 * 10 + 1),
       static_cast<std::uint8_t>(17 * 10 - 16)},
  };
  for (const Case& c : cases) {
    const auto image = ImageBuilder(0x100).Fid(0, 1, "ABC", "01AB", c.date).Bytes();
    BiosFileInfo info;
    ASSERT_TRUE(ReadFidBlock(image, SYSTEM_TYPE_LAPTOP, info)) << c.date;
    EXPECT_EQ(info.releaseYear, c.year) << c.date;
    EXPECT_EQ(info.releaseMonth, c.month) << c.date;
    EXPECT_EQ(info.releaseDay, c.day) << c.date;
  }
}

// A return of 1 means that a block was found, not that the record was filled. For machine kinds
// without a $FID layout the reader returns 1 and leaves the record alone, so a caller has to look
// at the fields too.
TEST(FidBlock, WhatIsFoundButNotRead) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
    SystemType systemType;
    int expected;
  };
  // One valid block serves the first three cases, which makes the system type the sole reason that
  // nothing is read.
  const auto valid = ImageBuilder(0x100).Fid(0x20, 2, "XYZ", "05AB", "20121231").Bytes();
  // In the last case the marker is at 16 and the layout runs to +60, the end of the date, so it
  // needs 76 bytes. The image has 0x4A = 74, which leaves room for six of the eight date digits.
  const Case cases[] = {
      {"all-in-one: found, nothing read", valid, SYSTEM_TYPE_AIO, 1},
      {"desktop: found, nothing read", valid, SYSTEM_TYPE_DT, 1},
      {"notebook kind outside 8 and 9", valid, SystemType{10}, 1},
      {"format 5 refused", ImageBuilder(0x100).Fid(0x20, 5, "XYZ", "05AB", "20121231").Bytes(),
       SYSTEM_TYPE_LAPTOP, 0},
      {"format 7 refused", ImageBuilder(0x100).Fid(0x20, 7, "XYZ", "05AB", "20121231").Bytes(),
       SYSTEM_TYPE_LAPTOP, 0},
      {"no marker", ImageBuilder(0x100).Bytes(), SYSTEM_TYPE_LAPTOP, 0},
      {"format 4 within the first 20 bytes",
       ImageBuilder(0x100).Put(10, "$FID").Put(14, "\x04").Bytes(), SYSTEM_TYPE_LAPTOP, 0},
      {"date past the end of the file",
       ImageBuilder(0x4A).Fid(0x10, 2, "XYZ", "05AB", "201212").Bytes(), SYSTEM_TYPE_LAPTOP, 0},
  };
  for (const Case& c : cases) {
    BiosFileInfo info;
    EXPECT_EQ(ReadFidBlock(c.image, c.systemType, info), c.expected) << c.name;
    // Comparing whole records covers markerKind too: neither a refusal nor a block that is found
    // but not read may leave a trace.
    EXPECT_EQ(info, BiosFileInfo{}) << c.name;
  }
}

TEST(FidBlock, BlockEndingAtTheLastByte) {
  const auto image = ImageBuilder(0x60).Fid(0x60 - 60, 2, "XYZ", "05AB", "20121231").Bytes();
  BiosFileInfo info;
  ASSERT_TRUE(ReadFidBlock(image, SYSTEM_TYPE_LAPTOP, info));
  EXPECT_EQ(info.releaseDay, 31);
}

TEST(DevelRevision, BothMarkersDescribeTheImage) {
  const auto image = ImageBuilder(0x200).Devel(0x20, "XYZW").Revision(0x100, "07AB 2012").Bytes();
  BiosFileInfo info;
  EXPECT_TRUE(ReadDevelRevision(image, info));
  EXPECT_EQ(info.markerKind, MARKER_DEVEL);
  EXPECT_EQ(info.partNumber.View(), u"XYZ");
  EXPECT_EQ(info.biosVersion.View(), u"07AB 2012");
}

TEST(DevelRevision, HalfAResultIsKept) {
  BiosFileInfo develOnly;
  EXPECT_FALSE(ReadDevelRevision(ImageBuilder(0x100).Devel(0x10, "XYZ").Bytes(), develOnly));
  EXPECT_EQ(develOnly.markerKind, MARKER_DEVEL);
  EXPECT_EQ(develOnly.partNumber.View(), u"XYZ");
  EXPECT_TRUE(develOnly.biosVersion.Empty());

  BiosFileInfo revisionOnly;
  revisionOnly.partNumber.Assign(u"OLD");
  EXPECT_FALSE(ReadDevelRevision(ImageBuilder(0x100).Revision(0x10, "08").Bytes(), revisionOnly));
  EXPECT_EQ(revisionOnly.partNumber.View(), u"OLD");
  EXPECT_EQ(revisionOnly.biosVersion.View(), u"08");

  BiosFileInfo neither;
  EXPECT_FALSE(ReadDevelRevision(ImageBuilder(0x100).Bytes(), neither));
  EXPECT_EQ(neither.markerKind, MARKER_DEVEL);
}

TEST(DevelRevision, VersionTextStopsAt256AndAtTheFileEnd) {
  const std::string longVersion(300, 'V');
  BiosFileInfo info;
  ReadDevelRevision(ImageBuilder(0x400).Revision(0, longVersion).Bytes(), info);
  EXPECT_EQ(info.biosVersion.Size(), 256u);

  // A version text that runs into the end of the file without its zero byte is not read.
  BiosFileInfo cut;
  ReadDevelRevision(ImageBuilder(40, 'V').Put(0, "$Revision:").Bytes(), cut);
  EXPECT_TRUE(cut.biosVersion.Empty());
  // "DEVEL" with fewer than three bytes behind it before the end.
  EXPECT_FALSE(ReadDevelRevision(ImageBuilder(7, 'X').Put(0, "DEVEL").Bytes(), cut));
  EXPECT_TRUE(cut.partNumber.Empty());
}

// The reader the machine's kind chooses, told apart by the part number each block carries.
TEST(DescribeImage, TheMachineKindChoosesTheReader) {
  const std::vector<std::uint8_t> blocks = ImageBuilder(0x1000)
                                               .CoreVersion(0x100, 0x30, "2.1.0")
                                               .Fid(0x300, 2, "FFF", "05AB", "20121231")
                                               .Devel(0x500, "DDD")
                                               .Revision(0x600, "R07")
                                               .Bytes();
  // The QVL block starts at 0x800 and the copy covers the bytes below it, so this image holds all
  // the blocks at once. The QVL block comes last in it, so a QVL result means precedence, not
  // position.
  std::vector<std::uint8_t> withQvl = ImageBuilder(0x1000).QvlWup(0x800, "P05", "M", "QQQ").Bytes();
  std::copy_n(blocks.begin(), 0x800, withQvl.begin());
  const std::vector<std::uint8_t> empty;

  // These three differ in the BIOS vendor alone, so differing results for one image come from the
  // vendor.
  constexpr MachineKind kPhoenix{BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_SMSC};
  constexpr MachineKind kAmi{BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_SMSC};
  constexpr MachineKind kLegacy{BIOS_VENDOR_PHOENIX_LEGACY, SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_SMSC};
  struct Case {
    const char* name;
    // A reference, so the cases share the 4 KiB images instead of copying them; the three vectors
    // have to outlive the table.
    const std::vector<std::uint8_t>& image;
    MachineKind machine;
    const char16_t* partNumber;
    std::uint32_t markerKind;
    bool qvlBlockRead;
    bool coreVersionRead;
    ImageRefusal refusal;
  };
  // A QVL block wins for all three vendors. Without one, Phoenix goes to DEVEL/$Revision, AMI to
  // $FID, and legacy has no reader. The Renesas notebook is refused before anything is read,
  // though its image has a QVL block, while the Renesas desktop is not. The core version is read
  // for Phoenix, but not from an empty image.
  const Case cases[] = {
      {"QVL on Phoenix", withQvl, kPhoenix, u"QQQ", MARKER_QVLWUP, true, true, ImageRefusal::kNone},
      {"QVL on AMI", withQvl, kAmi, u"QQQ", MARKER_QVLWUP, true, false, ImageRefusal::kNone},
      {"QVL on legacy", withQvl, kLegacy, u"QQQ", MARKER_QVLWUP, true, false, ImageRefusal::kNone},
      {"DEVEL on Phoenix", blocks, kPhoenix, u"DDD", MARKER_DEVEL, false, true,
       ImageRefusal::kNone},
      {"$FID on AMI", blocks, kAmi, u"FFF", MARKER_FID, false, false, ImageRefusal::kNone},
      {"$FID found, not read, on an AMI desktop",
       blocks,
       {BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_DT, MICOM_VENDOR_RENESAS},
       u"",
       0,
       false,
       false,
       ImageRefusal::kNone},
      {"no reader on legacy", blocks, kLegacy, u"", 0, false, false, ImageRefusal::kNoReader},
      {"Renesas notebook",
       withQvl,
       {BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_RENESAS},
       u"",
       0,
       false,
       false,
       ImageRefusal::kNoMicomFile},
      {"empty on Phoenix", empty, kPhoenix, u"", 0, false, false, ImageRefusal::kNone},
      {"empty on legacy", empty, kLegacy, u"", 0, false, false, ImageRefusal::kNoReader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageDescription described = DescribeImage(c.image, u"new.cap", c.machine);
    // The file name is recorded for refused images too, so a refusal can still be traced to its
    // file.
    EXPECT_EQ(described.image.fileName.View(), u"new.cap");
    EXPECT_EQ(described.image.partNumber.View(), c.partNumber);
    EXPECT_EQ(described.image.markerKind, c.markerKind);
    EXPECT_EQ(described.qvlBlockRead, c.qvlBlockRead);
    EXPECT_EQ(described.coreVersion.has_value(), c.coreVersionRead);
    if (described.coreVersion) {
      EXPECT_EQ(described.coreVersion->value, 2.1);
    }
    EXPECT_EQ(described.refusal, c.refusal);
  }
}

}  // namespace
}  // namespace tarvolin

namespace tarvolin {
namespace {

// Every marker at every offset of small images, each image exactly its size on the heap, so a read
// outside it shows under the address sanitizer; a block that does not fit leaves no trace.
TEST(ImageReaders, NeverReadOutsideTheImage) {
  const std::string markers[] = {"QVLFID",     "QVLWUP", "$FID",   "DEVEL",
                                 "$Revision:", "CMDB",   "Version"};
  for (std::size_t size = 0; size <= 80; ++size) {
    for (const std::string& marker : markers) {
      for (std::size_t offset = 0; offset + marker.size() <= size; ++offset) {
        for (const char format : {'\x02', '\x04'}) {
          if (format == '\x04' && marker != "$FID") continue;
          auto image = ImageBuilder(size, 'A').Put(offset, marker);
          if (marker == "$FID" && offset + 4 < size) image.Put(offset + 4, std::string(1, format));
          const std::vector<std::uint8_t> bytes = image.Bytes();
          BiosFileInfo info;
          ReadPhoenixCoreVersion(bytes);
          const bool qvl = ReadQvlBlock(bytes, info);
          EXPECT_EQ(qvl, offset + 49 <= size && marker.starts_with("QVL")) << size << marker;
          const bool fid = ReadFidBlock(bytes, SYSTEM_TYPE_LAPTOP, info);
          const bool fidFits =
              format == '\x02' ? offset + 60 <= size : offset >= 20 && offset + 13 <= size;
          EXPECT_EQ(fid, marker == "$FID" && fidFits) << size << " " << offset << int{format};
          ReadDevelRevision(bytes, info);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvolin
