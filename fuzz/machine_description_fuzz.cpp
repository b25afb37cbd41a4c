// The machine description of the dry-run tool: a BIOS team's hand-written or captured file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "simulated/machine_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tarvolin::sim::MachineDescription description;
  std::string error;
  if (!tarvolin::sim::ParseMachineDescription(text, description, error)) {
    if (error.empty()) tarvolin::fuzz::Fault("a refusal without a message");
    return 0;
  }
  tarvolin::sim::SimMachine machine(description.config);
  tarvolin::sim::ApplyMachineDescription(description, machine);
  return 0;
}
