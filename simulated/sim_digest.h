#pragma once
// Digests of the simulated machine: OpenSSL's, as the tools take them.

#include "authenticode/digests.h"

namespace tarvolin::sim {

using SimDigests = authenticode::OpenSslDigests;

}  // namespace tarvolin::sim
