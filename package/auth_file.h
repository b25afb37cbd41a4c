#pragma once
// The authorization settings file named by AUTH=: the BIOS password taken out of its XML.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/paths.h"
#include "support/result_code.h"
#include "support/text.h"

namespace tarvolin {

class AppLog;

namespace sys {
class FileSystem;
class SystemFacts;
class XmlDocuments;
}  // namespace sys

using BiosPassword = std::array<std::uint8_t, 8>;

// Makes the AUTH= path full, a relative one taken from startupDirectory, and refuses
// (RETURN_FAIL_INVALID_OPTION, logged) a UNC or device path ("\\.\", "\\?\"), a full path that does
// not fit, and a path any of whose parts is a link: the elevated read of a share hands the
// machine's credentials to its server, and a link lets whoever made it choose the file read. An
// empty path stays empty (it names no file).
[[nodiscard]] std::optional<ResultCode> ResolveAuthFilePath(sys::FileSystem& files, AppLog& log,
                                                            std::u16string_view startupDirectory,
                                                            FixedText<kPathCapacity>& path);

// Fills password from the text of a "passwordnow" element that follows, in document order, the
// XML declaration, a "setting" start tag and an "auth" start tag; all zero when there is none.
// nullopt, RETURN_FAIL_INVALID_OPTION when the file cannot be opened, RETURN_FAIL_DEFAULT when the
// XML reader fails. A malformed document (one with a document type among them) ends the reading
// where it breaks. The password is never logged.
[[nodiscard]] std::optional<ResultCode> ReadAuthFile(sys::XmlDocuments& xml,
                                                     sys::SystemFacts& facts, AppLog& log,
                                                     std::u16string_view path,
                                                     BiosPassword& password);

// The password's 8-bit form in the ANSI code page: as many whole characters of text as fit in the
// 8 bytes ("?" for a character the code page lacks), zero bytes behind them.
void AnsiPassword(sys::SystemFacts& facts, std::u16string_view text, BiosPassword& password);

}  // namespace tarvolin
