// lpck list: the header and the members of a package, as text or as JSON for scripts. Sizes come
// from the gzip trailers, so listing costs the same whatever the members expand to; --verify
// expands every member instead, which checks the data and gives sizes the trailer cannot.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/text.h"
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

void PrintText(const HostPackage& package, const std::vector<Listed>& listed) {
  const PackageHeader& header = package.Header();
  const auto options = OptionNames(header.optionBits);
  std::printf("Package offset : 0x%X\n", package.PackageOffset());
  // Without named options the last three arguments are empty and only the hexadecimal value is
  // printed, with no empty parentheses after it.
  std::printf("Options : 0x%02X%s%s%s\n", header.optionBits, options.empty() ? "" : " (",
              Join(options, ", ").c_str(), options.empty() ? "" : ")");
  std::printf("MICOM : %s\n",
              NameOrNumber(MicomName(header.micomVendor), header.micomVendor).c_str());
  std::printf("Method : %s\n",
              NameOrNumber(MethodName(header.updateMethod), header.updateMethod).c_str());
  std::printf("Extra flash arguments : %s\n", ToUtf8(header.extraFlashArgs).c_str());
  std::printf("Members : %zu\n", listed.size());
  for (const auto& item : listed) {
    // The cast matches %llu on platforms where the 64-bit type is an unsigned long instead.
    std::printf("  %-40s stored %10u  expanded %12llu%s\n", Utf8Name(item.member->name).c_str(),
                item.member->storedSize, static_cast<unsigned long long>(item.expandedSize),
                item.exact ? "" : " (modulo 4 GiB)");
  }
}

// Gives vendor and method both as number and as name, so a script can rely on the number where no
// name is known. The whole object is built in memory and written in one go, on a single line.
void PrintJson(const HostPackage& package, const std::vector<Listed>& listed) {
  const PackageHeader& header = package.Header();
  std::vector<std::string> optionNames;
  // Each name is quoted before joining, which leaves the commas of Join outside the quotes, as
  // array separators.
  for (const auto& name : OptionNames(header.optionBits)) optionNames.push_back(JsonString(name));
  std::string json =
      "{\"packageOffset\":" + std::to_string(package.PackageOffset()) +
      ",\"optionBits\":" + std::to_string(header.optionBits) + ",\"options\":[" +
      Join(optionNames, ",") + "],\"micomVendor\":" + std::to_string(header.micomVendor) +
      ",\"micomVendorName\":" + JsonString(MicomName(header.micomVendor)) +
      ",\"updateMethod\":" + std::to_string(header.updateMethod) +
      ",\"updateMethodName\":" + JsonString(MethodName(header.updateMethod)) +
      ",\"extraFlashArgs\":" + JsonString(ToUtf8(header.extraFlashArgs)) + ",\"members\":[";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) json += ",";
    json += "{\"name\":" + JsonString(Utf8Name(listed[i].member->name)) +
            ",\"storedSize\":" + std::to_string(listed[i].member->storedSize) +
            ",\"expandedSize\":" + std::to_string(listed[i].expandedSize) +
            ",\"expandedSizeExact\":" + (listed[i].exact ? "true" : "false") + "}";
  }
  json += "]}\n";
  std::fputs(json.c_str(), stdout);
}

}  // namespace

}  // namespace tarvolin::lpck

// Returns 2 for bad arguments and 1 for a package that cannot be opened or has a bad member.
// Printing waits until every member has its size, so a failure leaves standard output empty and a
// script never gets half a listing.
int LpckList(int argc, char** argv) {
  using namespace tarvolin::lpck;
  bool json = false;
  bool verify = false;
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--json") {
      json = true;
    } else if (argument == "--verify") {
      verify = true;
    } else if (argument.starts_with("--")) {
      std::fprintf(stderr, "lpck list: unknown argument %s\n", argv[i]);
      return 2;
    } else {
      paths.emplace_back(argument);
    }
  }
  // Covers both no file and several; options may stand before or after the path.
  if (paths.size() != 1) {
    std::fprintf(stderr, "lpck list: give one package file\n");
    return 2;
  }
  const std::filesystem::path path(paths[0]);
  HostPackage package;
  std::string error;
  if (!package.Open(path, error)) {
    std::fprintf(stderr, "lpck list: %s: %s\n", Describe(path).c_str(), error.c_str());
    return 1;
  }
  std::vector<Listed> listed;
  // Taken by reference because the address is kept in the row; a copy would be gone after each
  // round.
  for (const auto& member : package.Members()) {
    std::uint64_t expanded = 0;
    bool exact = true;
    // The quick way reads a few bytes per member and notices neither a wrong checksum nor damage
    // in the middle of the data.
    if (!verify) {
      if (!package.TrailerSize(member, expanded, exact)) {
        std::fprintf(stderr, "lpck list: %s: member %s: truncated gzip data\n",
                     Describe(path).c_str(), Utf8Name(member.name).c_str());
        return 1;
      }
      listed.push_back({&member, expanded, exact});
      continue;
    }
    // The sink drops the data and only adds up its length: pieces of 65536 and 100 bytes make
    // 65636. It returns true each time, so it never stops the expansion itself.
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
    // Counted byte by byte in 64 bits, so the size is exact even above 4 GiB, where the trailer's
    // field has wrapped.
    listed.push_back({&member, expanded, true});
  }
  if (json) {
    PrintJson(package, listed);
  } else {
    PrintText(package, listed);
  }
  return 0;
}
