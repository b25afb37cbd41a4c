#include "app/update_context.h"

#include "app/process.h"

namespace tarvolin {

UpdateContext::UpdateContext(Process& process_)
    : process(process_), biosUpdater(process_.UpdaterPorts()), qabiClient(process_) {
  process.packageOptions = PackageOptions{};
}

UpdateContext::~UpdateContext() = default;

}  // namespace tarvolin
