// The media viewer's videos on screen: the libmpv engine on a thread of its own per video,
// its newest frame drawn fitted into the media surface, play/pause, position and duration,
// the start-up watch that turns a file libmpv cannot load into a message.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/viewers/media_mpv.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/image.hpp"
#include "ui-base/widgets/slider.hpp"

namespace app::viewers {

// "M:SS" below an hour, "H:MM:SS" from one; a negative or NaN time is 0:00.
std::string format_media_time(double seconds);

class VideoView {
public:
    VideoView(std::filesystem::path path, gui::Context<VideoView>& cx);
    ~VideoView();
    VideoView(VideoView&&) = default;

    gui::AnyElement render(gui::Window& window, gui::Context<VideoView>& cx);

    gui::FocusHandle& focus_handle() { return m_focus; }
    const std::string& status() const { return m_status; }
    double position() const { return m_position; }
    bool paused() const { return m_paused; }
    // The player started and reports no failure, so play and pause mean something.
    bool playable() const { return !m_failure && !m_error; }
    // The volume the player reports (0 to 100).
    double player_volume() const { return m_player_volume; }
    // "media-play-pause" toggles; true for the names a video takes.
    bool action(std::string_view name, gui::Context<VideoView>& cx);
    // While the tab is on screen the video plays; off screen it pauses.
    void set_active(bool active);
    // The seek slider (0 to 100 % of the video) and the volume slider (0 to 100).
    const gui::Entity<ui_base::slider::SliderState>& seek_slider() const { return m_seek; }
    const gui::Entity<ui_base::slider::SliderState>& volume_slider() const { return m_volume; }
    bool seeking() const { return m_seeking; }

private:
    void sync(gui::Context<VideoView>& cx);
    void watch_start(gui::Context<VideoView>& cx);

    std::filesystem::path m_path;
    gui::FocusHandle m_focus;
    std::optional<base::Sender<MpvCommand>> m_commands;
    std::shared_ptr<MpvShared> m_shared;
    std::shared_ptr<std::atomic<bool>> m_wake_pending;
    std::shared_ptr<const gui::RasterImage> m_frame;
    std::optional<std::string> m_error;
    std::optional<std::string> m_failure; // start-up failed: the viewer's message
    std::string m_status { "Loading video…" };
    double m_position { 0 };
    double m_duration { 0 };
    double m_player_volume { 100 };
    bool m_loaded { false };
    bool m_paused { false };
    bool m_active { false };
    // Letting go of a slider (or a key step on it) seeks or sets the volume; while the
    // pointer holds the seek slider the position updates leave it alone.
    gui::Entity<ui_base::slider::SliderState> m_seek;
    gui::Entity<ui_base::slider::SliderState> m_volume;
    gui::Subscription m_seek_events;
    gui::Subscription m_volume_events;
    gui::Subscription m_slider_changes[2];
    bool m_seeking { false };
};

} // namespace app::viewers
