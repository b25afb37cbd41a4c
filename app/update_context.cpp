/*
 * Wires one run's BIOS updater and WMI client to the services that Process holds, and resets the
 * package options.
 */
#include "app/update_context.h"

#include "app/process.h"

namespace tarvolin {

UpdateContext::UpdateContext(Process& process_)
    : process(process_),
      biosUpdater(process_.UpdaterPorts()),
      qabiClient(*process_.system.sync, *process_.system.biosWmi, *process_.system.clock,
                 process_.log) {
  process.packageOptions = PackageOptions{};
}

UpdateContext::~UpdateContext() = default;

}  // namespace tarvolin
