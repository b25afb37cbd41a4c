#include "tools/lpck/pack_checks.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <utility>

#include "flash/flash_command.h"
#include "flash/image_inspection.h"
#include "package/package_options.h"
#include "platform/classification.h"
#include "platform/system_info.h"
#include "support/text.h"
#include "tools/common/host_file.h"

namespace tarvolin::lpck {
namespace {

std::u16string Upper(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

bool EndsWithIgnoreCase(std::u16string_view name, std::u16string_view suffix) {
  return name.size() >= suffix.size() &&
         Upper(name.substr(name.size() - suffix.size())) == Upper(suffix);
}

// The updater lists "*.rom" and "*.cap" in its work folder.
bool IsImageName(std::u16string_view name) {
  return EndsWithIgnoreCase(name, u".rom") || EndsWithIgnoreCase(name, u".cap");
}

std::string Name(const PackedFile& file) {
  return ToUtf8(file.expandedName);
}

bool HasAnyMarker(std::span<const std::uint8_t> image) {
  for (const char* marker : {"QVLFID", "QVLWUP", "$FID", "DEVEL", "$Revision:"}) {
    if (FindFirstMarker(image, marker, image.size())) return true;
  }
  return false;
}

// One kind of machine the package may meet.
struct Machine {
  BiosVendor vendor;
  SystemType type;
  bool wow64;
  bool amd;
};

std::string VendorText(BiosVendor vendor) {
  switch (vendor) {
    case BIOS_VENDOR_PHOENIX_LEGACY:
      return "Phoenix legacy";
    case BIOS_VENDOR_PHOENIX_EFI:
      return "Phoenix EFI";
    default:
      return "AMI EFI";
  }
}

std::string TypeText(SystemType type) {
  switch (type) {
    case SYSTEM_TYPE_DT:
      return "desktops";
    case SYSTEM_TYPE_AIO:
      return "all-in-ones";
    default:
      return "notebooks";
  }
}

class Packed {
 public:
  explicit Packed(const std::vector<PackedFile>& files) : files_(files) {}
  bool Has(std::u16string_view name) const {
    return std::any_of(files_.begin(), files_.end(), [&](const PackedFile& file) {
      return Upper(file.expandedName) == Upper(name);
    });
  }

 private:
  const std::vector<PackedFile>& files_;
};

// Why the updater would stop on this machine; empty when it would flash.
std::string MachineProblem(const Machine& machine, const PackSettings& settings,
                           const PackedFile& image, std::span<const std::uint8_t> bytes,
                           const Packed& packed) {
  SystemInfo system;
  system.biosVendor = machine.vendor;
  system.systemType = machine.type;
  system.micomVendor = static_cast<MicomVendor>(settings.micom);
  system.cpuIsAmd = machine.amd ? 1 : 0;
  const ImageDescription description = DescribeImage(bytes, image.expandedName, KindOf(system));
  if (description.refusal == ImageRefusal::kNoMicomFile) {
    return "the updater stops with \"There is no MICOM file\" (a Renesas MICOM)";
  }
  if (description.refusal == ImageRefusal::kNoReader) {
    return "the image has no QVLFID or QVLWUP block, the only one this BIOS kind reads";
  }
  const BiosFileInfo& info = description.image;
  if (!description.qvlBlockRead && info.partNumber.Empty() && info.biosVersion.Empty() &&
      !OptionBits::FromBits(settings.optionBits).Has(OPTION_FORCE)) {
    return machine.vendor == BIOS_VENDOR_AMI_EFI
               ? "the image has no QVL block and no $FID block this machine reads"
               : "the image has no QVL block and no DEVEL or $Revision: text";
  }
  const bool direct = settings.method == ToNumber(METHOD_DIRECT);
  if (direct && machine.type != SYSTEM_TYPE_DT) {
    const std::u16string driver = machine.wow64 ? u"QBIOSIO64.sys" : u"QBIOSIO32.sys";
    if (!packed.Has(driver)) return "the direct method installs " + ToUtf8(driver);
  }
  PackageOptions options;
  options.optionBits = OptionBits::FromBits(settings.optionBits);
  options.micomVendor = static_cast<MicomVendor>(settings.micom);
  options.updateMethod = static_cast<UpdateMethod>(settings.method);
  const double core = description.coreVersion ? description.coreVersion->value : 0.0;
  const auto line = BuildFlashCommandLine(system, info, core, options, machine.wow64 ? 1u : 0u);
  if (line) {
    std::u16string tool = line->substr(0, line->find(u' ')) + u".exe";
    // QWinFlash is packed for each Windows width and renamed before it runs.
    if (tool == u"QWinFlash.exe" && !packed.Has(tool)) {
      tool = machine.wow64 ? u"QWinFlash_64.exe" : u"QWinFlash_32.exe";
    }
    if (!packed.Has(tool)) return "its flash tool " + ToUtf8(tool) + " is not packed";
  }
  if (MicomUpdateRuns(system, options.updateMethod, core) && !packed.Has(u"MicoUpd_E.exe")) {
    return "its MICOM update runs MicoUpd_E.exe, which is not packed";
  }
  return "";
}

// "Phoenix EFI notebooks, AMI EFI desktops on 64-bit Windows, ..."
std::string MachinesText(const std::vector<Machine>& machines) {
  std::map<std::pair<BiosVendor, SystemType>, std::set<bool>> bits;
  std::vector<std::pair<BiosVendor, SystemType>> order;
  for (const Machine& machine : machines) {
    const auto key = std::make_pair(machine.vendor, machine.type);
    if (!bits.contains(key)) order.push_back(key);
    bits[key].insert(machine.wow64);
  }
  std::string text;
  for (const auto& key : order) {
    if (!text.empty()) text += ", ";
    text += VendorText(key.first) + " " + TypeText(key.second);
    if (bits[key].size() == 1) {
      text += *bits[key].begin() ? " on 64-bit Windows" : " on 32-bit Windows";
    }
  }
  return text;
}

std::string MethodList() {
  return "capsule (0), direct (1) or emmc-fota (2)";
}

}  // namespace

PackFindings CheckPackContents(const PackSettings& settings, const std::vector<PackedFile>& files) {
  PackFindings findings;
  auto refuse = [&](std::string text) { findings.refusals.push_back(std::move(text)); };
  if (settings.method > ToNumber(METHOD_EMMC_FOTA)) {
    refuse("--method " + std::to_string(settings.method) + ": not " + MethodList() +
           "; the updater would run it as a capsule");
  }
  if (settings.micom > ToNumber(MICOM_NOT_USE)) {
    refuse("--micom " + std::to_string(settings.micom) +
           ": not smsc (0), ene-kb9010 (1), ene-kb3930 (2), renesas (3) or none (4)");
  }

  std::vector<const PackedFile*> images;
  for (const PackedFile& file : files) {
    if (IsImageName(file.expandedName)) images.push_back(&file);
  }
  if (images.empty()) {
    refuse(
        "no BIOS image: the updater takes its image from the one *.rom or *.cap member and stops "
        "with \"There is no BIOS file\"; add the image");
    return findings;
  }
  if (images.size() > 1) {
    std::string names;
    for (const PackedFile* image : images) names += (names.empty() ? "" : ", ") + Name(*image);
    refuse("more than one BIOS image (" + names +
           "): the updater stops with \"There is too many BIOS files\"; pack only the one image");
    return findings;
  }
  const PackedFile& image = *images.front();
  if (image.size == 0) {
    refuse(Name(image) + ": the image is empty; pack the built image");
    return findings;
  }
  tools::HostFileError error = tools::HostFileError::kNone;
  const auto bytes = tools::ReadHostFile(image.path, error, tools::HostFileKinds::kAnyStream);
  if (!bytes) {
    refuse(Name(image) + ": cannot read the image");
    return findings;
  }
  if (!HasAnyMarker(*bytes)) {
    refuse(Name(image) +
           ": no marker block (QVLFID, QVLWUP, $FID, DEVEL or $Revision:) in the image, so the "
           "updater cannot tell its model or version; pack the image the BIOS build wrote");
    return findings;
  }
  const Packed packed(files);
  if (settings.method == ToNumber(METHOD_DIRECT) && !packed.Has(u"QBIOSIO32.sys") &&
      !packed.Has(u"QBIOSIO64.sys")) {
    refuse(
        "the direct method installs the I/O driver, but neither QBIOSIO32.sys nor QBIOSIO64.sys "
        "is packed; add both");
  }

  std::vector<Machine> machines;
  std::vector<BiosVendor> vendors = {BIOS_VENDOR_PHOENIX_EFI, BIOS_VENDOR_AMI_EFI};
  // Only the direct method looks into the F segment, where a Phoenix legacy BIOS shows itself.
  if (settings.method == ToNumber(METHOD_DIRECT)) vendors.push_back(BIOS_VENDOR_PHOENIX_LEGACY);
  for (const BiosVendor vendor : vendors) {
    for (const SystemType type : {SYSTEM_TYPE_LAPTOP, SYSTEM_TYPE_AIO, SYSTEM_TYPE_DT}) {
      for (const bool wow64 : {false, true}) {
        for (const bool amd : {false, true}) {
          if (amd && vendor != BIOS_VENDOR_AMI_EFI) continue;
          machines.push_back({vendor, type, wow64, amd});
        }
      }
    }
  }
  std::vector<std::string> problems;  // in order of first appearance
  std::map<std::string, std::vector<Machine>> where;
  bool someMachineFlashes = false;
  for (const Machine& machine : machines) {
    const std::string problem = MachineProblem(machine, settings, image, *bytes, packed);
    if (problem.empty()) {
      someMachineFlashes = true;
      continue;
    }
    if (!where.contains(problem)) problems.push_back(problem);
    where[problem].push_back(machine);
  }
  for (const std::string& problem : problems) {
    const std::string text = "on " + MachinesText(where[problem]) + ": " + problem;
    if (someMachineFlashes) {
      findings.warnings.push_back(text);
    } else {
      refuse(text);
    }
  }
  return findings;
}

}  // namespace tarvolin::lpck
