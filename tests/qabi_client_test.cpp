#include "platform/qabi_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "app/process.h"
#include "simulated/sim_machine.h"

namespace tarvolin {
namespace {

bool HasEvent(const sim::Recorder& recorder, std::string_view prefix) {
  return std::any_of(recorder.events.begin(), recorder.events.end(),
                     [prefix](const std::string& event) { return event.starts_with(prefix); });
}

TEST(QabiClient, UninitializedClientNeverReachesTheSemaphoreOrTheBios) {
  sim::SimMachine machine;
  Process process(machine.System());
  {
    QabiClient client(process);
    EXPECT_TRUE(client.hasSemaphore());
    EXPECT_EQ(machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);

    std::uint8_t data[16] = {0x80};
    EXPECT_EQ(client.Call(QABI_GET_BIOS_BUFFER_ADDRESS, data), QABI_NOT_INITIALIZED);
    EXPECT_EQ(client.CheckFunction(QABI_GET_BIOS_BUFFER_ADDRESS), 0);
    std::uint32_t address = 0x12345678;
    EXPECT_EQ(client.GetBiosBufferAddress(address), 0);
    EXPECT_EQ(address, 0x12345678u);
    EXPECT_EQ(data[0], 0x80);
    EXPECT_FALSE(HasEvent(machine.recorder, "semaphore.wait"));
    EXPECT_EQ(machine.sync.SemaphoreCount(u"Qavi_Sema"), 1);
  }
  // Destroying it closes the only handle.
  EXPECT_EQ(machine.sync.SemaphoreCount(u"Qavi_Sema"), std::nullopt);
}

}  // namespace
}  // namespace tarvolin
