// The stream callbacks through which the video view feeds the player library the video's
// readable slice ("ostrel-media://video"), and the render-update callback. They run on the
// player library's threads: a read touches only its own source, the update only an atomic.
#pragma once

#include <cstdint>

#include "archive/api/virtual_file.hpp"

namespace app::viewers {

// The player library's general error code.
inline constexpr std::int64_t player_general_error = -20;
inline constexpr std::uint64_t max_video_read_bytes = 1024 * 1024;

struct VideoStreamSource {
    archive_api::VirtualFile file;
    std::uint64_t position { 0 };
};

// At most 1 MiB at the position, which moves by what was read: 0 at the end of the slice,
// the general error when the source fails.
std::int64_t read_video_stream(VideoStreamSource& source, char* buffer, std::uint64_t count);
// The slice's length, or the general error for one beyond a signed 64-bit number.
std::int64_t video_stream_size(const VideoStreamSource& source);
// The update callback: `flag` is the view's std::atomic<bool>.
void on_render_update(void* flag);

} // namespace app::viewers
