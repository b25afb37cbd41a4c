#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.code = 0x80000002u;
}

}  // namespace tarvolin::probe
