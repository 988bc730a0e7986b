// The blocking, seekable reader over one remote object that the HTTP backends hand out: it
// fetches the object in ranges, one bounded step each, and serves reads from the last range.
#pragma once

#include <cstdint>
#include <deque>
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

// A started GET of the object's bytes from `offset` up to `end` (the object's size: to its
// end), not yet answered, whose answer pauses while `hold` bytes wait to be taken.
using StreamOpen = std::function<base::Result<StreamedResponse>(std::uint64_t offset, std::uint64_t end, std::size_t hold)>;
// What an answer of another status than 206 or 200 fails with.
using StatusError = std::function<base::Error(long status)>;

// A started GET's answer and the first bytes it brought.
struct StreamStart {
    StreamedResponse response;
    std::string first;
};

// A started GET of the bytes from `offset` on as a stream's start, once its first bytes came:
// a 206 or 200 answer (from a server that ignores ranges, what lies before `offset` passed
// over), else the error `refused` tells of its status.
base::Result<StreamStart> stream_from(StreamedResponse started, std::uint64_t offset, const core::CancelFlag& cancel,
                                      const StatusError& refused);

class RemoteObjectReader final : public RemoteReader {
public:
    static constexpr std::uint64_t default_range = 8u << 20;

    // Over `size` bytes; `cancel` is the flag of the operation that opened the object. With
    // `stream`, a rest longer than one range comes as it arrives: in one request, or with
    // `side_by_side` above 1 in requests of one range each, that many running at once (each
    // held whole at most), for a server that sends each answer at a pace of its own; `refused`
    // tells their failed answers.
    RemoteObjectReader(RangeFetch fetch, std::uint64_t size, core::CancelFlag cancel, std::uint64_t range = default_range,
                       StreamOpen stream = {}, StatusError refused = {}, std::size_t side_by_side = 1);
    base::Result<std::size_t> read(std::span<unsigned char> out) override;
    std::optional<base::Result<std::span<const unsigned char>>> lend(std::size_t most) override { return next(most); }
    // Beyond the end fails and keeps the position; a target within the held range costs no request.
    base::Result<void> seek(std::uint64_t position) override;
    // Holds `bytes`, the object's bytes from `at`, as a fetch had brought them.
    void hold(std::uint64_t at, std::string bytes);
    // Goes on with `started`, a stream of the object's bytes from `at` up to `end`, as the
    // reader had started it.
    void adopt(StreamStart started, std::uint64_t at, std::uint64_t end);
    std::uint64_t position() const { return m_position; }

private:
    // Up to `most` bytes at the position, as held; the position moves past them.
    base::Result<std::span<const unsigned char>> next(std::size_t most);

    RangeFetch m_fetch;
    std::uint64_t m_size;
    core::CancelFlag m_cancel;
    std::uint64_t m_range;
    std::uint64_t m_position { 0 };
    // The bytes held start at this offset of the object.
    std::uint64_t m_held_at { 0 };
    std::string m_held;
    // One request of the bytes up to `end`, of which those from `next` on are still to come;
    // `answered` once its first bytes were taken.
    struct Stream {
        StreamedResponse response;
        std::uint64_t next;
        std::uint64_t end;
        bool answered;
    };
    // Takes the next bytes of the first stream, which lie at the position, starting the
    // streams behind it.
    base::Result<std::string> take_stream();
    // Starts streams behind the last one until as many as go side by side run.
    base::Result<void> start_streams();

    StreamOpen m_stream_open;
    StatusError m_refused;
    std::size_t m_side_by_side;
    // In the object's order, the first one's next bytes at the position.
    std::deque<Stream> m_streams;
    // Where a stream started next begins.
    std::uint64_t m_streams_end { 0 };
    // Whether the server answered a range with only its bytes.
    bool m_ranges_kept { false };
};

} // namespace remote_api
