#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  v.window.SetStatusItem(sys::kItemMicomBullet, sys::kItemBiosBullet);
}

}  // namespace tarvolin::probe
