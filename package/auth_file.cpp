/*
 * Takes a BIOS password out of an XML settings file and turns it into eight bytes of the ANSI code
 * page. ReadAuthFile pulls nodes from the reader and moves a small state machine forward; the text
 * it finds goes to AnsiPassword, which converts it character by character. Both clear the output
 * before anything else, so a failure to open the file or a document without a password leaves
 * zeros.
 */
#include "package/auth_file.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "support/log.h"
#include "support/secret.h"
#include "system/machine.h"
#include "system/xml.h"

namespace tarvolin {
namespace {

// Any other status from Read, whether the end of the document or an error, ends the loop.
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

// The states are passed in this order and none is left backwards: an end tag does not undo
// "setting" or "auth".
enum class State : std::uint8_t { kStart, kDeclared, kInSetting, kInAuth };

}  // namespace

void AnsiPassword(sys::SystemFacts& facts, std::u16string_view text, BiosPassword& password) {
  password.fill(0);
  std::array<std::uint8_t, 4> character{};
  const WipeOnExit wipeCharacter(character);
  std::size_t written = 0;
  std::size_t index = 0;
  // Two limits apply: eight characters here and eight bytes below. With two-byte characters the
  // byte limit is met first, after four of them.
  for (std::size_t count = 0; count < kPasswordCharacters && index < text.size(); ++count) {
    const std::size_t units =
        IsHighSurrogate(text[index]) && index + 1 < text.size() && IsLowSurrogate(text[index + 1])
            ? 2
            : 1;
    const std::size_t bytes = facts.AnsiFromCharacter(text.substr(index, units), character);
    // Stops instead of skipping, so no part of a character is stored. With seven bytes written and
    // a two-byte character next, the last byte stays zero.
    if (bytes == 0 || bytes > password.size() - written) break;
    std::copy_n(character.begin(), bytes, password.begin() + written);
    written += bytes;
    index += units;
  }
}

ResultCode ReadAuthFile(sys::XmlDocuments& xml, sys::SystemFacts& facts, AppLog& log,
                        std::u16string_view path, BiosPassword& password) {
  password.fill(0);

  std::int32_t status = 0;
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
        // Only the latest start tag is remembered. After an end tag no name is restored, so text
        // that follows a closed child is not credited to the parent that is still open.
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
            // An earlier "passwordnow" element may already have filled the password, so it is
            // cleared again before the failure is returned.
            password.fill(0);
            log.Write(u"pXmlReader->GetValue fail result : %d", status);
            return RETURN_FAIL_DEFAULT;
          }
          // A later matching element replaces the password of an earlier one, since each call
          // starts from zeros.
          AnsiPassword(facts, std::u16string_view(value.data(), std::min(length, value.size())),
                       password);
          WipeSecret(std::span(value));
        }
        break;
      case sys::XmlNodeType::kEndElement:
        inElement = false;
        element.clear();
        break;
      case sys::XmlNodeType::kOther:
        break;
    }
  }
  // Success does not tell whether a password was found; what was read before a malformed place is
  // kept.
  return 0;
}

}  // namespace tarvolin
