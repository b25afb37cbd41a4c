#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  if (v.options.optionBits.Has(FLAG_SILENT)) v.code = RETURN_FAIL_DEFAULT;
}

}  // namespace tarvolin::probe
