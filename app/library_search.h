#pragma once
// The refusal to run where the system cannot keep a library planted beside the program out of it.

#include "support/result_code.h"

namespace tarvolin {

class RunState;

// Windows 7 without the update KB2533623 has no SetDefaultDllDirectories, so a library beside the
// program (often a downloads folder) could be loaded into it, elevated. Logs it, shows the box that
// names the update unless the command line (in commandLine) starts unattended, and returns
// RETURN_FAIL_DEFAULT; nothing else of the run happens.
ResultCode RefuseUnsafeLibrarySearch(RunState& runState);

}  // namespace tarvolin
