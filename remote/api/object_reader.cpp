/*
 * Reads a remote object of known size through one held chunk of bytes. `next` serves from that
 * chunk and, when the position lies outside it, refills it from the front stream, from newly
 * opened streams or with a single range request. The streams form a queue of adjoining ranges, of
 * which the front one is consumed while the others wait their turn. Seeking just moves the
 * position; the following `next` finds out whether the chunk or the front stream still fits. A
 * failed refill drops the streams and leaves the position where it was.
 */
#include "remote/api/object_reader.hpp"

#include <algorithm>
#include <cstring>

#include "remote/api/http.hpp"

namespace remote_api {

base::Result<StreamStart> stream_from(StreamedResponse started, std::uint64_t offset, const core::CancelFlag& cancel,
                                      const StatusError& refused)
{
    auto first = started.take(cancel);
    if (!first)
        return tl::unexpected(first.error());
    long status = started.status();
    if (status != 206 && status != 200)
        return tl::unexpected(refused(status));
    // A 206 answer starts at `offset`, while a 200 answer starts at byte 0 and its first `offset`
    // bytes are dropped. With offset 10 and chunks of 4 bytes, two chunks go whole and the third
    // loses 2. A body that ends early leaves `first` empty.
    for (std::uint64_t skip = status == 200 ? offset : 0; skip > 0 && !first->empty();) {
        std::size_t n = std::size_t(std::min<std::uint64_t>(skip, first->size()));
        first->erase(0, n);
        skip -= n;
        if (first->empty() && skip > 0) {
            first = started.take(cancel);
            if (!first)
                return tl::unexpected(first.error());
        }
    }
    return StreamStart { std::move(started), std::move(*first) };
}

// `range` and `side_by_side` are raised to at least 1: a range of 0 would ask for no bytes, and
// with 0 streams `take_stream` would find an empty queue.
RemoteObjectReader::RemoteObjectReader(RangeFetch fetch, std::uint64_t size, core::CancelFlag cancel,
                                       std::uint64_t range, StreamOpen stream, StatusError refused,
                                       std::size_t side_by_side)
    : m_fetch(std::move(fetch))
    , m_size(size)
    , m_cancel(std::move(cancel))
    , m_range(std::max<std::uint64_t>(range, 1))
    , m_stream_open(std::move(stream))
    , m_refused(refused ? std::move(refused)
                        : StatusError([](long status) { return base::Error("The server answered " + http_status_text(status)); }))
    , m_side_by_side(std::max<std::size_t>(side_by_side, 1))
{
}

void RemoteObjectReader::hold(std::uint64_t at, std::string bytes)
{
    // Bytes past the announced size are cut: with size 100, 15 bytes at 90 become 10. The first
    // test keeps the subtraction from wrapping.
    if (at < m_size && bytes.size() > m_size - at)
        bytes.resize(std::size_t(m_size - at));
    m_held = std::move(bytes);
    m_held_at = at;
}

void RemoteObjectReader::adopt(StreamStart started, std::uint64_t at, std::uint64_t end)
{
    // An answer of the whole object (a server that ignores ranges) brings everything after `at`.
    if (started.response.status() == 200)
        end = m_size;
    end = std::min(end, m_size);
    m_ranges_kept = started.response.status() == 206;
    // Held before the stream is queued, because the stream's next byte is computed from the
    // chunk's size after trimming.
    hold(at, std::move(started.first));
    m_streams.clear();
    m_streams.push_back(Stream { std::move(started.response), at + m_held.size(), end, true });
    m_streams_end = end;
}

// Extends the queue from `m_streams_end` without gaps. With size 100, range 30 and two side by
// side, [0,30) is asked for alone; once a 206 has come, [30,60) joins it, and later [60,90) and
// [90,100) follow as earlier ones finish.
base::Result<void> RemoteObjectReader::start_streams()
{
    while (m_streams.size() < m_side_by_side && m_streams_end < m_size) {
        // Until one answer showed that ranges are kept, one request at a time: a server that
        // ignores them sends all of the object to each.
        if (!m_ranges_kept && !m_streams.empty())
            break;
        // One stream alone brings all the rest.
        std::uint64_t end = m_side_by_side > 1 && m_size - m_streams_end > m_range ? m_streams_end + m_range : m_size;
        auto started = m_stream_open(m_streams_end, end, std::size_t(std::min(end - m_streams_end, m_range)));
        if (!started)
            return tl::unexpected(started.error());
        m_streams.push_back(Stream { std::move(*started), m_streams_end, end, false });
        m_streams_end = end;
    }
    return {};
}

// Needs a non-empty queue whose front continues at the reader's position. An empty string means
// that the bytes ran out, which `next` reports as an error.
base::Result<std::string> RemoteObjectReader::take_stream()
{
    for (;;) {
        auto& stream = m_streams.front();
        base::Result<std::string> taken;
        if (!stream.answered) {
            auto started = stream_from(std::move(stream.response), stream.next, m_cancel, m_refused);
            if (!started)
                return tl::unexpected(started.error());
            stream.response = std::move(started->response);
            stream.answered = true;
            m_ranges_kept = m_ranges_kept || stream.response.status() == 206;
            if (stream.response.status() == 200) {
                // The whole object came: this one stream brings the rest.
                stream.end = m_size;
                // The ranges queued behind would bring bytes that this answer already covers.
                m_streams.erase(m_streams.begin() + 1, m_streams.end());
                m_streams_end = m_size;
            }
            taken = std::move(started->first);
        } else {
            // What the reader held lies behind the position now: its memory takes the next bytes.
            taken = stream.response.take(m_cancel, std::move(m_held));
        }
        if (!taken)
            return taken;
        if (!taken->empty()) {
            // Bytes beyond the range belong to the next stream and would otherwise be served
            // twice: at 25 of a range ending at 30, a chunk of 8 is cut to 5.
            if (taken->size() > stream.end - stream.next)
                taken->resize(std::size_t(stream.end - stream.next));
            stream.next += taken->size();
            // Called after each chunk, because a first 206 lifts the limit of one request at a
            // time.
            if (auto more = start_streams(); !more)
                return tl::unexpected(more.error());
            if (!taken->empty())
                return taken;
            continue;
        }
        // This request's answer ended: all of its range must have come.
        if (stream.next < stream.end)
            return std::string();
        // The next stream starts where this one ended, so the loop carries on with it at the same
        // position.
        m_streams.pop_front();
        if (auto more = start_streams(); !more)
            return tl::unexpected(more.error());
        if (m_streams.empty())
            return std::string();
    }
}

// The span points into `m_held` and holds until a refill replaces it. It may be shorter than
// `most`, and is empty at the object's end or when `most` is 0.
base::Result<std::span<const unsigned char>> RemoteObjectReader::next(std::size_t most)
{
    if (m_cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (most == 0 || m_position >= m_size)
        return std::span<const unsigned char>();
    bool held = m_position >= m_held_at && m_position < m_held_at + m_held.size();
    if (!held) {
        base::Result<std::string> fetched;
        if (!m_streams.empty() && m_streams.front().next == m_position) {
            fetched = take_stream();
        } else if (m_stream_open && m_size - m_position > m_range) {
            m_streams.clear();
            m_streams_end = m_position;
            if (auto started = start_streams(); !started)
                fetched = tl::unexpected(started.error());
            else
                fetched = take_stream();
        } else {
            m_streams.clear();
            fetched = m_fetch(m_position, std::min(m_range, m_size - m_position), m_cancel);
        }
        if (!fetched) {
            m_streams.clear();
            return tl::unexpected(fetched.error());
        }
        // The position is still before `m_size` here, so an empty chunk cannot be a normal end.
        if (fetched->empty()) {
            m_streams.clear();
            return base::fail("The remote file ended before its announced size");
        }
        hold(m_position, std::move(*fetched));
    }
    // With 10 bytes held from 100 and the position at 107, the offset is 7 and at most 3 bytes are
    // given, even when 8 are asked for.
    std::size_t offset = m_position - m_held_at;
    std::size_t count = std::min<std::size_t>(most, m_held.size() - offset);
    m_position += count;
    return std::span(reinterpret_cast<const unsigned char*>(m_held.data()) + offset, count);
}

// Copies what one `next` call gives, so a caller that wants `out` full has to repeat the call
// until it returns 0.
base::Result<std::size_t> RemoteObjectReader::read(std::span<unsigned char> out)
{
    auto bytes = next(out.size());
    if (!bytes)
        return tl::unexpected(bytes.error());
    if (!bytes->empty())
        std::memcpy(out.data(), bytes->data(), bytes->size());
    return bytes->size();
}

base::Result<void> RemoteObjectReader::seek(std::uint64_t position)
{
    if (m_cancel.is_set())
        return base::fail("Remote operation cancelled");
    // A position equal to the size is allowed; `next` then gives an empty span.
    if (position > m_size)
        return base::fail("Seek beyond the end of the remote file");
    m_position = position;
    return {};
}

} // namespace remote_api
