#include "authenticode/digests.h"

#include <openssl/evp.h>

namespace tarvolin::authenticode {
namespace {

class OpenSslHash : public sys::Hash {
 public:
  explicit OpenSslHash(EVP_MD_CTX* context) : context_(context) {}
  ~OpenSslHash() override { EVP_MD_CTX_free(context_); }
  OpenSslHash(const OpenSslHash&) = delete;
  OpenSslHash& operator=(const OpenSslHash&) = delete;

  std::uint32_t Update(std::span<const std::uint8_t> bytes) override {
    if (bytes.empty()) return sys::digest::kOk;
    return EVP_DigestUpdate(context_, bytes.data(), bytes.size()) == 1 ? sys::digest::kOk
                                                                       : sys::digest::kFailed;
  }

  std::uint32_t Finish(sys::Sha256Value& value) override {
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_, value.data(), &size) != 1 || size != value.size()) {
      return sys::digest::kFailed;
    }
    return sys::digest::kOk;
  }

 private:
  EVP_MD_CTX* context_;
};

}  // namespace

std::uint32_t OpenSslDigests::StartSha256(std::unique_ptr<sys::Hash>& hash) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return sys::digest::kFailed;
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return sys::digest::kUnavailable;
  }
  hash = std::make_unique<OpenSslHash>(context);
  return sys::digest::kOk;
}

}  // namespace tarvolin::authenticode
