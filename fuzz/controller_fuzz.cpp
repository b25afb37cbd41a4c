// The embedded-controller and keyboard-controller protocols against a controller whose every
// answer comes from the input: each wait must end within its bound, and when the controller takes
// the unlock, its last bytes must be the unlock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "fuzz_support.h"
#include "platform/io_driver.h"
#include "simulated/sim_machine.h"
#include "system/driver.h"

namespace {

constexpr std::uint32_t kReadPort = 0x9C432400;
constexpr std::uint32_t kWritePort = 0x9C432404;

// The one script behind a whole run. Each opened device takes its bytes from the same position
// onward, so reopening a device continues the sequence instead of restarting it.
struct Answers {
  std::span<const std::uint8_t> bytes;
  std::size_t next = 0;
  // Port and value of each port write that was accepted, in order; a refused request leaves no
  // entry. The unlock check at the end reads the tail of this list.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;

  // Past the input the controller is idle: every request taken, every status clear.
  std::uint8_t Take(std::uint8_t idle) { return next < bytes.size() ? bytes[next++] : idle; }
};

class FuzzDevice : public tarvolin::sys::Device {
 public:
  explicit FuzzDevice(Answers& answers) : answers_(answers) {}
  bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t& bytesReturned) override {
    // One answer byte in eight refuses the request, as a busy driver would.
    const std::uint8_t verdict = answers_.Take(0x01);
    if ((verdict & 0x07) == 0) return false;
    if (code == kWritePort && input.size() >= 3) {
      answers_.writes.emplace_back(static_cast<std::uint16_t>(input[0] | (input[1] << 8)),
                                   input[2]);
    }
    for (auto& byte : output) byte = code == kReadPort ? answers_.Take(0x00) : 0;
    bytesReturned = static_cast<std::uint32_t>(output.size());
    return true;
  }
  bool ReadGrantees(std::vector<std::u16string>& grantees, std::uint32_t&) override {
    grantees = {u"S-1-5-32-544", u"S-1-5-18"};
    return true;
  }

 private:
  Answers& answers_;
};

// Every service operation succeeds, so the varied answers come from the device alone.
class FuzzService : public tarvolin::sys::Service {
 public:
  bool Stop() override { return true; }
  bool Delete() override { return true; }
  bool Start(std::uint32_t&) override { return true; }
};

class FuzzManager : public tarvolin::sys::ServiceManager {
 public:
  std::unique_ptr<tarvolin::sys::Service> OpenExistingService(std::u16string_view,
                                                              std::uint32_t& error) override {
    // No service ever exists beforehand, while creating one always works, which leaves
    // installation as the path open to the caller.
    error = tarvolin::sys::error::kServiceDoesNotExist;
    return nullptr;
  }
  std::unique_ptr<tarvolin::sys::Service> CreateKernelDriverService(std::u16string_view,
                                                                    std::u16string_view,
                                                                    std::u16string_view,
                                                                    std::uint32_t&) override {
    return std::make_unique<FuzzService>();
  }
};

class FuzzDrivers : public tarvolin::sys::DriverServices {
 public:
  explicit FuzzDrivers(Answers& answers) : answers_(answers) {}
  std::unique_ptr<tarvolin::sys::ServiceManager> OpenServiceManager(std::uint32_t&) override {
    return std::make_unique<FuzzManager>();
  }
  std::unique_ptr<tarvolin::sys::Device> OpenDevice(std::u16string_view, std::uint32_t&) override {
    return std::make_unique<FuzzDevice>(answers_);
  }

 private:
  Answers& answers_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tarvolin::fuzz::Fault;
  if (size < 2) return 0;
  static tarvolin::sim::SimMachine machine(tarvolin::fuzz::InMemoryMachine("controller"));
  Answers answers{std::span<const std::uint8_t>(data + 2, size - 2)};
  FuzzDrivers drivers(answers);
  tarvolin::sys::System system = machine.System();
  system.drivers = drivers;
  tarvolin::RunState runState(system);
  runState.log.InitPath();
  auto& clock = machine.clock;

  tarvolin::IoDriver driver(*runState.system.drivers, *runState.system.clock,
                            *runState.system.facts, runState.log, runState.workFolder.View());
  if (!driver.Open()) return 0;
  static_cast<void>(
      driver.SetMicomKind(static_cast<tarvolin::MicomVendor>(data[0] % 5), (data[1] & 1) != 0));
  // Bound of one operation in virtual time: the longest controller wait with its port retries.
  constexpr std::uint64_t kBoundMilliseconds = 60'000;
  auto bounded = [&](const char* name, auto operation) {
    const std::uint64_t start = clock.MonotonicMilliseconds();
    operation();
    if (clock.MonotonicMilliseconds() - start > kBoundMilliseconds) {
      Fault(std::string(name) + " waited past its bound");
    }
  };
  bounded("DisableKbcInput", [&] { static_cast<void>(driver.DisableKbcInput()); });
  bounded("BlockPowerButtonOverride",
          [&] { static_cast<void>(driver.BlockPowerButtonOverride()); });
  bounded("EnterEne3930UpdateMode", [&] { static_cast<void>(driver.EnterEne3930UpdateMode()); });
  bounded("RestoreEne3930WorkingMode",
          [&] { static_cast<void>(driver.RestoreEne3930WorkingMode()); });
  bounded("UnblockPowerButtonOverride",
          [&] { static_cast<void>(driver.UnblockPowerButtonOverride()); });
  bounded("ReloadSmscMicom", [&] { static_cast<void>(driver.ReloadSmscMicom()); });
  bool enabled = false;
  bounded("EnableKbcInput", [&] { enabled = driver.EnableKbcInput(); });
  if (enabled) {
    // Unlocked command byte written through 60h, then keyboard and auxiliary device enabled.
    const auto& writes = answers.writes;
    const std::size_t n = writes.size();
    if (n < 4 || writes[n - 4] != std::pair<std::uint16_t, std::uint8_t>{0x64, 0x60} ||
        writes[n - 3].first != 0x60 || (writes[n - 3].second & 0x03) == 0 ||
        (writes[n - 3].second & 0x30) != 0 ||
        writes[n - 2] != std::pair<std::uint16_t, std::uint8_t>{0x64, 0xAE} ||
        writes[n - 1] != std::pair<std::uint16_t, std::uint8_t>{0x64, 0xA8}) {
      Fault("input reported enabled without the unlock sequence");
    }
  }
  driver.Close();
  return 0;
}
