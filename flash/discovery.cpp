#include <string>
#include <vector>

#include "flash/bios_updater.h"
#include "support/log.h"
#include "system/files.h"

namespace tarvolin {
namespace {

// Image files of the current directory, "*.rom" before "*.cap"; a folder named like an image is
// no candidate.
std::vector<std::u16string> ListImageFiles(sys::FileSystem& files) {
  std::vector<std::u16string> names;
  for (const std::u16string_view pattern : {u"*.rom", u"*.cap"}) {
    std::vector<sys::DirectoryEntry> entries;
    if (!files.FindFiles(pattern, entries)) continue;
    for (const sys::DirectoryEntry& entry : entries) {
      if (!entry.isDirectory) names.push_back(entry.name);
    }
  }
  return names;
}

}  // namespace

int BiosUpdater::GetNewBiosFileInfo(std::u16string_view workFolder) {
  AppLog& log = ports_.tools.log;
  sys::FileSystem& files = ports_.tools.files;
  files.SetCurrentDirectory(workFolder);

  const std::vector<std::u16string> names = ListImageFiles(files);
  if (names.empty()) {
    log.Write(u"There is no BIOS file");
    return 0;
  }
  if (names.size() > 1) {
    log.Write(u"There is too many BIOS files");
    return 0;
  }
  log.Write(u"Success to Get BIOS File list");
  newBios = BiosFileInfo{};
  newBios.fileName.Assign(names.front());
  log.Write(u"Success to Find BIOS file");

  if (currentSystem.systemType != SYSTEM_TYPE_DT &&
      currentSystem.micomVendor == MICOM_VENDOR_RENESAS) {
    log.Write(u"There is no MICOM file");
    return 0;
  }

  if (GetQvlEfiBiosInfo() == 0) {
    log.Write(u"Fail to Get GetQvlEfiBiosInfo");
    // What the fallback reader finds stands even when it finds nothing; the version and model
    // check of the run then reports the mismatch.
    switch (currentSystem.biosVendor) {
      case BIOS_VENDOR_PHOENIX_EFI:
        ReadDevelRevision();
        break;
      case BIOS_VENDOR_AMI_EFI:
        ReadFidBlock();
        break;
      default:
        log.Write(u"Fail to Get Any of BIOS File Information");
        return 0;
    }
  }

  log.Write(u"System Information\nBIOS Vendor = %s\nPartID = %s, Bios Version: %s",
            BiosVendorName(currentSystem.biosVendor), currentSystem.partNumber.View(),
            currentSystem.biosVersion.View());
  log.Write(u"New Bios Information\nfileName : %s\nPartID = %s, Bios Version: %s",
            newBios.fileName.View(), newBios.partNumber.View(), newBios.biosVersion.View());
  return 1;
}

}  // namespace tarvolin
