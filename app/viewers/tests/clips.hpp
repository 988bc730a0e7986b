// Test clips made at test time: ffmpeg's test pattern as a webm of `seconds`.
#pragma once

#include <filesystem>
#include <string>

#include "base/testing/process.hpp"

namespace app::viewers::testing {

// The error output of ffmpeg when it failed, else empty.
inline std::string make_webm_clip(const std::filesystem::path& path, int seconds)
{
    auto made = base::testing::run_process("/usr/bin/ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t",
                                                                std::to_string(seconds), "-c:v", "libvpx", "-g", "10", "-y", path.string() });
    return made.exit_code == 0 ? std::string() : "ffmpeg failed: " + made.err;
}

} // namespace app::viewers::testing
