// Makes named objects first, as another user's program would, for the Wine scenarios: each NAME is
// created as a mutex or a semaphore (of the given count, maximum 1) with the owner OWNER (an SDDL
// SID string such as BU for Users) and access for everyone, then held until the file READY, which
// this writes once every object exists, is deleted again, or SECONDS have passed.
//
//   squat-object.exe mutex|semaphore OWNER COUNT SECONDS READY NAME...
//
// Exit status 0 after holding them, 1 when one could not be made.

#include <windows.h>
// clang-format off
#include <sddl.h>
// clang-format on

#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 7) return 1;
  const bool mutex = std::wcscmp(argv[1], L"mutex") == 0;
  const std::wstring descriptorText = std::wstring(L"O:") + argv[2] + L"D:(A;;GA;;;WD)";
  const LONG count = std::wcstol(argv[3], nullptr, 10);
  const DWORD seconds = std::wcstoul(argv[4], nullptr, 10);
  const wchar_t* ready = argv[5];

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptorText.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return 1;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  std::vector<HANDLE> held;
  for (int index = 6; index < argc; ++index) {
    const HANDLE handle = mutex ? CreateMutexW(&attributes, FALSE, argv[index])
                                : CreateSemaphoreW(&attributes, count, 1, argv[index]);
    if (handle == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    held.push_back(handle);
  }
  const HANDLE file = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(file);
  for (DWORD waited = 0; waited < seconds * 10; ++waited) {
    if (GetFileAttributesW(ready) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }
  for (const HANDLE handle : held) CloseHandle(handle);
  LocalFree(descriptor);
  return 0;
}
