#include "simulated/sim_signature.h"

#include "authenticode/signature_check.h"

namespace tarvolin::sim {

std::unique_ptr<sys::SignatureCheck> SimPackageTrust::BeginCheck(sys::File&, std::u16string_view,
                                                                 const sys::SignedLayout& layout) {
  return authenticode::BeginCheck(layout, config.trustedSigners);
}

}  // namespace tarvolin::sim
