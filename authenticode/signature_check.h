#pragma once
// The Authenticode check of a signed file, computed with OpenSSL: the image hash of the bytes fed
// to it (without the checksum, the certificate entry and the certificate table) compared with the
// digest its PKCS#7 signature vouches for, the signature checked against the signer's key, and the
// signer's common name looked up among the trusted ones. The codes are those WinVerifyTrust gives
// for the same files. Whom to trust is the caller's; this holds no policy.

#include <memory>
#include <string>
#include <vector>

#include "system/signature.h"

namespace tarvolin::authenticode {

// trustedSigners is read when the check finishes and must outlive it.
std::unique_ptr<sys::SignatureCheck> BeginCheck(const sys::SignedLayout& layout,
                                                const std::vector<std::u16string>& trustedSigners);

// Package trust that only checks signatures: the signers named are trusted, and there is no
// policy. A signature that holds by an unnamed signer is reported untrusted.
class SignatureOnlyTrust : public sys::PackageTrust {
 public:
  std::unique_ptr<sys::SignatureCheck> BeginCheck(sys::File& file, std::u16string_view path,
                                                  const sys::SignedLayout& layout) override;
  sys::TrustPolicyValue ReadTrustPolicy() override { return {}; }

  std::vector<std::u16string> trustedSigners;
};

}  // namespace tarvolin::authenticode
