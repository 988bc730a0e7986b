// The blocking, seekable reader over one remote object that the HTTP backends hand out: it
// fetches the object in ranges, one bounded step each, and serves reads from the last range.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/cancel_flag.hpp"
#include "remote/api/backend.hpp"

namespace remote_api {

// Fetches `length` bytes from `offset` as one step (fewer only at the object's end).
using RangeFetch = std::function<base::Result<std::string>(std::uint64_t offset, std::uint64_t length,
                                                           const core::CancelFlag& cancel)>;

class RemoteObjectReader final : public RemoteReader {
public:
    static constexpr std::uint64_t default_range = 8u << 20;

    // Over `size` bytes; `cancel` is the flag of the operation that opened the object.
    RemoteObjectReader(RangeFetch fetch, std::uint64_t size, core::CancelFlag cancel,
                       std::uint64_t range = default_range);
    base::Result<std::size_t> read(std::span<unsigned char> out) override;
    // Beyond the end fails and keeps the position; a target within the held range costs no request.
    base::Result<void> seek(std::uint64_t position) override;
    std::uint64_t position() const { return m_position; }

private:
    RangeFetch m_fetch;
    std::uint64_t m_size;
    core::CancelFlag m_cancel;
    std::uint64_t m_range;
    std::uint64_t m_position { 0 };
    // The bytes held start at this offset of the object.
    std::uint64_t m_held_at { 0 };
    std::string m_held;
};

} // namespace remote_api
