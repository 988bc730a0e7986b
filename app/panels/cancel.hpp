// The panels use the file operations' cancel flag for their background jobs too.
#pragma once

#include "core/cancel_flag.hpp"

namespace app::panels {

using core::CancelFlag;
using core::new_cancel_flag;

inline bool is_cancelled(const CancelFlag& flag) { return flag.is_set(); }

} // namespace app::panels
