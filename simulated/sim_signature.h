#pragma once
// Package trust of the simulated machine: the Authenticode check of the file, and trust and policy
// from the machine description.

#include <string>
#include <vector>

#include "system/signature.h"

namespace tarvolin::sim {

struct SignatureConfig {
  std::vector<std::u16string> trustedSigners;  // subject common names of trusted certificates
  sys::TrustPolicyValue policy;                // not there unless set
};

class SimPackageTrust : public sys::PackageTrust {
 public:
  explicit SimPackageTrust(SignatureConfig initial = {}) : config(std::move(initial)) {}

  // Fed the bytes the caller read through its handle: nothing is opened here.
  std::unique_ptr<sys::SignatureCheck> BeginCheck(sys::File& file, std::u16string_view path,
                                                  const sys::SignedLayout& layout) override;
  sys::TrustPolicyValue ReadTrustPolicy() override { return config.policy; }

  SignatureConfig config;
};

}  // namespace tarvolin::sim
