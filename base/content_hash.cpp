/*
 * Hashes content held in memory or read in chunks from a descriptor, counting the same bytes that
 * feed SHA-256, so both routes agree.
 */
#include "base/content_hash.hpp"

#include "base/io.hpp"

namespace base {

ContentHash content_hash(std::string_view bytes) { return ContentHash { bytes.size(), sha256(bytes) }; }

Result<ContentHash> content_hash_of_fd(int fd)
{
    Sha256 hasher;
    std::uint64_t len = 0;
    TRY(read_chunks(fd, [&](std::string_view chunk) -> Result<void> {
        hasher.update(chunk);
        len += chunk.size();
        return {};
    }));
    return ContentHash { len, hasher.finish() };
}

} // namespace base
