#include "app/update_context.h"

#include "app/run_state.h"

namespace tarvolin {

UpdateContext::UpdateContext(RunState& state)
    : runState(state),
      biosUpdater(state.UpdaterPorts()),
      qabiClient(*state.system.sync, *state.system.biosWmi, *state.system.clock, state.log) {
  runState.packageOptions = PackageOptions{};
}

UpdateContext::~UpdateContext() = default;

}  // namespace tarvolin
