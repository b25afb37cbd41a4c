// The anchor of the start-up figure under Wine: a Windows GUI program that does nothing, linked
// the way Tarvolin.exe is.

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return 0;
}
