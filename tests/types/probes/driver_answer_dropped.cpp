#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.driver.Open();
}

}  // namespace tarvolin::probe
