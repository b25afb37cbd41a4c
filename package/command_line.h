#pragma once
// The command-line tail: the option word UpdateFlags and the authorization file path.

#include "package/package_options.h"
#include "support/result_code.h"
#include "support/text.h"

namespace tarvolin {

class Process;

// Reads process.commandLine and sets bits in process.packageOptions.flags; an AUTH= token fills
// authFilePath. Returns 0, or RETURN_FAIL_INVALID_OPTION at the first token that is not an option
// (bits of earlier tokens stay set). Blanks and tabs separate tokens. A tail that did not fit
// (process.commandLineTooLong) and an AUTH= path that does not fit authFilePath are refused rather
// than cut, since a cut path would name another file.
ResultCode ParseCommandLine(Process& process, FixedText<kPathCapacity>& authFilePath);

}  // namespace tarvolin
