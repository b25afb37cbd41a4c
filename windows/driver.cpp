#include "windows/driver.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <string>
#include <vector>

namespace tarvolin::win {
namespace {

// Wide copies one code unit per element, which keeps UTF-16 text intact only while both types have
// the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

// Sole owner of one SC_HANDLE; a copy would close the same handle twice.
class ServiceHandle {
 public:
  explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

class Service : public sys::Service {
 public:
  explicit Service(SC_HANDLE handle) : handle_(handle) {}

  // True means that the stop request was accepted; the driver may still be stopping when this
  // returns.
  bool Stop() override {
    SERVICE_STATUS status{};
    return ControlService(handle_.get(), SERVICE_CONTROL_STOP, &status) != FALSE;
  }
  // Only marks the service for deletion: it disappears once it has stopped and its open handles,
  // this one included, are closed.
  bool Delete() override { return DeleteService(handle_.get()) != FALSE; }
  bool Start(std::uint32_t& error) override {
    // A service that is already running counts as a failure here, with
    // ERROR_SERVICE_ALREADY_RUNNING in error.
    if (StartServiceW(handle_.get(), 0, nullptr)) return true;
    error = GetLastError();
    return false;
  }

 private:
  ServiceHandle handle_;
};

class ServiceManager : public sys::ServiceManager {
 public:
  explicit ServiceManager(SC_HANDLE handle) : handle_(handle) {}

  std::unique_ptr<sys::Service> OpenExistingService(std::u16string_view name,
                                                    std::uint32_t& error) override {
    const SC_HANDLE service = OpenServiceW(handle_.get(), Wide(name).c_str(), SERVICE_ALL_ACCESS);
    if (!service) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<Service>(service);
  }

  std::unique_ptr<sys::Service> CreateKernelDriverService(std::u16string_view name,
                                                          std::u16string_view displayName,
                                                          std::u16string_view binaryPath,
                                                          std::uint32_t& error) override {
    // SERVICE_DEMAND_START only registers the driver; it is not loaded until Start. The Wide
    // temporaries live until the whole call ends, so their c_str() pointers stay valid.
    const SC_HANDLE service = CreateServiceW(
        handle_.get(), Wide(name).c_str(), Wide(displayName).c_str(), SERVICE_ALL_ACCESS,
        SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, Wide(binaryPath).c_str(),
        nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service) {
      error = GetLastError();
      return nullptr;
    }
    return std::make_unique<Service>(service);
  }

 private:
  ServiceHandle handle_;
};

class Device : public sys::Device {
 public:
  explicit Device(HANDLE handle) : handle_(handle) {}
  ~Device() override { CloseHandle(handle_); }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool Control(std::uint32_t code, std::span<const std::uint8_t> input,
               std::span<std::uint8_t> output, std::uint32_t& bytesReturned) override {
    DWORD returned = 0;
    // METHOD_BUFFERED copies the input before the driver runs, so the buffer is never written.
    const BOOL done = DeviceIoControl(handle_, code, const_cast<std::uint8_t*>(input.data()),
                                      static_cast<DWORD>(input.size()), output.data(),
                                      static_cast<DWORD>(output.size()), &returned, nullptr);
    // Set on failure too, so that the caller does not keep an older count.
    bytesReturned = returned;
    return done != FALSE;
  }

  bool ReadGrantees(std::vector<std::u16string>& grantees, std::uint32_t& error) override {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = GetSecurityInfo(handle_, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &list, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
      error = status;
      return false;
    }
    grantees.clear();
    if (list == nullptr) grantees.push_back(u"S-1-1-0");
    for (DWORD index = 0; list != nullptr && index < list->AceCount; ++index) {
      void* entry = nullptr;
      if (!GetAce(list, index, &entry)) {
        grantees.push_back(u"?");
        continue;
      }
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for objects below, not this
      const bool plainAllow = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                              header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
      const bool objectAllow = header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                               header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
      if (objectAllow) grantees.push_back(u"?");
      if (!plainAllow) continue;
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      if (allowed->Mask == 0) continue;
      wchar_t* text = nullptr;
      if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
        grantees.emplace_back(reinterpret_cast<const char16_t*>(text));
        LocalFree(text);
      } else {
        grantees.push_back(u"?");
      }
    }
    LocalFree(descriptor);
    return true;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<sys::ServiceManager> DriverServices::OpenServiceManager(std::uint32_t& error) {
  const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<ServiceManager>(manager);
}

std::unique_ptr<sys::Device> DriverServices::OpenDevice(std::u16string_view path,
                                                        std::uint32_t& error) {
  // Share mode 0 asks for exclusive use of the device while this handle is open.
  const HANDLE device = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null as the service functions do.
  // Device is built only past this check, so its destructor can close without one.
  if (device == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<Device>(device);
}

}  // namespace tarvolin::win
