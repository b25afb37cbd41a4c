#include <cstdio>

#include "tools/lpck/commands.h"

int LpckInspect(int, char**) {
  std::fputs("inspect: not built yet\n", stderr);
  return 2;
}
