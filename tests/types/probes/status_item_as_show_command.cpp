#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.window.ShowWindow(sys::kItemNotice);
}

}  // namespace tarvolin::probe
