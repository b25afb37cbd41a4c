/*
 * Asks the volume encryption provider over WMI whether the system drive is protected, and suspends
 * or resumes that protection. Each public call builds its own SystemVolume, whose constructor
 * connects to WMI, finds the volume by drive letter and keeps its object path; Run then executes
 * one method on that path. The constructor records failed steps in absent_ or error_, so callers
 * must test absent() or ready() before Run. Nothing is cached between calls, and failures travel
 * as unsigned numbers, either WMI statuses or the method's own codes.
 */
#include "windows/disk_encryption.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>
// clang-format on

#include <array>
#include <string>

#include "windows/com.h"

namespace tarvolin::win {
namespace {

constexpr const wchar_t* kNamespace = L"ROOT\\CIMV2\\Security\\MicrosoftVolumeEncryption";
constexpr std::uint32_t kProtectionOn = 1;
// WMI's statuses, as the unsigned values the log shows.
constexpr std::uint32_t kWbemFailed = 0x80041001;
// Besides being compared with results, this is what suspending and resuming return for an absent
// volume.
constexpr std::uint32_t kWbemNotFound = 0x80041002;
constexpr std::uint32_t kWbemInvalidNamespace = 0x8004100E;
constexpr std::uint32_t kWbemInvalidClass = 0x80041010;
constexpr LONG kWaitForever = -1;  // WBEM_INFINITE

// Makes the signed HRESULT comparable with the constants above: -2147217406 becomes 0x80041002.
std::uint32_t Status(HRESULT result) {
  return static_cast<std::uint32_t>(result);
}

// The system drive's volume object; absent() when the provider or the volume does not exist.
class SystemVolume {
 public:
  // Each early return records either absent_ or error_ and leaves path_ empty; only a run to the
  // end makes the object ready.
  SystemVolume() {
    if (!com_.usable()) {
      error_ = Status(com_.result());
      return;
    }
    Com<IWbemLocator> locator;
    HRESULT result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWbemLocator, reinterpret_cast<void**>(locator.Out()));
    if (FAILED(result)) {
      error_ = Status(result);
      return;
    }
    const Bstr space(kNamespace);
    result = locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                    services_.Out());
    if (Status(result) == kWbemInvalidNamespace || Status(result) == kWbemNotFound) {
      absent_ = true;  // a Windows without the feature
      return;
    }
    if (FAILED(result)) {
      error_ = Status(result);
      return;
    }
    // The provider answers only over an encrypted connection.
    CoSetProxyBlanket(services_.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                      RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                      EOAC_NONE);

    std::array<wchar_t, MAX_PATH> windows{};
    const UINT length = GetSystemWindowsDirectoryW(windows.data(), windows.size());
    // C:\Windows yields C:, the form the query compares DriveLetter with; a path without a drive
    // letter has no volume to look up.
    if (length < 2 || windows[1] != L':') {
      absent_ = true;
      return;
    }
    const std::wstring query = L"SELECT * FROM Win32_EncryptableVolume WHERE DriveLetter = '" +
                               std::wstring(windows.data(), 2) + L"'";
    const Bstr language(L"WQL");
    const Bstr text(query.c_str());
    Com<IEnumWbemClassObject> volumes;
    // The flags let ExecQuery return before the results are gathered, so a failure of the query
    // may show only in Next below.
    result = services_->ExecQuery(language.get(), text.get(),
                                  WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                  volumes.Out());
    if (Status(result) == kWbemInvalidClass) {
      absent_ = true;
      return;
    }
    if (FAILED(result)) {
      error_ = Status(result);
      return;
    }
    Com<IWbemClassObject> volume;
    ULONG returned = 0;
    result = volumes->Next(kWaitForever, 1, volume.Out(), &returned);
    if (FAILED(result)) {
      error_ = Status(result);
      return;
    }
    // The end of an enumeration is a success code, so FAILED above lets it pass; only the count
    // tells that volume is still null.
    if (returned == 0) {
      absent_ = true;  // the system drive is not an encryptable volume
      return;
    }
    Variant path;
    result = volume->Get(L"__PATH", 0, path.get(), nullptr, nullptr);
    // A property can be read successfully and still be null, so the type is checked before bstrVal
    // is used. In that case result holds no failure, and kWbemFailed is recorded instead.
    if (FAILED(result) || path.get()->vt != VT_BSTR) {
      error_ = FAILED(result) ? Status(result) : kWbemFailed;
      return;
    }
    path_ = path.get()->bstrVal;
  }

  bool absent() const { return absent_; }
  std::uint32_t error() const { return error_; }
  bool ready() const { return !absent_ && error_ == 0; }

  // Runs a method of the volume; 0 or the failure. restarts, when not 0, is its RebootCount.
  std::uint32_t Run(const wchar_t* method, std::uint32_t restarts, const wchar_t* outName,
                    std::uint32_t* outValue) {
    Com<IWbemClassObject> parameters;
    // WMI takes a method's input as an object: the class gives the method's definition, which
    // spawns an instance to fill. With restarts 0, parameters stays null and the method runs
    // without input.
    if (restarts != 0) {
      Com<IWbemClassObject> volumeClass;
      const Bstr className(L"Win32_EncryptableVolume");
      HRESULT result =
          services_->GetObject(className.get(), 0, nullptr, volumeClass.Out(), nullptr);
      if (FAILED(result)) return Status(result);
      Com<IWbemClassObject> definition;
      result = volumeClass->GetMethod(method, 0, definition.Out(), nullptr);
      if (FAILED(result)) return Status(result);
      if (!definition) return kWbemFailed;
      result = definition->SpawnInstance(0, parameters.Out());
      if (FAILED(result)) return Status(result);
      Variant count;
      // WMI carries a 32-bit unsigned integer as VT_I4, hence the signed cast.
      count.get()->vt = VT_I4;
      count.get()->lVal = static_cast<LONG>(restarts);
      result = parameters->Put(L"RebootCount", 0, count.get(), 0);
      if (FAILED(result)) return Status(result);
    }
    const Bstr objectPath(path_.c_str());
    const Bstr methodName(method);
    Com<IWbemClassObject> output;
    const HRESULT result = services_->ExecMethod(objectPath.get(), methodName.get(), 0, nullptr,
                                                 parameters.get(), output.Out(), nullptr);
    // Success here says only that the call went through; the method's own verdict is ReturnValue,
    // read below.
    if (FAILED(result)) return Status(result);
    if (!output) return kWbemFailed;
    Variant returnValue;
    std::uint32_t code = 0;
    if (FAILED(output->Get(L"ReturnValue", 0, returnValue.get(), nullptr, nullptr)) ||
        !returnValue.Unsigned(code)) {
      return kWbemFailed;
    }
    if (code != 0) return code;
    if (outName != nullptr) {
      Variant value;
      if (FAILED(output->Get(outName, 0, value.get(), nullptr, nullptr)) ||
          !value.Unsigned(*outValue)) {
        return kWbemFailed;
      }
    }
    return 0;
  }

 private:
  // Declared before services_ and so destroyed after it: the WMI connection is released while the
  // COM scope still exists.
  ComScope com_;
  Com<IWbemServices> services_;
  std::wstring path_;
  bool absent_ = false;
  std::uint32_t error_ = 0;
};

}  // namespace

sys::ProtectionStatus DiskEncryption::SystemDriveProtection() {
  SystemVolume volume;
  // Tested first because an absent volume has error 0 and would otherwise be reported as kUnknown
  // without a reason.
  if (volume.absent()) return {sys::DriveProtection::kAbsent, 0};
  if (!volume.ready()) return {sys::DriveProtection::kUnknown, volume.error()};
  std::uint32_t protection = 0;
  if (const std::uint32_t error =
          volume.Run(L"GetProtectionStatus", 0, L"ProtectionStatus", &protection);
      error != 0) {
    return {sys::DriveProtection::kUnknown, error};
  }
  return {protection == kProtectionOn ? sys::DriveProtection::kOn : sys::DriveProtection::kOff, 0};
}

std::uint32_t DiskEncryption::SuspendProtection(std::uint32_t restarts) {
  SystemVolume volume;
  // An absent volume is not ready, yet its error is 0; returning that would claim that protection
  // was suspended.
  if (!volume.ready()) return volume.error() != 0 ? volume.error() : kWbemNotFound;
  return volume.Run(L"DisableKeyProtectors", restarts, nullptr, nullptr);
}

std::uint32_t DiskEncryption::ResumeProtection() {
  SystemVolume volume;
  if (!volume.ready()) return volume.error() != 0 ? volume.error() : kWbemNotFound;
  return volume.Run(L"EnableKeyProtectors", 0, nullptr, nullptr);
}

}  // namespace tarvolin::win
