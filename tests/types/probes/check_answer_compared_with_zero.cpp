#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  if (v.updater.FlashBios(u"", 0) != 0) v.code = RETURN_FAIL_DEFAULT;
}

}  // namespace tarvolin::probe
