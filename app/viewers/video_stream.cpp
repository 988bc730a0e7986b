/*
 * Serves sequential reads from a virtual file to the player, with the cursor kept in the source
 * and failures turned into negative results.
 */
#include "app/viewers/video_stream.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <span>

namespace app::viewers {

std::int64_t read_video_stream(VideoStreamSource& source, char* buffer, std::uint64_t count)
{
    if (count == 0)
        return 0;
    std::uint64_t length = source.file.length();
    if (source.position >= length)
        return 0;
    // The position is below the length here, so the subtraction cannot wrap: at 90 of 100, a
    // request for 64 reads 10.
    std::uint64_t n = std::min({ count, max_video_read_bytes, length - source.position });
    if (!source.file.read_exact_at(source.position, std::span(reinterpret_cast<std::uint8_t*>(buffer), n)))
        return player_general_error;
    source.position += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t video_stream_size(const VideoStreamSource& source)
{
    std::uint64_t length = source.file.length();
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return player_general_error;
    return static_cast<std::int64_t>(length);
}

void on_render_update(void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

} // namespace app::viewers
