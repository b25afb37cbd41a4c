#include "windows/smbios_source.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "support/byte_reader.h"

namespace tarvolin::win {
namespace {

using GetSystemFirmwareTableFunction = UINT(WINAPI*)(DWORD, DWORD, PVOID, DWORD);

constexpr DWORD kRawSmbiosProvider = 0x52534D42;  // 'RSMB'
constexpr std::size_t kRawSmbiosHeaderSize = 8;   // calling method, versions, DMI revision, length

}  // namespace

sys::SmbiosRawTable FirmwareSmbiosSource::ReadRawTable() {
  sys::SmbiosRawTable raw;
  // Looked up at run time: on a Windows without it only this source is unreachable, instead of
  // the whole program failing to start.
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return raw;
  const auto getTable = reinterpret_cast<GetSystemFirmwareTableFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemFirmwareTable")));
  if (getTable == nullptr) return raw;

  // Read at once rather than asked for its size first: each call makes the table anew (Wine reads
  // a score of files for it). A call whose buffer is too small answers the size it needs.
  std::vector<std::uint8_t> data(firstRead_);
  UINT written = getTable(kRawSmbiosProvider, 0, data.data(), static_cast<DWORD>(data.size()));
  if (written > data.size()) {
    data.resize(written);
    written = getTable(kRawSmbiosProvider, 0, data.data(), static_cast<DWORD>(data.size()));
  }
  if (written == 0 || written > data.size()) return raw;
  data.resize(written);

  ByteReader reader(data);
  const std::uint32_t length = reader.U32(4);
  const auto table = reader.Bytes(kRawSmbiosHeaderSize, length);
  if (!reader.ok() || table.empty()) {
    raw.availability = sys::SmbiosAvailability::kNoTable;
    return raw;
  }
  raw.availability = sys::SmbiosAvailability::kTable;
  raw.bytes.assign(table.begin(), table.end());
  return raw;
}

}  // namespace tarvolin::win
