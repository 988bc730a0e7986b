#include "remote/api/object_reader.hpp"

#include <algorithm>
#include <cstring>

namespace remote_api {

base::Result<StreamStart> stream_from(StreamedResponse started, std::uint64_t offset, const core::CancelFlag& cancel,
                                      const std::function<base::Error(long status)>& refused)
{
    auto first = started.take(cancel);
    if (!first)
        return tl::unexpected(first.error());
    long status = started.status();
    if (status != 206 && status != 200)
        return tl::unexpected(refused(status));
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

RemoteObjectReader::RemoteObjectReader(RangeFetch fetch, std::uint64_t size, core::CancelFlag cancel,
                                       std::uint64_t range, StreamFetch stream)
    : m_fetch(std::move(fetch))
    , m_size(size)
    , m_cancel(std::move(cancel))
    , m_range(std::max<std::uint64_t>(range, 1))
    , m_stream_fetch(std::move(stream))
{
}

void RemoteObjectReader::hold(std::uint64_t at, std::string bytes)
{
    if (at < m_size && bytes.size() > m_size - at)
        bytes.resize(std::size_t(m_size - at));
    m_held = std::move(bytes);
    m_held_at = at;
}

void RemoteObjectReader::adopt(StreamStart started, std::uint64_t at)
{
    m_stream.emplace(std::move(started.response));
    hold(at, std::move(started.first));
    m_stream_at = at + m_held.size();
}

base::Result<std::size_t> RemoteObjectReader::read(std::span<unsigned char> out)
{
    if (m_cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (out.empty() || m_position >= m_size)
        return std::size_t { 0 };
    bool held = m_position >= m_held_at && m_position < m_held_at + m_held.size();
    if (!held) {
        base::Result<std::string> fetched;
        if (m_stream && m_stream_at == m_position) {
            fetched = m_stream->take(m_cancel);
        } else if (m_stream_fetch && m_size - m_position > m_range) {
            m_stream.reset();
            auto started = m_stream_fetch(m_position, m_cancel);
            if (!started)
                return tl::unexpected(started.error());
            m_stream.emplace(std::move(started->response));
            fetched = std::move(started->first);
        } else {
            fetched = m_fetch(m_position, std::min(m_range, m_size - m_position), m_cancel);
        }
        if (!fetched) {
            m_stream.reset();
            return tl::unexpected(fetched.error());
        }
        if (fetched->empty()) {
            m_stream.reset();
            return base::fail("The remote file ended before its announced size");
        }
        hold(m_position, std::move(*fetched));
        m_stream_at = m_position + m_held.size();
    }
    std::size_t offset = m_position - m_held_at;
    std::size_t count = std::min<std::size_t>(out.size(), m_held.size() - offset);
    std::memcpy(out.data(), m_held.data() + offset, count);
    m_position += count;
    return count;
}

base::Result<void> RemoteObjectReader::seek(std::uint64_t position)
{
    if (m_cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (position > m_size)
        return base::fail("Seek beyond the end of the remote file");
    m_position = position;
    return {};
}

} // namespace remote_api
