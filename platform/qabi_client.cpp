#include "platform/qabi_client.h"

#include "app/process.h"
#include "app/update_context.h"
#include "system/machine.h"

namespace tarvolin {

QabiClient::QabiClient(Process& process)
    : semaphore_(process.system.sync->CreateSemaphore(u"Qavi_Sema", 1, 1)) {}

QabiClient::~QabiClient() = default;

// No step initializes the client yet (neither the WMI nor the port transport is connected), so
// each call ends at its first check and the semaphore is never waited on.
unsigned QabiClient::Call(std::uint16_t /*function*/, std::span<std::uint8_t> /*data*/) {
  return QABI_NOT_INITIALIZED;
}

int QabiClient::CheckFunction(std::uint16_t /*function*/) {
  return 0;
}

int QabiClient::GetBiosBufferAddress(std::uint32_t& /*address*/) {
  return 0;
}

ResultCode AuthorizeBiosUpdate(UpdateContext& context) {
  context.biosPassword.fill(0);
  std::uint32_t address = 0;
  if (context.qabiClient.GetBiosBufferAddress(address) == 0) {
    context.process.log.Write(u"Fail to call QABI 7C(GetBiosBufferAddress)");
    return RETURN_FAIL_DEFAULT;
  }
  // Unreachable until the client can be initialized; the buffer exchange comes with that.
  return RETURN_FAIL_DEFAULT;
}

}  // namespace tarvolin
