#include "remote/api/object_reader.hpp"

#include <algorithm>
#include <cstring>

namespace remote_api {

RemoteObjectReader::RemoteObjectReader(RangeFetch fetch, std::uint64_t size, core::CancelFlag cancel,
                                       std::uint64_t range)
    : m_fetch(std::move(fetch))
    , m_size(size)
    , m_cancel(std::move(cancel))
    , m_range(std::max<std::uint64_t>(range, 1))
{
}

base::Result<std::size_t> RemoteObjectReader::read(std::span<unsigned char> out)
{
    if (m_cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (out.empty() || m_position >= m_size)
        return std::size_t { 0 };
    bool held = m_position >= m_held_at && m_position < m_held_at + m_held.size();
    if (!held) {
        std::uint64_t length = std::min(m_range, m_size - m_position);
        auto fetched = m_fetch(m_position, length, m_cancel);
        if (!fetched)
            return tl::unexpected(fetched.error());
        if (fetched->empty())
            return base::fail("The remote file ended before its announced size");
        if (fetched->size() > length)
            fetched->resize(length);
        m_held = std::move(*fetched);
        m_held_at = m_position;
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
