#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  const std::uint32_t n = v.code;
  v.code = static_cast<ResultCode>(n);
}

}  // namespace tarvolin::probe
