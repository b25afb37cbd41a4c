// A library the Wine scenarios plant beside the program under the names of system libraries
// (uxtheme.dll, dwmapi.dll, version.dll): whenever a process loads it, it appends its own file
// name to C:\tarvolin-standin\planted.txt. It exports nothing of the library it stands for.

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(instance, name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  name[length] = L'\n';
  char bytes[4 * (MAX_PATH + 1)];
  const int size = WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(length + 1), bytes,
                                       sizeof(bytes), nullptr, nullptr);
  const HANDLE file = CreateFileW(L"C:\\tarvolin-standin\\planted.txt", FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  DWORD written = 0;
  if (size > 0) WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
