#pragma once
// The names lpck gives the header values on its command line and in its listing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::lpck {

// A name of the table, or a number (decimal or 0x hexadecimal).
std::optional<std::uint32_t> ParseMethod(std::string_view text);
std::optional<std::uint32_t> ParseMicom(std::string_view text);
// A comma-separated list of option names, or one number.
std::optional<std::uint32_t> ParseOptions(std::string_view text);
std::optional<std::uint32_t> ParseNumber(std::string_view text);

// "" when text is a method (or MICOM kind) ParseMethod (ParseMicom) takes; else the usage error,
// which names the valid values.
std::string MethodProblem(const std::string& text);
std::string MicomProblem(const std::string& text);

// The table's name, or "" for a value outside it.
std::string_view MethodName(std::uint32_t method);
std::string_view MicomName(std::uint32_t micom);
std::vector<std::string> OptionNames(std::uint32_t optionBits);  // known bits only

}  // namespace tarvolin::lpck
