// Test clips made at test time: ffmpeg's test pattern as a webm of `seconds`.
#pragma once

#include <filesystem>
#include <string>

#include "base/testing/process.hpp"

namespace app::viewers::testing {

// The error output of ffmpeg when it failed, else empty. libvpx can take half a minute for a
// few seconds of clip on a busy machine, so the encoder gets the test's own time limit.
inline std::string make_webm_clip(const std::filesystem::path& path, int seconds)
{
    base::testing::ProcessOptions options;
    options.timeout = std::chrono::seconds(600);
    auto made = base::testing::run_process("/usr/bin/ffmpeg",
                                           { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", std::to_string(seconds),
                                             "-c:v", "libvpx", "-deadline", "realtime", "-g", "10", "-y", path.string() },
                                           options);
    return made.exit_code == 0 ? std::string() : "ffmpeg failed: " + made.err;
}

} // namespace app::viewers::testing
