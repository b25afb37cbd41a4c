#include "windows/digest.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>

#include "windows/system_library.h"

namespace tarvolin::win {
namespace {

// bcrypt.dll is not a KnownDLL: it comes by full path from the system folder.
template <typename Function>
Function* Load(const char* name) {
  return reinterpret_cast<Function*>(SystemLibraryFunction(L"bcrypt.dll", name));
}

std::uint32_t Outcome(NTSTATUS status) {
  return static_cast<std::uint32_t>(status);
}

// BCryptHashData takes a ULONG length; a mapped package may be larger than one piece.
constexpr std::size_t kMaxPiece = 64u << 20;

class CngHash : public sys::Hash {
 public:
  CngHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE hash)
      : algorithm_(algorithm), hash_(hash) {}
  ~CngHash() override {
    if (const auto destroy = Load<decltype(BCryptDestroyHash)>("BCryptDestroyHash")) destroy(hash_);
    if (const auto close =
            Load<decltype(BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider")) {
      close(algorithm_, 0);
    }
  }
  CngHash(const CngHash&) = delete;
  CngHash& operator=(const CngHash&) = delete;

  std::uint32_t Update(std::span<const std::uint8_t> bytes) override {
    const auto hashData = Load<decltype(BCryptHashData)>("BCryptHashData");
    if (hashData == nullptr) return sys::digest::kUnavailable;
    while (!bytes.empty()) {
      const std::size_t size = std::min(bytes.size(), kMaxPiece);
      // The input is only read; the parameter lacks const.
      const NTSTATUS status =
          hashData(hash_, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(size), 0);
      if (!BCRYPT_SUCCESS(status)) return Outcome(status);
      bytes = bytes.subspan(size);
    }
    return sys::digest::kOk;
  }

  std::uint32_t Finish(sys::Sha256Value& value) override {
    const auto finish = Load<decltype(BCryptFinishHash)>("BCryptFinishHash");
    if (finish == nullptr) return sys::digest::kUnavailable;
    return Outcome(finish(hash_, value.data(), static_cast<ULONG>(value.size()), 0));
  }

 private:
  BCRYPT_ALG_HANDLE algorithm_;
  BCRYPT_HASH_HANDLE hash_;
};

}  // namespace

std::uint32_t Digests::StartSha256(std::unique_ptr<sys::Hash>& hash) {
  const auto open = Load<decltype(BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider");
  const auto create = Load<decltype(BCryptCreateHash)>("BCryptCreateHash");
  const auto close = Load<decltype(BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider");
  if (open == nullptr || create == nullptr || close == nullptr) return sys::digest::kUnavailable;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) return Outcome(status);
  // With no object buffer given, the provider keeps the hash's state itself (Windows 7 and later).
  BCRYPT_HASH_HANDLE handle = nullptr;
  status = create(algorithm, &handle, nullptr, 0, nullptr, 0, 0);
  if (!BCRYPT_SUCCESS(status)) {
    close(algorithm, 0);
    return Outcome(status);
  }
  hash = std::make_unique<CngHash>(algorithm, handle);
  return sys::digest::kOk;
}

}  // namespace tarvolin::win
