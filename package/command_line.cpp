/*
 * Splits the command-line tail at blanks and tabs and turns its tokens into option flags, the
 * AUTH= path and the deployment switches. ReadOptions is the strict walk, ending at the first
 * token it cannot accept; ParseCommandLine and ReadStartOptions both use it.
 * ReadDeploymentSwitches is the lenient walk that steps over such tokens. Both walks share
 * ReadDeploymentToken. Quotes have no special meaning, so a path ends at its first blank.
 */
#include "package/command_line.h"

#include <array>
#include <string_view>

#include "support/log.h"

namespace tarvolin {

namespace {

// A name matches as a prefix, so /SILENTLY also sets FLAG_SILENT; the text behind the name goes to
// take as the value.
struct OptionPrefix {
  std::u16string_view name;  // without the leading slash or hyphen
  UpdateFlags flag;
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

// kInvalid is a known switch with a value that is not accepted. It is kept apart from kNone so
// that the strict walk refuses it instead of trying kPrefixes.
enum class DeploymentToken : std::uint8_t { kNone, kRead, kInvalid };

// rest: the upper-cased token without its slash or hyphen; original: the token as given, whose
// path keeps its case.
DeploymentToken ReadDeploymentToken(std::u16string_view rest, std::u16string_view original,
                                    AppLog* log, DeploymentOptions& deployment) {
  if (rest.starts_with(u"BITLOCKER=")) {
    if (rest.substr(10) != u"IGNORE") return DeploymentToken::kInvalid;
    deployment.ignoreBitLocker = true;
    return DeploymentToken::kRead;
  }
  if (rest.starts_with(u"EXITCODES=")) {
    if (rest.substr(10) != u"MSI") return DeploymentToken::kInvalid;
    deployment.msiExitCodes = true;
    return DeploymentToken::kRead;
  }
  if (rest.starts_with(u"LOG=")) {
    // 5 rather than 4, because original still has its slash: /LOG=C:\a.log gives C:\a.log.
    const std::u16string_view path = original.substr(5);
    if (path.empty() || !deployment.logCopyPath.Fits(path)) return DeploymentToken::kInvalid;
    deployment.logCopyPath.Assign(path);
    if (log != nullptr) log->Write(u"Log file path=%s", deployment.logCopyPath.View());
    return DeploymentToken::kRead;
  }
  return DeploymentToken::kNone;
}

// Calls take(option, value) for each token in turn, value being the rest of the token after the
// option's name; false at the first token that is not an option or that take refuses. The
// deployment switches go to deployment (logged when log is given).
template <typename Take>
bool ReadOptions(std::u16string_view tail, AppLog* log, DeploymentOptions& deployment, Take take) {
  std::size_t position = 0;
  for (;;) {
    while (position < tail.size() && IsSeparator(tail[position])) ++position;
    // An empty tail, or one of blanks only, is valid and sets nothing.
    if (position == tail.size()) return true;
    std::size_t end = position;
    while (end < tail.size() && !IsSeparator(tail[end])) ++end;
    const std::u16string_view original = tail.substr(position, end - position);
    const std::u16string token = ToUpper(original);
    position = end;

    const OptionPrefix* match = nullptr;
    if (token[0] == u'/' || token[0] == u'-') {
      const std::u16string_view rest = std::u16string_view(token).substr(1);
      switch (ReadDeploymentToken(rest, original, log, deployment)) {
        case DeploymentToken::kRead:
          // Continues the outer loop, so take never sees a deployment switch.
          continue;
        case DeploymentToken::kInvalid:
          return false;
        case DeploymentToken::kNone:
          break;
      }
      for (const auto& prefix : kPrefixes) {
        if (rest.starts_with(prefix.name)) {
          match = &prefix;
          break;
        }
      }
    }
    if (match == nullptr) return false;
    // The value is cut from the upper-cased copy, so an AUTH= path arrives in capitals:
    // /auth=c:\a.xml gives C:\A.XML, from position 1 + 5. It points into token, which ends with
    // this pass, so take must copy what it keeps.
    if (!take(*match, std::u16string_view(token).substr(1 + match->name.size()))) return false;
  }
}

}  // namespace

// Looks at the whole tail, even behind tokens that ParseCommandLine would refuse. Trailing blanks
// yield an empty token, which matches nothing.
bool AsksForHelp(std::u16string_view tail) {
  std::size_t position = 0;
  while (position < tail.size()) {
    while (position < tail.size() && IsSeparator(tail[position])) ++position;
    std::size_t end = position;
    while (end < tail.size() && !IsSeparator(tail[end])) ++end;
    const std::u16string_view token = tail.substr(position, end - position);
    if (token == u"/?" || token == u"-?") return true;
    position = end;
  }
  return false;
}

bool ParseCommandLine(std::u16string_view tail, bool tooLong, AppLog& log, UpdateFlags& flags,
                      FixedText<kPathCapacity>& authFilePath) {
  // The deployment switches remain valid options here; only their values are dropped.
  DeploymentOptions ignored;
  return ParseCommandLine(tail, tooLong, log, flags, authFilePath, ignored);
}

bool ParseCommandLine(std::u16string_view tail, bool tooLong, AppLog& log, UpdateFlags& flags,
                      FixedText<kPathCapacity>& authFilePath, DeploymentOptions& deployment) {
  if (tooLong) return false;
  const bool read = ReadOptions(tail, &log, deployment,
                                [&](const OptionPrefix& option, std::u16string_view value) {
                                  if (option.flag == FLAG_AUTH) {
                                    if (!authFilePath.Fits(value)) return false;
                                    authFilePath.Assign(value);
                                    log.Write(u"Auth file path=%s", authFilePath.View());
                                  }
                                  // Bits are added to what the caller passed in. A refused AUTH=
                                  // path has returned above, so its bit is not set.
                                  flags |= option.flag;
                                  return true;
                                });
  return read;
}

void ReadDeploymentSwitches(std::u16string_view tail, AppLog* log, DeploymentOptions& deployment) {
  std::size_t position = 0;
  while (position < tail.size()) {
    while (position < tail.size() && IsSeparator(tail[position])) ++position;
    std::size_t end = position;
    while (end < tail.size() && !IsSeparator(tail[end])) ++end;
    const std::u16string_view original = tail.substr(position, end - position);
    position = end;
    // The token is empty when the tail ends in blanks, so this must be tested before its first
    // character.
    if (original.empty() || (original[0] != u'/' && original[0] != u'-')) continue;
    const std::u16string token = ToUpper(original);
    // The result is not needed: a refused value leaves deployment as it was, and the walk goes on
    // either way.
    ReadDeploymentToken(std::u16string_view(token).substr(1), original, log, deployment);
  }
}

StartOptions ReadStartOptions(std::u16string_view tail, bool tooLong) {
  StartOptions options;
  if (tooLong) return options;
  DeploymentOptions passedOver;
  // A refusal only ends this walk and keeps what came before: "/UNATTENDED x" is unattended, "x
  // /UNATTENDED" is not. Deployment values go to passedOver, as the lenient walk below collects
  // them from the whole tail.
  ReadOptions(tail, nullptr, passedOver, [&](const OptionPrefix& option, std::u16string_view) {
    if (option.flag == FLAG_UNATTENDED) options.unattended = true;
    return true;
  });
  ReadDeploymentSwitches(tail, nullptr, options.deployment);
  return options;
}

}  // namespace tarvolin
