#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/bios_updater.h"
#include "image_builder.h"
#include "sim_run.h"
#include "support/text.h"

namespace tarvolin {
namespace {

using fixture::ImageBuilder;
using fixture::kWorkFolder;
using Lines = std::vector<std::string>;

class Discovery : public ::testing::Test {
 protected:
  void Plant(std::u16string_view name, const ImageBuilder& image) {
    ASSERT_TRUE(run.machine.files.PlantFile(InWorkFolder(name), image.Text()));
  }
  static std::u16string InWorkFolder(std::u16string_view name) {
    return std::u16string(kWorkFolder) + u"\\" + std::u16string(name);
  }
  // The SMSC default keeps a laptop clear of the refusal that MICOM_VENDOR_RENESAS brings.
  void System(BiosVendor vendor, SystemType type, MicomVendor micom = MICOM_VENDOR_SMSC) {
    updater.currentSystem.biosVendor = vendor;
    updater.currentSystem.systemType = type;
    updater.currentSystem.micomVendor = micom;
    updater.currentSystem.partNumber.Assign(u"XYZ");
    updater.currentSystem.biosVersion.Assign(u"P04XYZ");
  }
  int Run() { return updater.GetNewBiosFileInfo(kWorkFolder); }

  fixture::SimRun run;
  BiosUpdater updater{run.runState.UpdaterPorts()};
};

// An image whose version, P05XYZ, differs from the P04XYZ that System reports as installed, for
// the same part number XYZ.
ImageBuilder QvlWupImage() {
  return ImageBuilder(0x1000, 0xFF)
      .CoreVersion(0x200, 0x30, "2.2.0.312")
      .QvlWup(0x800, "P05XYZ", "Q7M21A", "XYZ");
}

TEST_F(Discovery, OneImageOnAPhoenixNotebook) {
  System(BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP);
  // Starts elsewhere, so that the directory check after the run proves the search itself moved to
  // the work folder.
  run.machine.files.SetCurrentDirectory(u"C:\\");
  // The file name says P04XYZ but the block inside says P05XYZ: the version must come from the
  // contents.
  Plant(u"P04XYZ.cap", QvlWupImage());
  Plant(u"notes.txt", ImageBuilder(4));

  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(updater.newBios.fileName.View(), u"P04XYZ.cap");
  EXPECT_EQ(updater.newBios.markerKind, MARKER_QVLWUP);
  EXPECT_EQ(updater.newBios.biosVersion.View(), u"P05XYZ");
  EXPECT_EQ(updater.phoenixCoreVersion, 2.2);
  EXPECT_EQ(run.machine.files.GetCurrentDirectory(), kWorkFolder);
  EXPECT_EQ(run.LogLines(), (Lines{
                                "Success to Get BIOS File list",
                                "Success to Find BIOS file",
                                "Phoenix core version CMDB index : 200",
                                "Phoenix core version Version. Index : 30",
                                "Phoenix core version : 2.200000",
                                "System Information",
                                "BIOS Vendor = BIOS_VENDOR_PHOENIX_EFI",
                                "PartID = XYZ, Bios Version: P04XYZ",
                                "New Bios Information",
                                "fileName : P04XYZ.cap",
                                "PartID = XYZ, Bios Version: P05XYZ",
                            }));
}

TEST_F(Discovery, TheImageCountDecidesFirst) {
  struct Case {
    const char* name;
    std::vector<std::u16string> files;
    std::vector<std::u16string> folders;
    int result;
    std::string firstLine;
  };
  const Case cases[] = {
      {"nothing", {}, {}, 0, "There is no BIOS file"},
      {"only other files", {u"readme.txt", u"image.bin"}, {}, 0, "There is no BIOS file"},
      {"one rom and one cap", {u"A.rom", u"B.cap"}, {}, 0, "There is too many BIOS files"},
      {"two caps", {u"A.cap", u"B.CAP"}, {}, 0, "There is too many BIOS files"},
      {"a folder named like an image",
       {u"B.cap"},
       {u"old.rom"},
       1,
       "Success to Get BIOS File list"},
  };
  for (const Case& c : cases) {
    fixture::SimRun local;
    BiosUpdater localUpdater(local.runState.UpdaterPorts());
    localUpdater.currentSystem.biosVendor = BIOS_VENDOR_AMI_EFI;
    localUpdater.newBios.biosVersion.Assign(u"untouched");
    for (const auto& name : c.files) {
      local.machine.files.PlantFile(InWorkFolder(name), QvlWupImage().Text());
    }
    for (const auto& name : c.folders) local.machine.files.PlantDirectory(InWorkFolder(name));
    EXPECT_EQ(localUpdater.GetNewBiosFileInfo(kWorkFolder), c.result) << c.name;
    const Lines log = local.LogLines();
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.front(), c.firstLine) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(log.size(), 1u) << c.name;
      EXPECT_EQ(localUpdater.newBios.biosVersion.View(), u"untouched") << c.name;
    }
  }
}

TEST_F(Discovery, PhoenixFallsBackToDevelAndRevision) {
  System(BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP);
  Plant(u"image.rom", ImageBuilder(0x400).Devel(0x40, "XYZ").Revision(0x200, "05AB"));
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(updater.newBios.markerKind, MARKER_DEVEL);
  EXPECT_EQ(updater.newBios.partNumber.View(), u"XYZ");
  EXPECT_EQ(updater.newBios.biosVersion.View(), u"05AB");
  const Lines log = run.LogLines();
  // A direct hit logs eleven lines; the failed QvlWup read adds one at index 5, after the three
  // core-version lines. Asserted so the indexing below stays in range.
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(log[5], "Fail to Get GetQvlEfiBiosInfo");
  EXPECT_EQ(log[6], "System Information");
}

TEST_F(Discovery, AmiNotebookFallsBackToTheFidBlock) {
  System(BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_LAPTOP);
  Plant(u"image.cap", ImageBuilder(0x400).Fid(0x100, 2, "XYZ", "05AB", "20121231"));
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(updater.newBios.markerKind, MARKER_FID);
  EXPECT_EQ(updater.newBios.releaseYear, 2012);
  EXPECT_EQ(updater.phoenixCoreVersion, 0.0);
  const Lines log = run.LogLines();
  EXPECT_EQ(log[2], "Fail to Get GetQvlEfiBiosInfo");  // no core-version lines for AMI
}

// A result of 1 does not mean the image was identified: the caller has to look at partNumber,
// which is empty here.
TEST_F(Discovery, AFallbackThatFindsNothingStillDescribes) {
  System(BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_LAPTOP);
  Plant(u"image.cap", ImageBuilder(0x400));
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(updater.newBios.fileName.View(), u"image.cap");
  EXPECT_TRUE(updater.newBios.partNumber.Empty());
  EXPECT_EQ(run.LogLines().back(), "PartID = , Bios Version: ");
}

TEST_F(Discovery, AnyOtherBiosKindHasNoFallback) {
  for (const BiosVendor vendor : {BIOS_VENDOR_PHOENIX_LEGACY, BIOS_VENDOR_NOT_DEFINED}) {
    fixture::SimRun local;
    BiosUpdater localUpdater(local.runState.UpdaterPorts());
    localUpdater.currentSystem.biosVendor = vendor;
    local.machine.files.PlantFile(InWorkFolder(u"image.rom"),
                                  ImageBuilder(0x400).Devel(0, "XYZ").Revision(64, "1").Text());
    EXPECT_FALSE(localUpdater.GetNewBiosFileInfo(kWorkFolder));
    EXPECT_EQ(local.LogLines(),
              (Lines{"Success to Get BIOS File list", "Success to Find BIOS file",
                     "Fail to Get GetQvlEfiBiosInfo", "Fail to Get Any of BIOS File Information"}));
  }
}

TEST_F(Discovery, ARenesasNotebookIsRefusedButARenesasDesktopDescribed) {
  System(BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_LAPTOP, MICOM_VENDOR_RENESAS);
  Plant(u"P04XYZ.cap", QvlWupImage());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(run.LogLines().back(), "There is no MICOM file");
  // The file name is stored before the refusal, the version is not.
  EXPECT_EQ(updater.newBios.fileName.View(), u"P04XYZ.cap");
  EXPECT_TRUE(updater.newBios.biosVersion.Empty());

  System(BIOS_VENDOR_AMI_EFI, SYSTEM_TYPE_DT, MICOM_VENDOR_RENESAS);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(updater.newBios.biosVersion.View(), u"P05XYZ");
}

TEST_F(Discovery, AnImageThatCannotBeReadChangesNothing) {
  System(BIOS_VENDOR_PHOENIX_EFI, SYSTEM_TYPE_LAPTOP);
  run.machine.files.SetCurrentDirectory(kWorkFolder);
  // A missing file cannot be opened; an empty one cannot be mapped.
  Plant(u"empty.cap", ImageBuilder(0));
  for (const std::u16string_view name : {u"missing.cap", u"empty.cap"}) {
    SCOPED_TRACE(ToUtf8(name));
    updater.newBios.fileName.Assign(name);
    updater.phoenixCoreVersion = 9.0;
    EXPECT_FALSE(updater.GetQvlEfiBiosInfo());
    EXPECT_FALSE(updater.ReadFidBlock());
    EXPECT_FALSE(updater.ReadDevelRevision());
    EXPECT_EQ(updater.newBios.markerKind, 0u);
    EXPECT_EQ(updater.phoenixCoreVersion, 9.0);
    EXPECT_TRUE(run.LogLines().empty());
  }
}

}  // namespace
}  // namespace tarvolin
