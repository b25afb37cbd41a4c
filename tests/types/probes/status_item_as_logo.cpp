#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.window.SetLogo(sys::kItemBiosLogo);
}

}  // namespace tarvolin::probe
