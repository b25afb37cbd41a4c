#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.options.flags = OPTION_FORCE;
}

}  // namespace tarvolin::probe
