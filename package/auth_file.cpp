/*
 * Turns an AUTH= argument into a full local path and takes the BIOS password out of the XML file
 * at a given path. ResolveAuthFilePath joins the path to the start-up folder as text, has the file
 * system complete it, and stores it only once the checks have passed. ReadAuthFile steps through
 * the XML nodes as a small state machine and hands matching text to AnsiPassword, which fills the
 * 8 bytes. The password starts as zeros, and the buffers that hold its characters on the way are
 * wiped on exit.
 */
#include "package/auth_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "support/log.h"
#include "support/paths.h"
#include "support/secret.h"
#include "system/files.h"
#include "system/machine.h"
#include "system/xml.h"

namespace tarvolin {
namespace {

constexpr std::int32_t kReadMore = 0;

// Enough code units for 8 characters even when each is a surrogate pair.
constexpr std::size_t kPasswordUnits = 16;
constexpr std::size_t kPasswordCharacters = 8;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

enum class State : std::uint8_t { kStart, kDeclared, kInSetting, kInAuth };

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

bool StartsWithTwoSeparators(std::u16string_view path) {
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

bool HasDrive(std::u16string_view path) {
  return path.size() >= 2 && path[1] == u':';
}

// The path as Windows would have taken it with folder current, without making folder current.
std::u16string AgainstFolder(std::u16string_view folder, std::u16string_view path) {
  // Kept as given, so that the two separators reach ResolveAuthFilePath, which refuses them.
  if (StartsWithTwoSeparators(path)) return std::u16string(path);
  if (HasDrive(path)) {
    if (path.size() >= 3 && IsSeparator(path[2])) return std::u16string(path);
    const std::u16string_view rest = path.substr(2);
    // "D:name" is relative to D's own current folder: the start-up folder on its drive, else the
    // root, as the per-drive folders of the session are not taken.
    if (HasDrive(folder) && ToUpper(folder[0]) == ToUpper(path[0]))
      return PathInFolder(folder, rest);
    // With folder C:\Tools, C:a.xml is joined to C:\Tools above, while D:a.xml is joined to D:
    // here.
    return PathInFolder(path.substr(0, 2), rest);
  }
  if (!path.empty() && IsSeparator(path[0])) {
    // With folder C:\Tools, \a.xml gives C:\a.xml. A share has no drive and is put in front whole,
    // so the result is refused later.
    return (HasDrive(folder) ? std::u16string(folder.substr(0, 2)) : std::u16string(folder)) +
           std::u16string(path);
  }
  return PathInFolder(folder, path);
}

// Whether the full path or a folder on the way to it is a link; parts from the first missing one
// on do not exist.
bool ThroughLink(sys::FileSystem& files, std::u16string_view full) {
  // Starts behind the root and asks about each prefix that ends at a separator or at the end: for
  // C:\a\b.xml these are C:\a and C:\a\b.xml. This relies on full beginning with a drive.
  for (std::size_t end = 3; end <= full.size(); ++end) {
    if (end < full.size() && !IsSeparator(full[end])) continue;
    const sys::PathKind kind = files.GetPathKind(full.substr(0, end));
    if (kind == sys::PathKind::kLink) return true;
    if (kind == sys::PathKind::kMissing) return false;
  }
  return false;
}

}  // namespace

std::optional<ResultCode> ResolveAuthFilePath(sys::FileSystem& files, AppLog& log,
                                              std::u16string_view startupDirectory,
                                              FixedText<kPathCapacity>& path) {
  if (path.Empty()) return std::nullopt;
  const std::u16string composed = AgainstFolder(startupDirectory, path.View());
  // A name such as CON becomes a device path only here.
  const std::u16string full =
      StartsWithTwoSeparators(composed) ? composed : files.GetFullPath(composed);
  // ThroughLink comes last, so that the parts of a network path are not looked up and the drive it
  // relies on is known to be there.
  if (StartsWithTwoSeparators(full) || !HasDrive(full) || !path.Fits(full) ||
      ThroughLink(files, full)) {
    log.Write(u"Fail to Check Auth file path : %s", full);
    return RETURN_FAIL_INVALID_OPTION;
  }
  path.Assign(full);
  log.Write(u"Auth file full path : %s", path.View());
  return std::nullopt;
}

void AnsiPassword(sys::SystemFacts& facts, std::u16string_view text, BiosPassword& password) {
  password.fill(0);
  std::array<std::uint8_t, 4> character{};
  const WipeOnExit wipeCharacter(character);
  std::size_t written = 0;
  std::size_t index = 0;
  for (std::size_t count = 0; count < kPasswordCharacters && index < text.size(); ++count) {
    const std::size_t units =
        IsHighSurrogate(text[index]) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])
            ? 2
            : 1;
    const std::size_t bytes = facts.AnsiFromCharacter(text.substr(index, units), character);
    // Only whole characters are stored: after 7 bytes, a 2-byte character exceeds the 1 byte left,
    // the loop ends and the last byte stays zero.
    if (bytes == 0 || bytes > password.size() - written) break;
    std::copy_n(character.begin(), bytes, password.begin() + written);
    written += bytes;
    index += units;
  }
}

std::optional<ResultCode> ReadAuthFile(sys::XmlDocuments& xml, sys::SystemFacts& facts, AppLog& log,
                                       std::u16string_view path, BiosPassword& password) {
  password.fill(0);

  std::int32_t status = 0;
  // Declared before the reader, so that it is destroyed after it.
  const std::unique_ptr<sys::XmlStream> stream = xml.OpenReadStream(path, status);
  if (!stream) {
    log.Write(u"SHCreateStreamOnFile result : %d", status);
    return RETURN_FAIL_INVALID_OPTION;
  }
  const std::unique_ptr<sys::XmlReader> reader = xml.CreateReader(status);
  if (!reader) {
    log.Write(u"CreateXmlReader fail result : %d", status);
    return RETURN_FAIL_DEFAULT;
  }
  status = reader->SetInput(*stream);
  if (status < 0) {
    log.Write(u"pXmlReader->SetInput fail result : %d", status);
    return RETURN_FAIL_DEFAULT;
  }

  std::array<char16_t, kPasswordUnits> value{};
  const WipeOnExit wipeValue(value);
  // The state only moves forward. End tags do not take it back, so a passwordnow behind a closed
  // auth still counts, while a document without an XML declaration never leaves kStart. With
  // several matching texts the last one wins, as AnsiPassword starts afresh each time.
  State state = State::kStart;
  std::u16string element;
  bool inElement = false;
  sys::XmlNodeType type = sys::XmlNodeType::kOther;
  while (reader->Read(type) == kReadMore) {
    switch (type) {
      case sys::XmlNodeType::kXmlDeclaration:
        if (state == State::kStart) state = State::kDeclared;
        break;
      case sys::XmlNodeType::kElement:
        status = reader->GetLocalName(element);
        if (status < 0) {
          log.Write(u"pXmlReader->GetLocalName fail result : %d", status);
          return RETURN_FAIL_DEFAULT;
        }
        inElement = true;
        if (state == State::kDeclared && element == u"setting") {
          log.Write(u"XML Flag 1");
          state = State::kInSetting;
        } else if (state == State::kInSetting && element == u"auth") {
          log.Write(u"XML Flag 2");
          state = State::kInAuth;
        }
        break;
      case sys::XmlNodeType::kText:
        if (state == State::kInAuth && inElement && element == u"passwordnow") {
          log.Write(u"XML Flag 3");
          std::size_t length = 0;
          status = reader->GetValue(value, length);
          if (status < 0) {
            // An earlier passwordnow may have filled it already.
            password.fill(0);
            log.Write(u"pXmlReader->GetValue fail result : %d", status);
            return RETURN_FAIL_DEFAULT;
          }
          AnsiPassword(facts, std::u16string_view(value.data(), std::min(length, value.size())),
                       password);
          // Wiped at once, since the rest of the document is still to be read before wipeValue
          // runs.
          WipeSecret(std::span(value));
        }
        break;
      case sys::XmlNodeType::kEndElement:
        // Text behind a nested end tag is therefore not taken, even inside passwordnow.
        inElement = false;
        element.clear();
        break;
      case sys::XmlNodeType::kOther:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace tarvolin
