/*
 * Turns the polled flag into an error result that callers can return.
 */
#include "core/cancel_flag.hpp"

namespace core {

CancelFlag new_cancel_flag() { return CancelFlag(); }

FsResult<void> check_cancelled(const CancelFlag& flag)
{
    if (flag.is_set())
        return fs_fail(FsError::cancelled());
    return {};
}

} // namespace core
