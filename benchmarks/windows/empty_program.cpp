// The anchor of the start-up figure under Wine: the smallest program of Tarvolin.exe's kind. It has
// the same manifest (common controls 6, per-monitor DPI awareness), loads the common controls the
// same way, shows a dialog with one line of text, lets every part of it paint once, and exits. So
// what Wine spends on the start of any windowed program (the X11 driver, the theme, the fonts, the
// first window) is in both. With TARVOLIN_BENCH_MEMBERS (a folder of gzip members) and
// TARVOLIN_BENCH_INFLATED (an empty folder) set, it then inflates each member with plain zlib into
// a file of the second, as the update expands its package's members. With TARVOLIN_BENCH_RECORD
// set, it then creates that file, so that its start is timed to the same kind of mark as the flash
// tool's.

#include "benchmarks/windows/empty_program.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// Inflates the gzip file from into a new file to, through 128 KiB pieces; false on any failure.
bool Inflate(const std::wstring& from, const std::wstring& to) {
  const HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return false;
  }
  constexpr DWORD kPiece = 128 * 1024;
  std::vector<unsigned char> input(kPiece), output(kPiece);
  z_stream stream{};
  bool ok = inflateInit2(&stream, 16 + MAX_WBITS) == Z_OK;
  int status = Z_OK;
  while (ok && status != Z_STREAM_END) {
    DWORD read = 0;
    ok = ReadFile(in, input.data(), kPiece, &read, nullptr) && read > 0;
    stream.next_in = input.data();
    stream.avail_in = read;
    // Until the piece is used up and the output no longer fills a whole piece.
    stream.avail_out = 0;
    while (ok && (stream.avail_in > 0 || stream.avail_out == 0) && status != Z_STREAM_END) {
      stream.next_out = output.data();
      stream.avail_out = kPiece;
      status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_BUF_ERROR && stream.avail_in == 0) {  // the last output filled a piece
        status = Z_OK;
        break;
      }
      DWORD written = 0;
      const DWORD produced = kPiece - stream.avail_out;
      ok = (status == Z_OK || status == Z_STREAM_END) &&
           WriteFile(out, output.data(), produced, &written, nullptr) && written == produced;
    }
  }
  inflateEnd(&stream);
  CloseHandle(out);
  CloseHandle(in);
  return ok;
}

// Every NAME.gz of folder into out\NAME.
bool InflateMembers(const std::wstring& folder, const std::wstring& out) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*.gz").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    ok = Inflate(folder + L"\\" + name, out + L"\\" + name.substr(0, name.size() - 3)) && ok;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

INT_PTR CALLBACK DialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const auto initialise =
      controls == nullptr ? nullptr
                          : reinterpret_cast<InitCommonControlsExFunction>(reinterpret_cast<void*>(
                                GetProcAddress(controls, "InitCommonControlsEx")));
  if (initialise == nullptr) return 1;
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  initialise(&classes);

  const HWND window = CreateDialogParamW(instance, MAKEINTRESOURCEW(EMPTY_PROGRAM_DIALOG), nullptr,
                                         DialogProcedure, 0);
  if (window == nullptr) return 1;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  // Until the queue is empty: the controls' paint messages come last, once nothing else waits.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  const std::wstring members = Environment(L"TARVOLIN_BENCH_MEMBERS");
  const std::wstring inflated = Environment(L"TARVOLIN_BENCH_INFLATED");
  if (!members.empty() && !inflated.empty() && !InflateMembers(members, inflated)) return 1;
  wchar_t record[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"TARVOLIN_BENCH_RECORD", record, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Left to the process's end: hiding a shown window makes Wine wait for a window manager, which
  // a virtual display has not.
  return 0;
}
