// lpck, the BIOS team's packer: builds, lists, extracts and inspects update packages.

#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/common/cli.h"
#include "tools/lpck/commands.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(LpckUsage().c_str(), stderr);
    return tarvolin::cli::kUsageError;
  }
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(LpckUsage().c_str(), stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("lpck %s\n", tarvolin::cli::kVersion);
    return 0;
  }
  // Each command parses its own arguments, its name first.
  try {
    if (command == "pack") return LpckPack(argc - 1, argv + 1);
    if (command == "list") return LpckList(argc - 1, argv + 1);
    if (command == "extract") return LpckExtract(argc - 1, argv + 1);
    if (command == "inspect") return LpckInspect(argc - 1, argv + 1);
    if (command == "verify") return LpckVerify(argc - 1, argv + 1);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lpck %s: %s\n", argv[1], error.what());
    return 1;
  }
  std::fprintf(stderr, "lpck: unknown command \"%s\" (pack, list, extract, verify or inspect)\n",
               argv[1]);
  std::fputs(LpckUsage().c_str(), stderr);
  return tarvolin::cli::kUsageError;
}
