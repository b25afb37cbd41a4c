// The command-line tail as a deployment script may pass it: any units, any length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/application.h"
#include "app/run_state.h"
#include "fuzz_support.h"
#include "package/command_line.h"
#include "simulated/sim_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tarvolin::sim::SimMachine machine(tarvolin::fuzz::InMemoryMachine("command-line"));
  std::u16string tail(size / 2, u'\0');
  for (std::size_t i = 0; i < tail.size(); ++i) {
    tail[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  tarvolin::RunState runState(machine.System());
  tarvolin::SetCommandLine(runState, tail);
  tarvolin::FixedText<tarvolin::kPathCapacity> authFile;
  tarvolin::DeploymentOptions deployment;
  const bool read =
      tarvolin::ParseCommandLine(runState.commandLine.View(), runState.commandLineTooLong,
                                 runState.log, runState.UpdateFlags(), authFile, deployment);
  tarvolin::AsksForHelp(runState.commandLine.View());
  if (runState.commandLineTooLong && read) tarvolin::fuzz::Fault("a cut tail was accepted");
  return 0;
}
