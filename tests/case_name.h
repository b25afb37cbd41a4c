#pragma once
// Test names of parameterized cases that carry their own name.

#include <gtest/gtest.h>

#include <string>

namespace tarvolin {

template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace tarvolin
