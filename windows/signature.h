#pragma once
// Package trust of the running Windows: WinVerifyTrust with the Authenticode policy, and the
// machine policy that IT staff set in the registry.

#include "system/signature.h"

namespace tarvolin::win {

class PackageTrust : public sys::PackageTrust {
 public:
  // WinVerifyTrust reads the file through its handle; the path is only named to it.
  std::unique_ptr<sys::SignatureCheck> BeginCheck(sys::File& file, std::u16string_view path,
                                                  const sys::SignedLayout& layout) override;
  // HKLM\SOFTWARE\Quorvel\Tarvolin, value RequireTrustedSignature, in the 64-bit view of the
  // registry, so a 32-bit program reads what 64-bit tools set.
  sys::TrustPolicyValue ReadTrustPolicy() override;
};

}  // namespace tarvolin::win
