#pragma once
// The Windows program: the one place that puts the Win32 parts together, and its start-up.

#include <string_view>

namespace tarvolin::sys {
class SmbiosSource;
}

namespace tarvolin::win {

// Builds the Win32 system, with the SMBIOS table from smbios, and runs the program on it; returns
// the process exit code (the run's ResultCode). The shipped program passes the firmware's table.
int RunProgram(sys::SmbiosSource& smbios);

// What follows the program name and the blanks behind it, as the command-line tail.
std::u16string_view CommandLineTail(std::u16string_view commandLine);

}  // namespace tarvolin::win
