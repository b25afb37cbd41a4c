#include "package/command_line.h"

#include <array>
#include <string_view>

#include "support/log.h"

namespace tarvolin {

namespace {

struct OptionPrefix {
  std::u16string_view name;  // without the leading slash or hyphen
  std::uint32_t flag;
};

// Checked in this order; the first one a token begins with decides.
constexpr std::array<OptionPrefix, 5> kPrefixes = {{
    {u"UNATTENDED", FLAG_UNATTENDED},
    {u"SILENT", FLAG_SILENT},
    {u"NOREBOOT", FLAG_NOREBOOT},
    {u"AUTH=", FLAG_AUTH},
    {u"OPTION", FLAG_OPTION},
}};

bool IsSeparator(char16_t c) {
  return c == u' ' || c == u'\t';
}

// Calls take(option, value) for each token in turn, value being the rest of the token after the
// option's name; false at the first token that is not an option or that take refuses.
template <typename Take>
bool ReadOptions(std::u16string_view tail, Take take) {
  std::size_t position = 0;
  for (;;) {
    while (position < tail.size() && IsSeparator(tail[position])) ++position;
    if (position == tail.size()) return true;
    std::size_t end = position;
    while (end < tail.size() && !IsSeparator(tail[end])) ++end;
    const std::u16string token = ToUpper(tail.substr(position, end - position));
    position = end;

    const OptionPrefix* match = nullptr;
    if (token[0] == u'/' || token[0] == u'-') {
      const std::u16string_view rest = std::u16string_view(token).substr(1);
      for (const auto& prefix : kPrefixes) {
        if (rest.starts_with(prefix.name)) {
          match = &prefix;
          break;
        }
      }
    }
    if (match == nullptr) return false;
    if (!take(*match, std::u16string_view(token).substr(1 + match->name.size()))) return false;
  }
}

}  // namespace

ResultCode ParseCommandLine(std::u16string_view tail, bool tooLong, AppLog& log,
                            std::uint32_t& flags, FixedText<kPathCapacity>& authFilePath) {
  if (tooLong) return RETURN_FAIL_INVALID_OPTION;
  const bool read = ReadOptions(tail, [&](const OptionPrefix& option, std::u16string_view value) {
    if (option.flag == FLAG_AUTH) {
      if (!authFilePath.Fits(value)) return false;
      authFilePath.Assign(value);
      log.Write(u"Auth file path=%s", authFilePath.View());
    }
    flags |= option.flag;
    return true;
  });
  return read ? 0 : RETURN_FAIL_INVALID_OPTION;
}

StartOptions ReadStartOptions(std::u16string_view tail, bool tooLong) {
  StartOptions options;
  if (tooLong) return options;
  ReadOptions(tail, [&](const OptionPrefix& option, std::u16string_view) {
    if (option.flag == FLAG_UNATTENDED) options.unattended = true;
    return true;
  });
  return options;
}

}  // namespace tarvolin
