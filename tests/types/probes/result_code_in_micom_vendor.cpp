#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.options.micomVendor = RETURN_FAIL_MODEL;
}

}  // namespace tarvolin::probe
