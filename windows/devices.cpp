/*
 * Lists the devices present on the system, enables or disables them through SetupAPI, and swaps
 * the mouse cursor. A listing keeps the device set open behind the returned entries, and an
 * entry's id is its index in that listing. So a listing has to come before any change, and ids
 * from an earlier listing must not be used after a new one.
 */
#include "windows/devices.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
#include <cfgmgr32.h>
// clang-format on

#include <bit>
#include <vector>

#include "support/byte_reader.h"
#include "windows/system_library.h"

namespace tarvolin::win {
namespace {

using GetDevNodeStatusFunction = CONFIGRET(WINAPI*)(PULONG, PULONG, DEVINST, ULONG);

SP_PROPCHANGE_PARAMS PropertyChange(bool enable) {
  SP_PROPCHANGE_PARAMS change{};
  // The size of the header alone, as SetupAPI expects, not of the whole structure.
  change.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  change.StateChange = enable ? DICS_ENABLE : DICS_DISABLE;
  change.Scope = DICS_FLAG_GLOBAL;
  change.HwProfile = 0;
  return change;
}

// CM_Get_DevNode_Status; false when the status could not be read.
bool ReadNodeStatus(DEVINST node, ULONG& status, ULONG& problem) {
  // The configuration manager is not a known DLL: loaded from the system folder by full path.
  static const auto getStatus = reinterpret_cast<GetDevNodeStatusFunction>(
      SystemLibraryFunction(L"cfgmgr32.dll", "CM_Get_DevNode_Status"));
  // The function pointer is looked up once and kept; if that lookup gave null, later calls return
  // false as well.
  return getStatus != nullptr && getStatus(&status, &problem, node, 0) == CR_SUCCESS;
}

}  // namespace

// Keeps the set open between listing and change, because SetupAPI accepts a member only together
// with the set it came from.
struct DeviceManager::Listing {
  explicit Listing(HDEVINFO set_) : set(set_) {}
  ~Listing() { SetupDiDestroyDeviceInfoList(set); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  HDEVINFO set;
  std::vector<SP_DEVINFO_DATA> members;
};

// Asks with an empty buffer first to learn the size, then again with that size: a class name of
// six letters needs 14 bytes, terminator included. An error other than a short buffer gives an
// empty string.
std::u16string ReadTextProperty(const PropertyRead& read) {
  std::vector<std::uint8_t> buffer;
  for (;;) {
    std::uint32_t required = 0;
    std::uint32_t error = 0;
    if (read(buffer, required, error)) break;
    // A size that does not grow would ask the same forever.
    if (error != ERROR_INSUFFICIENT_BUFFER || required <= buffer.size()) return {};
    buffer.assign(required, 0);
  }
  ByteReader reader(buffer);
  std::u16string text;
  for (std::uint16_t unit = reader.U16(); reader.ok() && unit != 0; unit = reader.U16()) {
    text.push_back(static_cast<char16_t>(unit));
  }
  return text;
}

std::array<std::uint8_t, 20> PropertyChangeParams(bool enable) {
  // bit_cast compiles only while the structure is exactly 20 bytes: an 8-byte header and three
  // 4-byte fields.
  return std::bit_cast<std::array<std::uint8_t, 20>>(PropertyChange(enable));
}

// Defined here, where Listing is a complete type, because the owning pointer must be able to
// delete it.
DeviceManager::DeviceManager() = default;
DeviceManager::~DeviceManager() = default;

std::vector<sys::PresentDevice> DeviceManager::ListPresentDevices() {
  // The old set is closed first; if the new one cannot be opened, no listing remains and
  // SetDeviceEnabled refuses any id.
  listing_.reset();
  std::vector<sys::PresentDevice> listed;
  const HDEVINFO set =
      SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return listed;
  listing_ = std::make_unique<Listing>(set);
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(set, index, &data)) break;
    listing_->members.push_back(data);
    SP_DEVINFO_DATA& member = listing_->members.back();
    sys::PresentDevice& device = listed.emplace_back();
    device.id = index;
    device.setupClass = ReadTextProperty(
        [&](std::span<std::uint8_t> buffer, std::uint32_t& required, std::uint32_t& error) {
          DWORD size = 0;
          if (SetupDiGetDeviceRegistryPropertyW(set, &member, SPDRP_CLASS, nullptr,
                                                buffer.empty() ? nullptr : buffer.data(),
                                                static_cast<DWORD>(buffer.size()), &size)) {
            return true;
          }
          // Read directly after the failed call, before another API call can replace it.
          error = GetLastError();
          required = size;
          return false;
        });
    ULONG status = 0;
    ULONG problem = 0;
    // A device whose status cannot be read stays in the list, with statusRead not set here.
    if (ReadNodeStatus(member.DevInst, status, problem)) {
      device.statusRead = true;
      device.disableable = (status & DN_DISABLEABLE) != 0;
      device.started = (status & DN_STARTED) != 0;
      device.problem = problem;
    }
  }
  return listed;
}

bool DeviceManager::SetDeviceEnabled(std::uint32_t id, bool enable, std::uint32_t& error) {
  if (!listing_ || id >= listing_->members.size()) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  SP_DEVINFO_DATA& member = listing_->members[id];
  SP_PROPCHANGE_PARAMS change = PropertyChange(enable);
  // The parameters are stored for the device first and the installer then acts on them. If storing
  // fails the installer is not called, so the error below belongs to whichever call failed.
  if (!SetupDiSetClassInstallParamsW(listing_->set, &member, &change.ClassInstallHeader,
                                     sizeof(change)) ||
      !SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, listing_->set, &member)) {
    error = GetLastError();
    return false;
  }
  return true;
}

std::uintptr_t DeviceManager::ShowWaitCursor() {
  constexpr WORD kWaitCursor = 32514;  // IDC_WAIT, whose macro follows the A/W choice
  // SetCursor returns the cursor it replaces, which RestoreCursor puts back; 0 means there was
  // none, and restoring 0 removes the cursor from the screen.
  return reinterpret_cast<std::uintptr_t>(
      SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kWaitCursor))));
}

void DeviceManager::RestoreCursor(std::uintptr_t previous) {
  SetCursor(reinterpret_cast<HCURSOR>(previous));
}

}  // namespace tarvolin::win
