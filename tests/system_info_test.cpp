#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/smbios.h"
#include "sim_run.h"
#include "simulated/sim_smbios.h"

namespace tarvolin {
namespace {

using fixture::SimRun;
using Lines = std::vector<std::string>;

// The baseline for the other tests: it yields result 1, with the part number marker in the second
// OEM string. Some tests count log lines from either end, so a change to its strings or its
// processor shifts what they look at.
sim::SmbiosDescription Notebook() {
  return {
      .biosVendor = "Phoenix Technologies Ltd.",
      .biosVersion = "P04XYZ",
      .biosReleaseDate = "12/31/2012",
      .productName = "Q7M21A",
      .enclosureType = 0x89,
      .processorManufacturer = "AuthenticAMD",
      .oemStrings = std::vector<std::string>{"Board 1.0", "qvlpartn:ABCDEF"},
  };
}

// Holds copies of the outcome, because the simulated run that produced it is gone once Collect
// returns.
struct Collected {
  int result = 0;
  SystemInfo info;
  Lines log;
  std::size_t sourceReads = 0;
};

Collected Collect(sim::SmbiosConfig smbios) {
  sim::SimMachineConfig config;
  config.smbios = std::move(smbios);
  SimRun run(std::move(config));
  Collected collected;
  collected.info.biosVersion.Assign(u"stale");  // Collect starts from a cleared record
  collected.result = collected.info.Collect(*run.runState.smbiosTable, *run.runState.system.smbios,
                                            *run.runState.system.facts, run.runState.log);
  collected.log = run.LogLines();
  collected.sourceReads = run.CountEvents("smbios.read");
  return collected;
}

Collected Collect(const sim::SmbiosDescription& description) {
  return Collect(sim::SmbiosConfig{.description = description});
}

TEST(Collect, ANotebookWithEveryStructure) {
  const Collected c = Collect(Notebook());
  EXPECT_EQ(c.result, 1);
  EXPECT_EQ(c.info.partNumber.View(), u"ABC");
  EXPECT_EQ(c.info.biosVendor, BIOS_VENDOR_PHOENIX_EFI);
  EXPECT_EQ(c.info.biosVersion.View(), u"P04XYZ");
  EXPECT_EQ(c.info.productName.View(), u"Q7M21A");
  EXPECT_EQ(c.info.systemType, SYSTEM_TYPE_LAPTOP);  // 89h without the chassis-lock bit
  EXPECT_EQ(c.info.cpuIsAmd, 1u);
  EXPECT_EQ(c.info.releaseYear, 2012);
  EXPECT_EQ(c.info.releaseMonth, 12);
  EXPECT_EQ(c.info.releaseDay, 31);
  EXPECT_EQ(c.info.markerKind, 0u);
  EXPECT_EQ(c.info.micomVendor, MICOM_VENDOR_SMSC);
  EXPECT_EQ(c.log, (Lines{
                       "OEM String[0] : Board 1.0",
                       "OEM String[1] : qvlpartn:ABCDEF",
                       "Part number : ABC",
                       "BIOS Vendor : Phoenix Technologies Ltd.",
                       "BIOS Release date : 2012-12-31",
                       "BIOS Version : P04XYZ",
                       "Product name : Q7M21A",
                       "System enclosure type : SYSTEM_TYPE_LAPTOP",
                       "Processor manufacturer : AuthenticAMD",
                       "Processor manufacturer : AMD",
                   }));
}

// The marker must open the string, colon included, in upper or lower case. A leading blank or
// another character before it means no match. The result tells whether the marker was found, not
// whether a number followed: "QVLPARTN:" gives 1 with an empty part number.
TEST(Collect, PartNumberFromTheOemStrings) {
  struct Case {
    std::string oem;
    int result;
    std::u16string partNumber;
  };
  const Case cases[] = {
      {"QVLPARTN:XYZ", 1, u"XYZ"}, {"qvlpartn:ABCDEF", 1, u"ABC"}, {"QvlPartN:X", 1, u"X"},
      {"QVLPARTN:", 1, u""},       {" QVLPARTN:XYZ", 0, u""},      {"QVLPARTNXYZ", 0, u""},
      {"xQVLPARTN:XYZ", 0, u""},
  };
  for (const Case& c : cases) {
    sim::SmbiosDescription description = Notebook();
    description.oemStrings = std::vector<std::string>{c.oem};
    const Collected collected = Collect(description);
    EXPECT_EQ(collected.result, c.result) << c.oem;
    EXPECT_EQ(collected.info.partNumber.View(), c.partNumber) << c.oem;
  }
}

TEST(Collect, WithoutTheMarkerEveryStringIsLoggedAndTheResultIsZero) {
  sim::SmbiosDescription description = Notebook();
  description.oemStrings = std::vector<std::string>{"One", "Two", "Three"};
  const Collected c = Collect(description);
  EXPECT_EQ(c.result, 0);
  EXPECT_TRUE(c.info.partNumber.Empty());
  EXPECT_EQ(c.info.systemType, SYSTEM_TYPE_LAPTOP);  // every other type was still read
  // Three OEM lines and the notice come before the vendor line, which shows that reading went on
  // with the BIOS information.
  EXPECT_EQ(Lines(c.log.begin(), c.log.begin() + 5),
            (Lines{"OEM String[0] : One", "OEM String[1] : Two", "OEM String[2] : Three",
                   "Current System doesn't have Part number in oem string",
                   "BIOS Vendor : Phoenix Technologies Ltd."}));

  // A structure with no strings counts as present, so the log opens with the notice about the part
  // number and not with a type 11 failure.
  description.oemStrings = std::vector<std::string>{};
  EXPECT_EQ(Collect(description).log.front(),
            "Current System doesn't have Part number in oem string");
}

TEST(Collect, OemStringsBeyondTheTwentiethArePassedOver) {
  // The twenty fillers take indexes 0 to 19, which puts the marker at index 20, just past the
  // limit.
  std::vector<std::string> strings(20, "filler");
  strings.push_back("QVLPARTN:XYZ");
  sim::SmbiosDescription description = Notebook();
  description.oemStrings = strings;
  const Collected c = Collect(description);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.log[19], "OEM String[19] : filler");
  EXPECT_EQ(c.log[20], "Current System doesn't have Part number in oem string");
}

// Each case names the fields it changes and the full set of expected readings, so a change to one
// field that disturbs another also shows up.
TEST(Collect, VendorDateEnclosureAndProcessorReadings) {
  struct Case {
    const char* name;
    sim::SmbiosDescription change;
    BiosVendor vendor;
    std::uint16_t year;
    std::uint8_t month, day;
    SystemType systemType;
    std::uint32_t cpuIsAmd;
  };
  // The vendor must match to the last character to count as Phoenix; any other text here gives
  // AMI. Dates are read by position: month at 0, day at 3, year at 6. "1/2/2013" therefore gives
  // month 1, day 0 from "/2" and year 13 from "13". A month of -1 is stored in one byte as 255.
  // "AMD" may stand anywhere in the manufacturer text, but in capitals. The enclosure loses its
  // top bit, so 0x8D is read as 0x0D.
  const Case cases[] = {
      {"vendor without the full stop",
       {.biosVendor = "Phoenix Technologies Ltd"},
       BIOS_VENDOR_AMI_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"vendor in lower case",
       {.biosVendor = "phoenix technologies ltd."},
       BIOS_VENDOR_AMI_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"another vendor",
       {.biosVendor = "American Megatrends Inc."},
       BIOS_VENDOR_AMI_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"single-digit month and day",
       {.biosReleaseDate = "1/2/2013"},
       BIOS_VENDOR_PHOENIX_EFI,
       13,
       1,
       0,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"blanks and signs",
       {.biosReleaseDate = " 7/+4/ 999"},
       BIOS_VENDOR_PHOENIX_EFI,
       999,
       7,
       4,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"negative month",
       {.biosReleaseDate = "-1/05/2000"},
       BIOS_VENDOR_PHOENIX_EFI,
       2000,
       255,
       5,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"date without year",
       {.biosReleaseDate = "12/31"},
       BIOS_VENDOR_PHOENIX_EFI,
       0,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"desktop",
       {.enclosureType = 0x03},
       BIOS_VENDOR_PHOENIX_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_DT,
       1},
      {"all-in-one with lock",
       {.enclosureType = 0x8D},
       BIOS_VENDOR_PHOENIX_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_AIO,
       1},
      {"AMD inside the text",
       {.processorManufacturer = "Advanced AMD Inc"},
       BIOS_VENDOR_PHOENIX_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       1},
      {"amd in lower case",
       {.processorManufacturer = "amd"},
       BIOS_VENDOR_PHOENIX_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       0},
      {"Intel",
       {.processorManufacturer = "GenuineIntel"},
       BIOS_VENDOR_PHOENIX_EFI,
       2012,
       12,
       31,
       SYSTEM_TYPE_LAPTOP,
       0},
  };
  for (const Case& c : cases) {
    sim::SmbiosDescription description = Notebook();
    // A field the case leaves unset keeps the notebook's value.
    if (c.change.biosVendor) description.biosVendor = c.change.biosVendor;
    if (c.change.biosReleaseDate) description.biosReleaseDate = c.change.biosReleaseDate;
    if (c.change.enclosureType) description.enclosureType = c.change.enclosureType;
    if (c.change.processorManufacturer) {
      description.processorManufacturer = c.change.processorManufacturer;
    }
    const Collected collected = Collect(description);
    // Unusual values are stored as read and do not make the collection fail.
    EXPECT_EQ(collected.result, 1) << c.name;
    EXPECT_EQ(collected.info.biosVendor, c.vendor) << c.name;
    EXPECT_EQ(collected.info.releaseYear, c.year) << c.name;
    EXPECT_EQ(collected.info.releaseMonth, c.month) << c.name;
    EXPECT_EQ(collected.info.releaseDay, c.day) << c.name;
    EXPECT_EQ(collected.info.systemType, c.systemType) << c.name;
    EXPECT_EQ(collected.info.cpuIsAmd, c.cpuIsAmd) << c.name;
  }
}

TEST(Collect, AnEnclosureOutsideTheNameTableLogsAnEmptyName) {
  sim::SmbiosDescription description = Notebook();
  description.enclosureType = 10;
  const Collected c = Collect(description);
  EXPECT_EQ(c.info.systemType, SystemType{10});
  EXPECT_EQ(c.log[c.log.size() - 3], "System enclosure type : ");
}

TEST(Collect, AMissingStructureStopsTheCollectionThere) {
  struct Case {
    const char* name;
    sim::SmbiosDescription description;
    std::string lastLine;
  };
  // Each copy lacks one structure, and the expected last line names its type: nothing is logged
  // after the failure.
  sim::SmbiosDescription noProduct = Notebook(), noEnclosure = Notebook(), noCpu = Notebook();
  noProduct.productName.reset();
  noEnclosure.enclosureType.reset();
  noCpu.processorManufacturer.reset();
  const Case cases[] = {
      {"type 1", noProduct, "Fail Smbios type 1 through WMI insterface"},
      {"type 3", noEnclosure, "Fail Smbios type 3 through WMI insterface"},
      {"type 4", noCpu, "Fail Smbios type 4 through WMI insterface"},
  };
  for (const Case& c : cases) {
    const Collected collected = Collect(c.description);
    EXPECT_EQ(collected.result, 0) << c.name;
    EXPECT_EQ(collected.log.back(), c.lastLine) << c.name;
    // The part number stays, so the run tells this from a missing part number.
    EXPECT_EQ(collected.info.partNumber.View(), u"ABC") << c.name;
    EXPECT_EQ(collected.info.biosVersion.View(), u"P04XYZ") << c.name;
  }
}

// Type 11 may fail without ending the collection, but type 0 may not, hence two reads and two
// lines. Comparing with a fresh record also proves that the stale version set beforehand was
// cleared.
TEST(Collect, AnUnreachableSourceLeavesTheRecordEmpty) {
  const Collected c = Collect(sim::SmbiosConfig{.reachable = false});
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.info, SystemInfo{});
  EXPECT_EQ(c.sourceReads, 2u);
  EXPECT_EQ(c.log, (Lines{"Fail Smbios type 11 through WMI insterface",
                          "Fail Smbios type 0 through WMI insterface"}));
}

// With a source that answers but holds no structures, type 0 does not count as a failure: its
// texts are empty and its date is zero. The empty vendor text falls to the AMI side, and the
// collection ends at type 1.
TEST(Collect, AnEmptyTableStopsAtTheSystemInformation) {
  const Collected c = Collect(sim::SmbiosConfig{});
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.info.biosVendor, BIOS_VENDOR_AMI_EFI);
  EXPECT_EQ(c.log, (Lines{"Fail Smbios type 11 through WMI insterface",
                          "BIOS Vendor : ", "BIOS Release date : 0-0-0",
                          "BIOS Version : ", "Fail Smbios type 1 through WMI insterface"}));
}

}  // namespace
}  // namespace tarvolin
