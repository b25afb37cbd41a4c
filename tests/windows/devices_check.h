#pragma once
// The device manager's side of the mouse switch under Windows (or Wine).

#include "tests/windows/checks.h"

namespace tarvolin {

void CheckDevices(Checks& check);

}  // namespace tarvolin
