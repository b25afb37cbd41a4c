#pragma once
// Child processes and shell starts through CreateProcessW and ShellExecuteW.

#include "system/processes.h"

namespace tarvolin::win {

class Processes : public sys::Processes {
 public:
  sys::ProcessOutcome RunAndWait(const sys::ProcessLaunch& launch) override;
  bool ShellExecute(std::u16string_view verb, std::u16string_view file,
                    std::u16string_view parameters, std::u16string_view directory,
                    int showCommand) override;
};

}  // namespace tarvolin::win
