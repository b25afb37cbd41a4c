#include "app/bios_authorization.h"

#include "app/run_state.h"
#include "app/update_context.h"
#include "package/auth_file.h"
#include "platform/qabi_client.h"
#include "support/secret.h"

namespace tarvolin {

ResultCode AuthorizeBiosUpdate(UpdateContext& context) {
  RunState& runState = context.runState;
  BiosPassword& password = context.biosPassword;
  const WipeOnExit wipePassword(password);
  password.fill(0);

  BiosFlashPermission permission(context.qabiClient, context.ioDriver.get(), runState.log);
  if (const ResultCode opened = permission.Open(); opened != 0) return opened;

  const BiosPassword none{};
  if (permission.Request(none)) return 0;
  if ((runState.UpdateFlags() & FLAG_AUTH) == 0) return RETURN_FAIL_INVALID_OPTION;

  // The path is full since the command line was read, so no change of folder is needed here.
  const ResultCode read = ReadAuthFile(*runState.system.xml, *runState.system.facts, runState.log,
                                       context.authFilePath.View(), password);
  if (read != 0) return read;
  return permission.Request(password) ? 0 : RETURN_FAIL_INVALID_OPTION;
}

}  // namespace tarvolin
