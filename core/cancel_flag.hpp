// CancelFlag: the shared cancellation flag of one file operation.
//
// The window keeps one handle and sets it; the worker, the engines and everything they
// call (bounded reads, listings, archive work, transfers) poll it.
#pragma once

#include <atomic>
#include <memory>

#include "core/fs_error.hpp"

namespace core {

class CancelFlag {
public:
    // A fresh flag, not set; copies share it.
    CancelFlag() = default;

    bool is_set() const { return m_state->load(std::memory_order_relaxed); }
    void set() const { m_state->store(true, std::memory_order_relaxed); }

    // Both handles share one flag.
    bool same_flag(const CancelFlag& other) const { return m_state == other.m_state; }

private:
    std::shared_ptr<std::atomic<bool>> m_state { std::make_shared<std::atomic<bool>>(false) };
};

// A fresh flag, not set.
CancelFlag new_cancel_flag();

// Ok, or the "cancelled" error once the flag is set.
FsResult<void> check_cancelled(const CancelFlag& flag);

} // namespace core
