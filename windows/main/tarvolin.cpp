// The shipped program: the Win32 parts with the firmware's SMBIOS table, nothing else.

#include <windows.h>

#include "windows/program.h"
#include "windows/smbios_source.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  tarvolin::win::FirmwareSmbiosSource smbios;
  return tarvolin::win::RunProgram(smbios);
}
