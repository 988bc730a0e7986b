/*
 * Hands out a body held in memory, piece by piece, and can start over.
 */
#include "remote/api/testing/memory_source.hpp"

#include <algorithm>
#include <cstring>

namespace remote_testing {

base::Result<std::size_t> MemorySource::read(std::span<unsigned char> out)
{
    std::size_t count = std::min(out.size(), m_bytes.size() - m_position);
    std::memcpy(out.data(), m_bytes.data() + m_position, count);
    m_position += count;
    // Ten bytes read by fours call the hook with 4, 8 and 10; the empty read at the end does not.
    if (count && m_after_piece)
        m_after_piece(m_position);
    return count;
}

base::Result<void> MemorySource::rewind()
{
    m_position = 0;
    return {};
}

} // namespace remote_testing
