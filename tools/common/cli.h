#pragma once
// One way for every tool to take its options, through CLI11: "--opt value" and "--opt=value",
// the tool's own usage text for --help, --version, and exit status 2 with the valid values for
// every usage error.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolin::cli {

// The version of the tools, that of the program's version record (resources/pictures.rc).
inline constexpr const char* kVersion = "1.0.0.0";
inline constexpr int kUsageError = 2;

// Parses argv (argv[0] is not an argument) into app. nullopt: go on; otherwise the exit status,
// after the usage (for --help), the version or the error has been printed.
inline std::optional<int> Parse(CLI::App& app, std::string_view name, std::string_view usage,
                                int argc, const char* const* argv) {
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", std::string(kVersion));
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%.*s %s\n", static_cast<int>(name.size()), name.data(), kVersion);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), error.what());
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return kUsageError;
  }
  return std::nullopt;
}

// A usage error found after parsing: the message and the usage on standard error, status 2.
inline int UsageError(std::string_view name, const std::string& message, std::string_view usage) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), message.c_str());
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return kUsageError;
}

// A validator from a function that returns "" for a good value and the message otherwise.
template <typename Check>
CLI::Validator Valid(Check check, std::string description) {
  return CLI::Validator([check](std::string& value) { return check(value); },
                        std::move(description));
}

}  // namespace tarvolin::cli
