// The test composition: the shipped program's parts, except that the SMBIOS table is read from the
// file named by TARVOLIN_TEST_SMBIOS_FILE (a raw structure table, as tools/smbios-table writes it
// or /sys/firmware/dmi/tables/DMI holds it). Only this build reads that variable; it is never
// shipped. Unset or unreadable: the table source cannot be reached.

#include <windows.h>

#include <vector>

#include "system/smbios_source.h"
#include "windows/program.h"

namespace {

class FileSmbiosSource : public tarvolin::sys::SmbiosSource {
 public:
  tarvolin::sys::SmbiosRawTable ReadRawTable() override {
    tarvolin::sys::SmbiosRawTable raw;
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TARVOLIN_TEST_SMBIOS_FILE", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return raw;
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return raw;
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    CloseHandle(file);
    raw.availability = bytes.empty() ? tarvolin::sys::SmbiosAvailability::kNoTable
                                     : tarvolin::sys::SmbiosAvailability::kTable;
    raw.bytes = std::move(bytes);
    return raw;
  }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  FileSmbiosSource smbios;
  return tarvolin::win::RunProgram(smbios);
}
