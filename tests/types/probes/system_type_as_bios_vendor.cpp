#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.info.biosVendor = SYSTEM_TYPE_DT;
}

}  // namespace tarvolin::probe
