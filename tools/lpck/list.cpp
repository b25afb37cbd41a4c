// lpck list: the header and the members of a package, as text or as JSON for scripts. Sizes come
// from the gzip trailers, so listing costs the same whatever the members expand to; --verify
// expands every member instead, which checks the data and gives sizes the trailer cannot.

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
#include "tools/common/cli.h"
#include "tools/lpck/commands.h"
#include "tools/lpck/host_package.h"
#include "tools/lpck/names.h"

namespace tarvolin::lpck {

namespace {

// One row of the listing. The member pointer leads into the package's own vector, so the package
// must outlive the rows and must not be opened again while they are in use. When exact is false,
// the expanded size is only known modulo 4 GiB.
struct Listed {
  const WalkedMember* member;
  std::uint64_t expandedSize;
  bool exact;
};

// Puts the separator before every name but the first: a and b with a comma give a,b, and no names
// give an empty text.
std::string Join(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

// The number is always shown, so a value without a name can still be identified: an empty name
// with 7 gives unknown (7).
std::string NameOrNumber(std::string_view name, std::uint32_t value) {
  return (name.empty() ? std::string("unknown") : std::string(name)) + " (" +
         std::to_string(value) + ")";
}

constexpr int kListSchemaVersion = 1;

void PrintText(const HostPackage& package, const std::vector<Listed>& listed, bool verified) {
  const PackageHeader& header = package.Header();
  const auto options = OptionNames(header.optionBits);
  std::printf("Package offset : 0x%X\n", package.PackageOffset());
  std::printf("Options : 0x%02X%s%s%s\n", header.optionBits, options.empty() ? "" : " (",
              Join(options, ", ").c_str(), options.empty() ? "" : ")");
  std::printf("MICOM : %s\n",
              NameOrNumber(MicomName(header.micomVendor), header.micomVendor).c_str());
  std::printf("Method : %s\n",
              NameOrNumber(MethodName(header.updateMethod), header.updateMethod).c_str());
  std::printf("Extra flash arguments : %s\n", ToUtf8(header.extraFlashArgs).c_str());
  std::printf("Members : %zu\n", listed.size());
  for (const auto& item : listed) {
    std::printf("  %-40s stored %10u  expanded %12llu%s\n", Utf8Name(item.member->name).c_str(),
                item.member->storedSize, static_cast<unsigned long long>(item.expandedSize),
                item.exact ? "" : " (modulo 4 GiB)");
  }
  if (verified)
    std::printf("Verified : every member expanded whole; the sizes are those counted\n");
}

// The shape is fixed: every key is always there.
void PrintJson(const HostPackage& package, const std::vector<Listed>& listed, bool verified) {
  const PackageHeader& header = package.Header();
  const auto nameOrNull = [](std::string_view name) {
    return name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name);
  };
  nlohmann::ordered_json members = nlohmann::ordered_json::array();
  for (const Listed& item : listed) {
    members.push_back({{"name", Utf8Name(item.member->name)},
                       {"storedSize", item.member->storedSize},
                       {"expandedSize", item.expandedSize},
                       {"expandedSizeExact", item.exact}});
  }
  const nlohmann::ordered_json document = {
      {"schemaVersion", kListSchemaVersion},
      {"packageOffset", package.PackageOffset()},
      {"optionBits", header.optionBits},
      {"options", OptionNames(header.optionBits)},
      {"micomVendor", header.micomVendor},
      {"micomVendorName", nameOrNull(MicomName(header.micomVendor))},
      {"updateMethod", header.updateMethod},
      {"updateMethodName", nameOrNull(MethodName(header.updateMethod))},
      {"extraFlashArgs", ToUtf8(header.extraFlashArgs)},
      {"verified", verified},
      {"members", members}};
  std::fputs((document.dump() + "\n").c_str(), stdout);
}

}  // namespace

}  // namespace tarvolin::lpck

int LpckList(int argc, char** argv) {
  using namespace tarvolin::lpck;
  bool json = false;
  bool verify = false;
  std::string packagePath;
  CLI::App app;
  app.add_flag("--json", json);
  app.add_flag("--verify", verify);
  app.add_option("PACKAGE", packagePath)->required();
  if (const auto status = tarvolin::cli::Parse(app, "lpck list", ListUsage(), argc, argv)) {
    return *status;
  }
  const std::vector<std::string> paths = {packagePath};
  const std::filesystem::path path(paths[0]);
  HostPackage package;
  std::string error;
  if (!package.Open(path, error)) {
    std::fprintf(stderr, "lpck list: %s: %s\n", Describe(path).c_str(), error.c_str());
    return 1;
  }
  std::vector<Listed> listed;
  for (const auto& member : package.Members()) {
    std::uint64_t expanded = 0;
    bool exact = true;
    if (!verify) {
      if (!package.TrailerSize(member, expanded, exact)) {
        std::fprintf(stderr, "lpck list: %s: member %s: truncated gzip data\n",
                     Describe(path).c_str(), Utf8Name(member.name).c_str());
        return 1;
      }
      listed.push_back({&member, expanded, exact});
      continue;
    }
    const auto status = package.Expand(member, [&](std::span<const std::uint8_t> data) {
      expanded += data.size();
      return true;
    });
    if (status != tarvolin::ExpandStatus::kOk) {
      std::fprintf(stderr, "lpck list: %s: member %s: %s\n", Describe(path).c_str(),
                   Utf8Name(member.name).c_str(),
                   std::string(tarvolin::ExpandStatusText(status)).c_str());
      return 1;
    }
    listed.push_back({&member, expanded, true});
  }
  if (json) {
    PrintJson(package, listed, verify);
  } else {
    PrintText(package, listed, verify);
  }
  return 0;
}
