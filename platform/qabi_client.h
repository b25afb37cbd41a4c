#pragma once
// Client of the BIOS call interface. Nothing in the program brings it into its initialized state
// yet, so every call reports QABI_NOT_INITIALIZED and no BIOS call is ever made.

#include <cstdint>
#include <memory>
#include <span>

#include "support/result_code.h"

namespace tarvolin {

class Process;
struct UpdateContext;

namespace sys {
class Semaphore;
}

inline constexpr unsigned QABI_NOT_INITIALIZED = 8;
inline constexpr std::uint16_t QABI_GET_BIOS_BUFFER_ADDRESS = 0x7C;

class QabiClient {
 public:
  // Creates the machine-wide semaphore "Qavi_Sema" that serialises calls to the BIOS.
  explicit QabiClient(Process& process);
  ~QabiClient();
  QabiClient(const QabiClient&) = delete;
  QabiClient& operator=(const QabiClient&) = delete;

  // QABI_NOT_INITIALIZED without touching the semaphore or the BIOS when not initialized.
  unsigned Call(std::uint16_t function, std::span<std::uint8_t> data);
  // 1 when the BIOS answers the function; 0 when not initialized.
  int CheckFunction(std::uint16_t function);
  // 1 with the physical address of the BIOS buffer; 0 on failure (address left as it was).
  int GetBiosBufferAddress(std::uint32_t& address);

  bool initialized() const { return false; }
  bool hasSemaphore() const { return semaphore_ != nullptr; }

 private:
  std::unique_ptr<sys::Semaphore> semaphore_;
};

// Asks the BIOS to allow the flash. 0 when it does; otherwise the ResultCode that ends the run.
ResultCode AuthorizeBiosUpdate(UpdateContext& context);

}  // namespace tarvolin
