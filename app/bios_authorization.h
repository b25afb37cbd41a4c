#pragma once
// The BIOS's permission to flash, with the password of the authorization file named by AUTH=
// when the BIOS refuses without one.

#include <optional>

#include "support/result_code.h"

namespace tarvolin {

struct UpdateContext;

// nullopt when the BIOS allows the flash; otherwise the ResultCode that ends the run. The password
// is wiped on every way out.
[[nodiscard]] std::optional<ResultCode> AuthorizeBiosUpdate(UpdateContext& context);

}  // namespace tarvolin
