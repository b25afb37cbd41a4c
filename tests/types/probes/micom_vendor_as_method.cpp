#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.options.updateMethod = MICOM_VENDOR_SMSC;
}

}  // namespace tarvolin::probe
