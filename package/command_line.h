#pragma once
// The command-line tail: the option word UpdateFlags and the authorization file path.

#include <cstdint>
#include <string_view>

#include "package/package_options.h"
#include "support/result_code.h"
#include "support/text.h"

namespace tarvolin {

class AppLog;

// Reads the tail and sets bits in flags (UpdateFlags); an AUTH= token fills authFilePath and is
// logged. Returns 0, or RETURN_FAIL_INVALID_OPTION at the first token that is not an option (bits
// of earlier tokens stay set). Blanks and tabs separate tokens. A tail that did not fit (tooLong)
// and an AUTH= path that does not fit authFilePath are refused rather than cut, since a cut path
// would name another file.
ResultCode ParseCommandLine(std::u16string_view tail, bool tooLong, AppLog& log,
                            std::uint32_t& flags, FixedText<kPathCapacity>& authFilePath);

// What start-up needs of the tail before the single-instance guard, since a second instance ends
// there, long before the run parses the tail: the options the tail names before its first token
// that is not one, matched as ParseCommandLine matches them, with nothing logged. Nothing of a
// tail that did not fit.
struct StartOptions {
  bool unattended = false;
};
StartOptions ReadStartOptions(std::u16string_view tail, bool tooLong);

}  // namespace tarvolin
