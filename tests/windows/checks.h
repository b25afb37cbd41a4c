#pragma once
// The check counter of the programs run under Wine: prints each check's outcome, counts failures.

#include <cstdio>
#include <string_view>

#include "support/format.h"
#include "support/text.h"

namespace tarvolin {

class Checks {
 public:
  template <typename... Args>
  bool operator()(bool passed, std::u16string_view format, const Args&... args) {
    std::printf("%s: %s\n", passed ? "ok" : "FAIL", ToUtf8(Format(format, args...)).c_str());
    std::fflush(stdout);
    if (!passed) ++failures_;
    return passed;
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

}  // namespace tarvolin
