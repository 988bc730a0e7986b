// The video engine: libmpv (client API 2) loaded at run time, never linked, driven from one
// worker thread per video. libmpv reads the video through a read-only stream of ours over
// its VirtualFile and renders with its software renderer into one fixed 960 × 540 buffer;
// the engine publishes frames and playback status in shared state and takes commands from
// the view over a channel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "archive/api/virtual_file.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"

namespace app::viewers {

inline constexpr int video_frame_width = 960;
inline constexpr int video_frame_height = 540;
inline constexpr std::size_t video_frame_bytes = std::size_t { video_frame_width } * video_frame_height * 4;

struct PlayPause { };
struct SetActive {
    bool active { false };
};
struct Seek {
    double percent { 0 };
};
struct SetVolume {
    double volume { 0 };
};
using MpvCommand = std::variant<PlayPause, SetActive, Seek, SetVolume>;

struct MpvSharedState {
    std::optional<std::string> error;
    double position { 0 };
    double duration { 0 };
    bool loaded { false };
    bool paused { false };
    double volume { 100 }; // the player's own, 0 to 100
    // The newest frame: blue, green, red, 255; rows of 3,840 bytes. Replaced by each new one.
    std::shared_ptr<const std::vector<std::uint8_t>> frame;
};

struct MpvShared {
    std::mutex mutex;
    MpvSharedState state;
};

struct MpvWorkerInput {
    archive_api::VirtualFile source;
    base::Receiver<MpvCommand> commands;
    std::shared_ptr<MpvShared> shared;
    std::function<void()> wake; // never blocks
    // What OSTREL_LIBMPV says; none when it is not set.
    std::optional<std::string> library_override;
};

// The worker thread's body: runs until the view drops its sender or an error ends it
// (then `error` holds the text).
void load_libmpv(MpvWorkerInput input);

// The library as the engine opens it, with the 14 functions resolved; for tests and the
// video view's start-up check.
class LibMpv;
base::Result<std::shared_ptr<LibMpv>> open_libmpv(const std::optional<std::string>& library_override);

// Shortest decimal text of a number, as libmpv receives numbers: 100 → "100", 37.5 → "37.5".
std::string mpv_number(double value);

} // namespace app::viewers
