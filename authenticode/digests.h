#pragma once
// SHA-256 from OpenSSL, for the programs that run off Windows.

#include "system/digest.h"

namespace tarvolin::authenticode {

class OpenSslDigests : public sys::Digests {
 public:
  std::uint32_t StartSha256(std::unique_ptr<sys::Hash>& hash) override;
};

}  // namespace tarvolin::authenticode
