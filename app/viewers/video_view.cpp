/*
 * Shows a video decoded on a detached worker thread and lets the user control it. The constructor
 * opens the file and starts the worker, which receives commands through a channel and publishes
 * its state behind a mutex. A wake callback posts to the app, where sync copies that state into
 * the view's members; render draws from those members alone and never takes the lock. Meanwhile
 * watch_start polls the same state to settle the status line. The command sender exists only after
 * the file has opened and the worker has started, so code that sends must test it first.
 */
#include "app/viewers/video_view.hpp"

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/scene.hpp"
#include "gui/window.hpp"
#include "ui-components/slider.hpp"

namespace app::viewers {

namespace {

using gui::px;
using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

// Tested on 200 ms ticks, so the failure appears on the first tick past the limit rather than
// exactly at it.
constexpr auto startup_limit = std::chrono::seconds(20);

// The engine's "bgr0" frame is Cairo's native-endian ARGB32 byte for byte: the image is
// the frame itself, kept alive by the surface.
std::shared_ptr<const gui::RasterImage> image_of(Frame frame)
{
    // Cairo identifies user data by the key's address, so the key must be static; its contents are
    // unused.
    static cairo_user_data_key_t key;
    auto* data = const_cast<unsigned char*>(frame->data());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, video_frame_width, video_frame_height,
                                                                   video_frame_width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo borrows the pixels without copying them. The shared pointer therefore moves to the
    // heap and is deleted when the surface is destroyed; the move leaves the vector, and so the
    // pixel pointer, where it was.
    cairo_surface_set_user_data(surface, &key, new Frame(std::move(frame)), [](void* held) { delete static_cast<Frame*>(held); });
    return gui::RasterImage::from_surface(surface);
}

} // namespace

std::string format_media_time(double seconds)
{
    // Fractions are dropped: 3725.9 becomes 3725 and prints as 1:02:05, while 65 prints as 1:05.
    // NaN needs its own test because it fails every comparison and would reach the integer cast,
    // which is undefined for it, as it is for negative or too large values.
    std::uint64_t whole = 0;
    if (std::isnan(seconds) || seconds < 0)
        whole = 0;
    else if (seconds >= static_cast<double>(std::numeric_limits<std::uint64_t>::max()))
        whole = std::numeric_limits<std::uint64_t>::max();
    else
        whole = static_cast<std::uint64_t>(seconds);
    if (whole < 3600)
        return fmt::format("{}:{:02}", whole / 60, whole % 60);
    return fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
}

VideoView::VideoView(std::filesystem::path path, gui::Context<VideoView>& cx)
    : m_path(std::move(path))
    , m_focus(cx.app().focus_handle())
    , m_shared(std::make_shared<MpvShared>())
    , m_wake_pending(std::make_shared<std::atomic<bool>>(false))
    , m_seek(cx.app().new_entity<ui_base::slider::SliderState>(
          [](auto&) { return ui_base::slider::SliderState().min(0).max(100).step(0.1f).value(0); }))
    , m_volume(cx.app().new_entity<ui_base::slider::SliderState>(
          [](auto&) { return ui_base::slider::SliderState().min(0).max(100).step(1).value(100); }))
{
    using ui_base::slider::SliderEvent;
    using SliderEntity = gui::Entity<ui_base::slider::SliderState>;
    // While the user drags, Change events set m_seeking, which stops sync from pulling the slider
    // back to the playback position. Commit clears it and sends one Seek, so a drag costs the
    // worker a single command. The value is a percentage from 0 to 100, not seconds.
    m_seek_events = cx.template subscribe<SliderEvent>(m_seek, [](VideoView& self, const SliderEntity&, const SliderEvent& event, gui::Context<VideoView>& c) {
        const auto* single = std::get_if<ui_base::slider::Single>(&event.value);
        if (!single)
            return;
        self.m_seeking = event.kind == SliderEvent::Kind::Change;
        if (event.kind == SliderEvent::Kind::Commit && self.m_commands)
            self.m_commands->send(Seek { single->value });
        c.notify();
    });
    m_volume_events = cx.template subscribe<SliderEvent>(m_volume, [](VideoView& self, const SliderEntity&, const SliderEvent& event, gui::Context<VideoView>&) {
        const auto* single = std::get_if<ui_base::slider::Single>(&event.value);
        if (single && event.kind == SliderEvent::Kind::Commit && self.m_commands)
            self.m_commands->send(SetVolume { single->value });
    });
    m_slider_changes[0] = cx.observe(m_seek, [](VideoView&, const SliderEntity&, gui::Context<VideoView>& c) { c.notify(); });
    m_slider_changes[1] = cx.observe(m_volume, [](VideoView&, const SliderEntity&, gui::Context<VideoView>& c) { c.notify(); });
    auto source = archive_api::VirtualFile::open_local(m_path);
    // Returning here leaves m_commands empty, and the slider handlers, set_active and action then
    // send nothing.
    if (!source) {
        m_failure = fmt::format("Cannot play this video: {}", source.error().chain());
        m_status = "Media unavailable";
        return;
    }
    auto [sender, receiver] = base::channel<MpvCommand>();
    m_commands.emplace(std::move(sender));
    // One wake at a time: a burst of frames makes one sync.
    gui::Poster poster = cx.app().poster();
    // The wake callback belongs to the worker, which may outlive the view. It holds the view
    // weakly and shares ownership of the flag, so a late wake finds no view and does nothing.
    auto weak = cx.weak_entity();
    auto pending = m_wake_pending;
    MpvWorkerInput input { std::move(*source), std::move(receiver), m_shared,
        [poster, weak, pending] {
            // exchange returns the old value: true means a sync is already queued and will pick up
            // the newest state.
            if (pending->exchange(true))
                return;
            poster.post([weak, pending](gui::App& app) {
                // Cleared before the sync, not after it: a wake arriving while sync runs then
                // queues another one, where clearing afterwards could lose that update.
                pending->store(false);
                if (auto strong = weak.upgrade())
                    strong->update(app, [](VideoView& view, gui::Context<VideoView>& c) { view.sync(c); });
            });
        },
        std::nullopt };
    if (const char* library = std::getenv("OSTREL_LIBMPV"))
        input.library_override = std::string(library);
    try {
        std::thread worker([input = std::move(input)]() mutable {
            pthread_setname_np(pthread_self(), "ostrel-libmpv");
            load_libmpv(std::move(input));
        });
        // Nothing joins the thread, so the worker must not refer to the view directly. It owns the
        // file, the command receiver and a share of the state through its input.
        worker.detach();
    } catch (const std::system_error& error) {
        // Dropping the sender puts the view in the same state as a file that failed to open.
        m_commands.reset();
        m_failure = fmt::format("Could not start the video worker: {}", error.what());
        m_status = "Media unavailable";
        return;
    }
    watch_start(cx);
}

VideoView::~VideoView() = default;

// Repeats until the worker reports an error or a loaded video, or the limit passes, and also stops
// once the view is gone. Errors that come after it has ended reach the view through sync.
void VideoView::watch_start(gui::Context<VideoView>& cx)
{
    auto started = std::chrono::steady_clock::now();
    cx.spawn([started](gui::WeakEntity<VideoView> weak, gui::AsyncApp& async) -> gui::Task<void> {
          for (;;) {
              co_await async.timer(std::chrono::milliseconds(200));
              bool done = true;
              auto updated = async.update(weak, [&](VideoView& self, gui::Context<VideoView>& c) {
                  std::optional<std::string> error;
                  bool loaded = false;
                  {
                      // Held just long enough to copy two fields, so the worker is not blocked
                      // while the message is formatted.
                      std::lock_guard lock(self.m_shared->mutex);
                      error = self.m_shared->state.error;
                      loaded = self.m_shared->state.loaded;
                  }
                  if (error) {
                      self.m_failure = fmt::format("Cannot play this video: {}", *error);
                      self.m_status = "Media unavailable";
                  } else if (loaded) {
                      // Tested before the time limit, so a video found loaded on a late tick still
                      // counts as a success.
                      self.m_status = "Video · Space to play/pause · ← / → to navigate";
                  } else if (std::chrono::steady_clock::now() - started > startup_limit) {
                      self.m_failure = "The video could not be loaded. Its format or codec may not be supported.";
                      self.m_status = "Media unavailable";
                  } else {
                      done = false;
                  }
                  if (done)
                      c.notify();
              });
              if (!updated || done)
                  co_return;
          }
      }).detach();
}

// Runs on the app's side of the wake. It takes a snapshot under the lock and does the image and
// slider work after releasing it.
void VideoView::sync(gui::Context<VideoView>& cx)
{
    Frame frame;
    {
        std::lock_guard lock(m_shared->mutex);
        const MpvSharedState& s = m_shared->state;
        m_error = s.error;
        m_position = s.position;
        m_duration = s.duration;
        m_loaded = s.loaded;
        m_paused = s.paused;
        m_player_volume = s.volume;
        // The frame is taken out of the shared state, so each one is turned into an image once. A
        // wake without a new frame finds null here and the previous picture stays.
        frame = std::move(m_shared->state.frame);
        m_shared->state.frame.reset();
    }
    // image_of gives Cairo fixed dimensions and no buffer length, so a frame of another size could
    // be read past its end.
    if (frame && frame->size() == video_frame_bytes)
        if (auto image = image_of(std::move(frame)))
            m_frame = std::move(image);
    // The slider follows playback unless the user holds it; a move of less than 0.1 % is not drawn.
    if (m_duration > 0 && !m_seeking) {
        // 30 s into a 120 s video gives 25. The duration test above prevents division by zero
        // while the length is unknown.
        auto target = static_cast<float>(std::clamp(m_position * 100 / m_duration, 0.0, 100.0));
        m_seek.update(cx.app(), [&](ui_base::slider::SliderState& state, auto& c) {
            if (!state.dragging() && std::abs(state.moved_value() - target) >= 0.1f)
                state.set_value(target, c);
        });
    }
    cx.notify();
}

void VideoView::set_active(bool active)
{
    // Only a change is sent. Without a worker, m_active also stays as it was.
    if (active == m_active || !m_commands)
        return;
    m_active = active;
    m_commands->send(SetActive { active });
}

bool VideoView::action(std::string_view name, gui::Context<VideoView>&)
{
    if (name != "media-play-pause")
        return false;
    if (m_commands)
        m_commands->send(PlayPause {});
    // The name was recognised, so the action counts as handled even when there is no worker to
    // receive it.
    return true;
}

gui::AnyElement VideoView::render(gui::Window& window, gui::Context<VideoView>& cx)
{
    gui::Div area = gui::div();
    area.id("video-area").relative().flex_1().min_h(px(0)).min_w(px(0)).flex_row().items_center().justify_center();
    if (m_failure || m_error) {
        area.child(gui::AnyElement(gui::div().id("media-message").padding(px(24)).child(m_failure ? *m_failure : *m_error)));
    } else if (m_frame) {
        // The paint closure keeps its own reference, so a sync that replaces m_frame cannot free
        // the image before it is painted.
        std::shared_ptr<const gui::RasterImage> image = m_frame;
        auto paint = [image](gui::Bounds<gui::Pixels> bounds, gui::Window& win, gui::App&) {
            float bw = bounds.size.width.value, bh = bounds.size.height.value;
            // The smaller ratio fits the whole frame without distortion, and the spare space is
            // split evenly: a picture 80 wide in an area of 100 starts 10 from the left.
            float scale = std::min(bw / video_frame_width, bh / video_frame_height);
            float w = video_frame_width * scale, h = video_frame_height * scale;
            win.scene().insert(gui::RasterSprite { .bounds = { { px(bounds.origin.x.value + (bw - w) / 2), px(bounds.origin.y.value + (bh - h) / 2) },
                                                               { px(w), px(h) } },
                                                   .image = image });
        };
        area.child(gui::AnyElement(gui::div().id("video-frame").absolute().inset(px(0)).child(gui::AnyElement(gui::canvas(std::move(paint)).size_full()))));
    } else if (!m_loaded) {
        area.child(std::string("Loading video…"));
    }
    gui::Div root = gui::div();
    root.id("video-view").flex_col().size_full().min_h(px(0)).text_color(gui::rgb(0xFFFFFF)).child(gui::AnyElement(std::move(area)));
    // The controls need a loaded video and disappear on either kind of failure, leaving the
    // message alone in the area.
    if (m_loaded && !m_error && !m_failure) {
        auto weak = cx.weak_entity();
        gui::Div bar = gui::div();
        bar.id("mpv-controls").flex_row().flex_shrink_0().h(px(34)).padding_x(px(12)).items_center().gap(px(10)).bg(gui::rgb(0x181818))
            .text_size(px(11));
        // Names what a click will do, not the current state.
        const char* label = m_paused ? "Play" : "Pause";
        bar.child(gui::AnyElement(gui::div().id("mpv-toggle").aria_label(label).padding_x(px(6)).child(std::string(label))
                                      .on_click([weak](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                                          if (auto strong = weak.upgrade())
                                              strong->update(app, [](VideoView& v, gui::Context<VideoView>& c) { v.action("media-play-pause", c); });
                                      })));
        bar.child(gui::AnyElement(gui::div().id("mpv-position").child(format_media_time(m_position))));
        // Disabled until a duration is known, since a percentage has no meaning without one.
        bar.child(gui::AnyElement(gui::div().id("mpv-seek").flex_1().min_w(px(0)).flex_col()
                                      .child(ui_components::Slider(m_seek).label("Position").disabled(m_duration <= 0)
                                                 .render(window, cx.app()))));
        bar.child(gui::AnyElement(gui::div().id("mpv-duration").child(format_media_time(m_duration))));
        bar.child(gui::AnyElement(gui::div().child(std::string("Volume"))));
        bar.child(gui::AnyElement(gui::div().id("mpv-volume").w(px(72)).flex_shrink_0().flex_col()
                                      .child(ui_components::Slider(m_volume).label("Volume").render(window, cx.app()))));
        root.child(gui::AnyElement(std::move(bar)));
    }
    // The surface takes the remaining height and may shrink to nothing, while the status line
    // keeps its 26 px and clips a long message instead of wrapping it.
    gui::Div viewer = gui::div();
    viewer.id("media-viewer").key_context("MediaViewer").track_focus(m_focus).flex_col().size_full().min_h(px(0));
    gui::Div surface = gui::div();
    surface.id("media-surface").flex_1().min_h(px(0)).overflow_hidden().bg(gui::rgb(0x000000)).flex_col().child(gui::AnyElement(std::move(root)));
    gui::Div status = gui::div();
    status.id("media-status").h(px(26)).flex_shrink_0().padding_x(px(10)).flex_row().items_center().text_size(px(11))
        .child(gui::AnyElement(gui::div().flex_1().min_w(px(0)).overflow_hidden().whitespace_nowrap().child(m_status)));
    return gui::AnyElement(std::move(viewer).child(gui::AnyElement(std::move(surface))).child(gui::AnyElement(std::move(status))));
}

} // namespace app::viewers
