#include "windows/signature.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <array>
#include <string>

#include "windows/files.h"
#include "windows/system_library.h"
#include "windows/wide.h"

namespace tarvolin::win {
namespace {

constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Quorvel\\Tarvolin";
constexpr const wchar_t* kPolicyValue = L"RequireTrustedSignature";

// Wraps the Win32 error as an HRESULT, so it has the same form as the codes WinVerifyTrust
// returns.
std::uint32_t LastErrorStatus() {
  return static_cast<std::uint32_t>(HRESULT_FROM_WIN32(GetLastError()));
}

// Neither library is a KnownDLL: both come by full path from the system folder.
template <typename Function>
Function* Load(const wchar_t* library, const char* name) {
  return reinterpret_cast<Function*>(SystemLibraryFunction(library, name));
}

// WinVerifyTrust reads the file itself through the caller's handle, so the bytes the core reads
// are not needed here.
class WindowsSignatureCheck : public sys::SignatureCheck {
 public:
  WindowsSignatureCheck(HANDLE handle, std::u16string_view path)
      : handle_(handle), path_(Wide(path)) {}

  void Update(std::span<const std::uint8_t>) override {}

  sys::SignatureVerdict Finish() override {
    sys::SignatureVerdict verdict;
    const auto verify = Load<decltype(WinVerifyTrust)>(L"wintrust.dll", "WinVerifyTrust");
    const auto providerData = Load<decltype(WTHelperProvDataFromStateData)>(
        L"wintrust.dll", "WTHelperProvDataFromStateData");
    const auto signerOf = Load<decltype(WTHelperGetProvSignerFromChain)>(
        L"wintrust.dll", "WTHelperGetProvSignerFromChain");
    const auto certificateOf = Load<decltype(WTHelperGetProvCertFromChain)>(
        L"wintrust.dll", "WTHelperGetProvCertFromChain");
    const auto nameOf = Load<decltype(CertGetNameStringW)>(L"crypt32.dll", "CertGetNameStringW");
    if (verify == nullptr) {
      verdict.status = LastErrorStatus();
      return verdict;
    }
    if (handle_ == nullptr) {  // never by path: that could name another file by now
      verdict.status = static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
      return verdict;
    }

    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path_.c_str();
    file.hFile = handle_;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Revocation is checked from what the machine holds; an update run never waits on the network.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
    verdict.status = static_cast<std::uint32_t>(verify(noWindow, &action, &data));

    if (providerData != nullptr && signerOf != nullptr && certificateOf != nullptr &&
        nameOf != nullptr && data.hWVTStateData != nullptr) {
      CRYPT_PROVIDER_DATA* provider = providerData(data.hWVTStateData);
      CRYPT_PROVIDER_SGNR* signer = provider ? signerOf(provider, 0, FALSE, 0) : nullptr;
      CRYPT_PROVIDER_CERT* certificate = signer ? certificateOf(signer, 0) : nullptr;
      if (certificate != nullptr && certificate->pCert != nullptr) {
        std::array<wchar_t, 256> name{};
        const DWORD length = nameOf(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                                    name.data(), static_cast<DWORD>(name.size()));
        if (length > 1) verdict.signer = FromWide(name.data(), length - 1);
      }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(noWindow, &action, &data);
    return verdict;
  }

 private:
  HANDLE handle_;
  std::wstring path_;
};

}  // namespace

std::unique_ptr<sys::SignatureCheck> PackageTrust::BeginCheck(sys::File& file,
                                                              std::u16string_view path,
                                                              const sys::SignedLayout&) {
  return std::make_unique<WindowsSignatureCheck>(static_cast<HANDLE>(SystemHandleOf(file)), path);
}

sys::TrustPolicyValue PackageTrust::ReadTrustPolicy() {
  sys::TrustPolicyValue policy;
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key);
  if (status != ERROR_SUCCESS) {
    policy.status = static_cast<std::uint32_t>(status);
    return policy;
  }
  DWORD type = 0, value = 0, size = sizeof value;
  status =
      RegQueryValueExW(key, kPolicyValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  policy.status = static_cast<std::uint32_t>(status);
  policy.type = type;
  policy.size = size;
  policy.dword = value;
  return policy;
}

}  // namespace tarvolin::win
