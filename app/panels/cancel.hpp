// The shared cancellation flag that windows set and background jobs of the panels poll.
#pragma once

#include <atomic>
#include <memory>

namespace panels {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag new_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }
inline bool is_cancelled(const CancelFlag& flag) { return flag && flag->load(std::memory_order_relaxed); }

} // namespace panels
