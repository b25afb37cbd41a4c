// The authorization file as an administrator may hand it over: any bytes, any encoding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/run_state.h"
#include "fuzz_support.h"
#include "package/auth_file.h"
#include "simulated/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvolin::sim::SimMachine machine(tarvolin::fuzz::InMemoryMachine("auth-file"));
  constexpr std::u16string_view kPath = u"C:\\auth.xml";
  machine.files.PlantFile(kPath, std::string_view(reinterpret_cast<const char*>(data), size));
  machine.recorder.events.clear();
  tarvolin::RunState runState(machine.System());
  tarvolin::BiosPassword password;
  password.fill(0x55);
  const std::optional<tarvolin::ResultCode> result = tarvolin::ReadAuthFile(
      *runState.system.xml, *runState.system.facts, runState.log, kPath, password);
  if (result) {
    tarvolin::fuzz::Fault("ReadAuthFile returned " + std::to_string(tarvolin::ToNumber(*result)));
  }
  // Whatever the document, the password is whole characters followed by zero bytes.
  const auto end = std::find(password.begin(), password.end(), std::uint8_t{0});
  if (std::any_of(end, password.end(), [](std::uint8_t byte) { return byte != 0; })) {
    tarvolin::fuzz::Fault("a password byte follows a zero byte");
  }
  if (machine.files.OpenHandles(kPath) != 0) tarvolin::fuzz::Fault("the file was left open");
  return 0;
}
