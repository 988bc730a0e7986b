// The blocking, seekable reader over one remote object that the HTTP backends hand out: it
// fetches the object in ranges, one bounded step each, and serves reads from the last range.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/cancel_flag.hpp"
#include "remote/api/backend.hpp"
#include "remote/api/streamed_response.hpp"

namespace remote_api {

// Fetches `length` bytes from `offset` as one step: fewer only at the object's end, more (up
// to its end) where the server sent them anyway, as one that ignores ranges does.
using RangeFetch = std::function<base::Result<std::string>(std::uint64_t offset, std::uint64_t length,
                                                           const core::CancelFlag& cancel)>;

// A request for the object's bytes from `offset` to its end, its answer checked, and the
// first bytes it brought.
struct StreamStart {
    StreamedResponse response;
    std::string first;
};
using StreamFetch = std::function<base::Result<StreamStart>(std::uint64_t offset, const core::CancelFlag& cancel)>;

// A started GET of the bytes from `offset` to the end as a stream's start, once its first
// bytes came: a 206 or 200 answer (from a server that ignores ranges, what lies before
// `offset` passed over), else the error `refused` tells of its status.
base::Result<StreamStart> stream_from(StreamedResponse started, std::uint64_t offset, const core::CancelFlag& cancel,
                                      const std::function<base::Error(long status)>& refused);

class RemoteObjectReader final : public RemoteReader {
public:
    static constexpr std::uint64_t default_range = 8u << 20;

    // Over `size` bytes; `cancel` is the flag of the operation that opened the object. With
    // `stream`, a rest longer than one range comes in one request, taken as it arrives.
    RemoteObjectReader(RangeFetch fetch, std::uint64_t size, core::CancelFlag cancel,
                       std::uint64_t range = default_range, StreamFetch stream = {});
    base::Result<std::size_t> read(std::span<unsigned char> out) override;
    // Beyond the end fails and keeps the position; a target within the held range costs no request.
    base::Result<void> seek(std::uint64_t position) override;
    // Holds `bytes`, the object's bytes from `at`, as a fetch had brought them.
    void hold(std::uint64_t at, std::string bytes);
    // Goes on with `started`, a stream of the object's bytes from `at`, as a fetch had started it.
    void adopt(StreamStart started, std::uint64_t at);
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
    StreamFetch m_stream_fetch;
    std::optional<StreamedResponse> m_stream;
    // Where the stream's next bytes lie in the object.
    std::uint64_t m_stream_at { 0 };
};

} // namespace remote_api
