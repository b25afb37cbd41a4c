#pragma once
// What every snippet of the typed-value check sees: the core's headers and one of each value.

#include <cstdint>
#include <optional>

#include "flash/bios_updater.h"
#include "package/package_options.h"
#include "platform/io_driver.h"
#include "platform/system_info.h"
#include "support/result_code.h"
#include "system/status_window.h"

namespace tarvolin::probe {

struct Values {
  PackageOptions& options;
  SystemInfo& info;
  IoDriver& driver;
  BiosUpdater& updater;
  ResultCode& code;
  sys::StatusWindow& window;
};

}  // namespace tarvolin::probe
