// lpck, the BIOS team's packer: builds, lists, extracts and inspects update packages.

#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/lpck/commands.h"

namespace {

constexpr const char* kPackUsage =
    "  lpck pack --out OUT [--stub PROGRAM] --method capsule|direct|emmc-fota|N\n"
    "            --micom smsc|ene-kb9010|ene-kb3930|renesas|none|N\n"
    "            [--options force,no-power-check,bios-password|0xNN] [--extra-args TEXT]\n"
    "            [--threads N] [--force] FILE...\n"
    "      appends a package of FILE... (each as its base name plus \".gz\") behind PROGRAM,\n"
    "      or behind a 64-byte header for the dry-run tool when no --stub is given; compresses\n"
    "      on N threads (default: every core), with the same bytes whatever N is. Checks the\n"
    "      package as the updater will read it on every kind of machine first: exit 1 for a\n"
    "      package every machine would refuse (--force writes it all the same), warnings for\n"
    "      what some would refuse, exit 2 for a usage error\n";
constexpr const char* kListUsage =
    "  lpck list [--json] [--verify] PACKAGE\n"
    "      shows the header and every member with its stored and expanded size, read from\n"
    "      the gzip trailer (modulo 4 GiB for large members); --verify expands every member\n";
constexpr const char* kExtractUsage =
    "  lpck extract PACKAGE -C FOLDER\n"
    "      writes the expanded members into FOLDER\n";
constexpr const char* kVerifyUsage =
    "  lpck verify PACKAGE\n"
    "      tells whether the program is signed, by whom, and whether the signature still holds;\n"
    "      exit status 0 only for an intact signed file\n";
constexpr const char* kInspectUsage =
    "  lpck inspect ...\n"
    "      describes BIOS images (lpck inspect --help)\n";

void PrintUsage(std::FILE* stream) {
  std::fputs("usage:\n", stream);
  for (const char* part : {kPackUsage, kListUsage, kExtractUsage, kVerifyUsage, kInspectUsage}) {
    std::fputs(part, stream);
  }
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") return false;
    if (argument == "--help" || argument == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  const struct {
    std::string_view name;
    const char* usage;
  } subcommandUsages[] = {{"pack", kPackUsage},
                          {"list", kListUsage},
                          {"extract", kExtractUsage},
                          {"verify", kVerifyUsage}};
  for (const auto& subcommand : subcommandUsages) {
    if (command == subcommand.name && AsksForHelp(argc - 2, argv + 2)) {
      std::fputs("usage:\n", stdout);
      std::fputs(subcommand.usage, stdout);
      return 0;
    }
  }
  try {
    if (command == "pack") return LpckPack(argc - 2, argv + 2);
    if (command == "list") return LpckList(argc - 2, argv + 2);
    if (command == "extract") return LpckExtract(argc - 2, argv + 2);
    if (command == "inspect") return LpckInspect(argc - 2, argv + 2);
    if (command == "verify") return LpckVerify(argc - 2, argv + 2);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lpck %s: %s\n", argv[1], error.what());
    return 1;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  std::fprintf(stderr, "lpck: unknown command \"%s\"\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
