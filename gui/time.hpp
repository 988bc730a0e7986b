// The UI layer's names for base's clock types: instants on the platform's monotonic clock,
// which is virtual under the test platform.
#pragma once

#include "base/time.hpp"

namespace gui {

using base::Duration;
using base::Instant;

} // namespace gui
