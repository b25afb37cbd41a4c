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

bool BiosUpdater::GetNewBiosFileInfo(std::u16string_view workFolder) {
  AppLog& log = ports_.tools.log;
  sys::FileSystem& files = ports_.tools.files;
  files.SetCurrentDirectory(workFolder);

  const std::vector<std::u16string> names = ListImageFiles(files);
  if (names.empty()) {
    log.Write(u"There is no BIOS file");
    return false;
  }
  if (names.size() > 1) {
    log.Write(u"There is too many BIOS files");
    return false;
  }
  log.Write(u"Success to Get BIOS File list");
  const ImageDescription description = DescribeNewImage(names.front());
  newBios = description.image;
  log.Write(u"Success to Find BIOS file");

  if (description.refusal == ImageRefusal::kNoMicomFile) {
    log.WriteEntry(ImageRefusalText(description.refusal));
    return false;
  }
  if (description.coreVersion) TakeCoreVersion(*description.coreVersion);
  if (!description.qvlBlockRead) {
    log.Write(u"Fail to Get GetQvlEfiBiosInfo");
    // What the fallback reader finds stands even when it finds nothing; the version and model
    // check of the run then reports the mismatch.
    if (description.refusal != ImageRefusal::kNone) {
      log.WriteEntry(ImageRefusalText(description.refusal));
      return false;
    }
  }

  log.Write(u"System Information\nBIOS Vendor = %s\nPartID = %s, Bios Version: %s",
            BiosVendorName(currentSystem.biosVendor), currentSystem.partNumber.View(),
            currentSystem.biosVersion.View());
  log.Write(u"New Bios Information\nfileName : %s\nPartID = %s, Bios Version: %s",
            newBios.fileName.View(), newBios.partNumber.View(), newBios.biosVersion.View());
  return true;
}

}  // namespace tarvolin
