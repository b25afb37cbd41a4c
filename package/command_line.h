#pragma once
// The command-line tail: the option word UpdateFlags and the authorization file path.

#include <cstdint>
#include <string_view>

#include "package/package_options.h"
#include "support/text.h"

namespace tarvolin {

class AppLog;

// The switches for deployment tools, kept apart from the option word whose logged value callers
// know.
struct DeploymentOptions {
  bool ignoreBitLocker = false;  // /BITLOCKER=IGNORE: protection left on does not stop the run
  bool msiExitCodes = false;     // /EXITCODES=MSI: the exit code as installers give it
  FixedText<kPathCapacity> logCopyPath;  // /LOG=PATH, as given; empty without
};

// Whether the tail asks for the switch list ("/?" or "-?" as a token of its own).
bool AsksForHelp(std::u16string_view tail);

// Reads the tail and sets bits in flags; an AUTH= token fills authFilePath and is logged. False
// (the run ends with RETURN_FAIL_INVALID_OPTION) at the first token that is not an option (bits
// of earlier tokens stay set). Blanks and tabs separate tokens. A tail that did not fit (tooLong)
// and an AUTH= path that does not fit authFilePath are refused rather than cut, since a cut path
// would name another file.
[[nodiscard]] bool ParseCommandLine(std::u16string_view tail, bool tooLong, AppLog& log,
                                    UpdateFlags& flags, FixedText<kPathCapacity>& authFilePath);
// The same, with /BITLOCKER=IGNORE, /EXITCODES=MSI and /LOG=PATH read into deployment; any other
// value of those switches, and an empty or too long PATH, is an invalid option.
[[nodiscard]] bool ParseCommandLine(std::u16string_view tail, bool tooLong, AppLog& log,
                                    UpdateFlags& flags, FixedText<kPathCapacity>& authFilePath,
                                    DeploymentOptions& deployment);

// Reads only the deployment switches of the tail, wherever they stand: for a start that ends
// before the tail is parsed (a second instance) and for a tail refused at an earlier token. Every
// other token, and a switch with a value it does not know, is passed over; log: null to log
// nothing.
void ReadDeploymentSwitches(std::u16string_view tail, AppLog* log, DeploymentOptions& deployment);

// What start-up needs of the tail before the single-instance guard, since a second instance ends
// there, long before the run parses the tail: the options the tail names before its first token
// that is not one, matched as ParseCommandLine matches them, and the deployment switches wherever
// they stand, with nothing logged. Nothing of a tail that did not fit.
struct StartOptions {
  bool unattended = false;
  DeploymentOptions deployment;
};
StartOptions ReadStartOptions(std::u16string_view tail, bool tooLong);

}  // namespace tarvolin
