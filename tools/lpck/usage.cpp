// The usage texts of lpck and its commands, shown by --help and after a usage error.

#include <string>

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
constexpr const char* kInspectSummary =
    "  lpck inspect ...\n"
    "      describes BIOS images (lpck inspect --help)\n";

std::string Usage(const char* part) {
  return std::string("usage:\n") + part;
}

}  // namespace

const std::string& PackUsage() {
  static const std::string usage = Usage(kPackUsage);
  return usage;
}
const std::string& ListUsage() {
  static const std::string usage = Usage(kListUsage);
  return usage;
}
const std::string& ExtractUsage() {
  static const std::string usage = Usage(kExtractUsage);
  return usage;
}
const std::string& VerifyUsage() {
  static const std::string usage = Usage(kVerifyUsage);
  return usage;
}
const std::string& LpckUsage() {
  static const std::string usage = "usage:\n" + std::string(kPackUsage) + kListUsage +
                                   kExtractUsage + kVerifyUsage + kInspectSummary +
                                   "  lpck --version\n      prints the version\n";
  return usage;
}
