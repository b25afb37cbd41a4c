#pragma once
// The whole program on the simulated machine, headless: start-up with the single-instance guard,
// the worker's run and its report, as the Windows program's two threads would do them in order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result_code.h"

namespace tarvolin::sys {
struct System;
}

namespace tarvolin::sim {

class SimMachine;

struct ProgramOutcome {
  std::uint32_t exitCode = 0;
  ResultCode resultCode{};  // the program's own code; the exit code unless /EXITCODES= maps it
  std::string bitlocker = "not-checked";
  std::optional<std::uint32_t> bitlockerError;
  bool quitPosted = false;  // false: the dialog ended without a quit code (exit code 0)
  bool workerStarted = false;
};

// Runs the program once with commandTail as its command-line tail. The machine's status window
// keeps the window's final state for reading afterwards.
ProgramOutcome RunProgram(SimMachine& machine, std::u16string_view commandTail);
// The same with the machine's interfaces as given (a test may stand a component in).
ProgramOutcome RunProgram(SimMachine& machine, const sys::System& system,
                          std::u16string_view commandTail);

}  // namespace tarvolin::sim
