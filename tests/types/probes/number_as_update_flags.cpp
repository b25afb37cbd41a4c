#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.options.flags = 0x10000u;
}

}  // namespace tarvolin::probe
