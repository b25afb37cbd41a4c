#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  if (v.code != 0) v.code = RETURN_FAIL_DEFAULT;
}

}  // namespace tarvolin::probe
