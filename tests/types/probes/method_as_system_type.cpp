#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.info.systemType = METHOD_DIRECT;
}

}  // namespace tarvolin::probe
