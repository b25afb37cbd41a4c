#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.window.ShowStatusItem(sys::kItemMicomBullet, sys::kBitmapCheck);
}

}  // namespace tarvolin::probe
