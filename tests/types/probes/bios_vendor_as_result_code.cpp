#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  ResultCode c = BIOS_VENDOR_AMI_EFI;
  v.code = c;
}

}  // namespace tarvolin::probe
