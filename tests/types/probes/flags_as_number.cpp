#include "../prelude.h"

namespace tarvolin::probe {

void Probe(Values& v) {
  const std::uint32_t bits = v.options.flags;
  v.code = static_cast<ResultCode>(bits);
}

}  // namespace tarvolin::probe
