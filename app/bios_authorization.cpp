#include "app/bios_authorization.h"

#include "app/run_state.h"
#include "app/update_context.h"
#include "package/auth_file.h"
#include "platform/qabi_client.h"
#include "support/secret.h"

namespace tarvolin {

std::optional<ResultCode> AuthorizeBiosUpdate(UpdateContext& context) {
  RunState& runState = context.runState;
  BiosPassword& password = context.biosPassword;
  const WipeOnExit wipePassword(password);
  password.fill(0);

  BiosFlashPermission permission(context.qabiClient, context.ioDriver.get(), runState.log);
  if (!permission.Open()) return RETURN_FAIL_DEFAULT;

  const BiosPassword none{};
  if (permission.Request(none)) return std::nullopt;
  if (!runState.UpdateFlags().Has(FLAG_AUTH)) return RETURN_FAIL_INVALID_OPTION;

  // The path is full since the command line was read, so no change of folder is needed here.
  if (const std::optional<ResultCode> unread =
          ReadAuthFile(*runState.system.xml, *runState.system.facts, runState.log,
                       context.authFilePath.View(), password)) {
    return *unread;
  }
  if (permission.Request(password)) return std::nullopt;
  return RETURN_FAIL_INVALID_OPTION;
}

}  // namespace tarvolin
