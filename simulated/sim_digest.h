#pragma once
// Digests of the simulated machine, from OpenSSL.

#include "system/digest.h"

namespace tarvolin::sim {

class SimDigests : public sys::Digests {
 public:
  std::uint32_t StartSha256(std::unique_ptr<sys::Hash>& hash) override;
};

}  // namespace tarvolin::sim
