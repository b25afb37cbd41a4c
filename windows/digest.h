#pragma once
// Digests of the running Windows, from its Cryptography API: Next Generation (bcrypt.dll).

#include "system/digest.h"

namespace tarvolin::win {

class Digests : public sys::Digests {
 public:
  std::uint32_t StartSha256(std::unique_ptr<sys::Hash>& hash) override;
};

}  // namespace tarvolin::win
