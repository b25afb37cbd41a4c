// lpck, the BIOS team's packer: builds, lists, extracts and inspects update packages.

#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/lpck/commands.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  lpck pack --out OUT [--stub PROGRAM] --method capsule|direct|emmc-fota|N\n"
    "            --micom smsc|ene-kb9010|ene-kb3930|renesas|none|N\n"
    "            [--options force,no-power-check,bios-password|0xNN] [--extra-args TEXT]\n"
    "            [--threads N] FILE...\n"
    "      appends a package of FILE... (each as its base name plus \".gz\") behind PROGRAM,\n"
    "      or behind a 64-byte header for the dry-run tool when no --stub is given; compresses\n"
    "      on N threads (default: every core), with the same bytes whatever N is\n"
    "  lpck list [--json] [--verify] PACKAGE\n"
    "      shows the header and every member with its stored and expanded size, read from\n"
    "      the gzip trailer (modulo 4 GiB for large members); --verify expands every member\n"
    "  lpck extract PACKAGE -C FOLDER\n"
    "      writes the expanded members into FOLDER\n"
    "  lpck verify PACKAGE\n"
    "      tells whether the program is signed, by whom, and whether the signature still holds;\n"
    "      exit status 0 only for an intact signed file\n"
    "  lpck inspect ...\n"
    "      describes BIOS images (lpck inspect --help)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string_view command = argv[1];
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
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fprintf(stderr, "lpck: unknown command \"%s\"\n%s", argv[1], kUsage);
  return 2;
}
