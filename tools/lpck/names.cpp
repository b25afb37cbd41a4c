#include "tools/lpck/names.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "package/package_options.h"
#include "platform/classification.h"

namespace tarvolin::lpck {

namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 3> kMethods = {{
    {"capsule", ToNumber(METHOD_CAPSULE)},
    {"direct", ToNumber(METHOD_DIRECT)},
    {"emmc-fota", ToNumber(METHOD_EMMC_FOTA)},
}};

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 5> kMicoms = {{
    {"smsc", ToNumber(MICOM_VENDOR_SMSC)},
    {"ene-kb9010", ToNumber(MICOM_VENDOR_ENE_KB9010)},
    {"ene-kb3930", ToNumber(MICOM_VENDOR_ENE_KB3930)},
    {"renesas", ToNumber(MICOM_VENDOR_RENESAS)},
    {"none", ToNumber(MICOM_NOT_USE)},
}};

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 3> kOptions = {{
    {"force", OPTION_FORCE.bits()},
    {"no-power-check", OPTION_NO_POWER_CHECK.bits()},
    {"bios-password", OPTION_BIOS_PASSWORD.bits()},
}};

template <typename Table>
std::optional<std::uint32_t> ByNameOrNumber(const Table& table, std::string_view text) {
  for (const auto& [name, value] : table) {
    if (name == text) return value;
  }
  return ParseNumber(text);
}

template <typename Table>
std::string_view NameOf(const Table& table, std::uint32_t value) {
  for (const auto& [name, entry] : table) {
    if (entry == value) return name;
  }
  return "";
}

}  // namespace

// Takes the whole text or nothing: "0x1F" gives 31, while "", "0x", "12k", "-1" and "4294967296"
// give nullopt. A leading zero does not mean octal, so "010" is 10.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseMethod(std::string_view text) {
  return ByNameOrNumber(kMethods, text);
}

std::optional<std::uint32_t> ParseMicom(std::string_view text) {
  return ByNameOrNumber(kMicoms, text);
}

std::optional<std::uint32_t> ParseOptions(std::string_view text) {
  // A number is accepted only as the whole text; inside a list it is an unknown name, so
  // "force,0x10" gives nullopt. An empty text is no number and skips the loop, which gives 0.
  if (const auto number = ParseNumber(text)) return number;
  std::uint32_t bits = 0;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    bool known = false;
    for (const auto& [optionName, bit] : kOptions) {
      if (optionName == name) {
        bits |= bit;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // Without this check a trailing comma would end the loop as if the list were complete.
    // "force," is refused here, "force,,bios-password" by the empty name that matches no entry.
    if (text.empty()) return std::nullopt;
  }
  return bits;
}

std::string MethodProblem(const std::string& text) {
  if (ParseMethod(text)) return "";
  return "unknown update method \"" + text + "\" (capsule, direct, emmc-fota or a number)";
}

std::string MicomProblem(const std::string& text) {
  if (ParseMicom(text)) return "";
  return "unknown MICOM kind \"" + text +
         "\" (smsc, ene-kb9010, ene-kb3930, renesas, none or a number)";
}

std::string_view MethodName(std::uint32_t method) {
  return NameOf(kMethods, method);
}
std::string_view MicomName(std::uint32_t micom) {
  return NameOf(kMicoms, micom);
}

std::vector<std::string> OptionNames(std::uint32_t optionBits) {
  std::vector<std::string> names;
  for (const auto& [name, bit] : kOptions) {
    if ((optionBits & bit) != 0) names.emplace_back(name);
  }
  return names;
}

}  // namespace tarvolin::lpck
