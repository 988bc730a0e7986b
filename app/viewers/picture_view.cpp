/*
 * Decodes a picture on a background task and draws it with zoom, scrolling and frame animation.
 * Construction and refresh both go through load, whose outcome show turns into either a list of
 * frames or a failure text, and render draws from those fields. A generation counter, raised by
 * each load, ties background results, timers and element ids to the load they came from. Animation
 * has no loop of its own: render starts a timer, and its end picks the next frame and asks for
 * another render.
 */
#include "app/viewers/picture_view.hpp"

#include <algorithm>
#include <chrono>

#include <cairo.h>

#include "app/operations/desktop_opener.hpp"
#include "base/fs.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/scene.hpp"
#include "gui/scroll.hpp"
#include "gui/window.hpp"

namespace app::viewers {

namespace {

using gui::px;

// Both limits are factors of the media surface's size. The value 0 lies below them, which leaves
// it free to mean the picture's own size.
constexpr float min_zoom = 0.125f;
constexpr float max_zoom = 8.0f;

} // namespace

// Copies row by row because Cairo may pad its rows: the source advances by width pixels, the
// target by stride bytes. Returns null when Cairo cannot create the surface, for example for a
// size it refuses; show then skips that frame.
std::shared_ptr<const gui::RasterImage> raster_of(const ImageFrame& frame, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null, and that one has to be released too.
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards,
    // or it may go on using stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y)
        std::copy_n(frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width,
                    reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride));
    cairo_surface_mark_dirty(surface);
    return gui::RasterImage::from_surface(surface);
}

// The inner max lifts 0 (own size) to 0.125 first, since 0 × 1.25 would stay 0; the result is then
// 0.15625. From 1 the step gives 1.25, and from 7 it stops at 8 instead of 8.75.
float zoom_in(float zoom) { return std::min(std::max(zoom, min_zoom) * 1.25f, max_zoom); }
float zoom_out(float zoom) { return std::max(zoom / 1.25f, min_zoom); }

PictureView::PictureView(std::filesystem::path path, std::optional<std::string> bytes, bool local, gui::Context<PictureView>& cx)
    : m_path(std::move(path))
    , m_bytes(std::move(bytes))
    , m_local(local)
    , m_focus(cx.app().focus_handle())
{
    load(cx);
}

// Frames and delays are pushed as pairs, so one index serves both even when a frame is skipped. No
// usable frame counts as a failure, whether decoding failed or no raster could be made. The old
// failure text is not cleared here, so load must have done that first.
void PictureView::show(base::Result<DecodedImage> decoded)
{
    m_frames.clear();
    m_delays.clear();
    m_frame = 0;
    if (decoded)
        for (const ImageFrame& frame : decoded->frames)
            if (auto raster = raster_of(frame, decoded->width, decoded->height)) {
                m_frames.push_back(std::move(raster));
                m_delays.push_back(frame.delay_ms);
            }
    if (m_frames.empty()) {
        m_failure = std::string(undecodable_image);
        m_status = "Media unavailable";
        return;
    }
    m_width = decoded->width;
    m_height = decoded->height;
    m_status = "Image · ← / → to navigate";
}

// Clears the frames and the failure before the work starts, so settled() is false and render shows
// the loading text until show runs. Zoom and scroll position start afresh too, also on a refresh.
void PictureView::load(gui::Context<PictureView>& cx)
{
    std::uint64_t generation = ++m_generation;
    m_failure.reset();
    m_frames.clear();
    m_zoom = 1.0f;
    m_scroll = gui::ScrollHandle();
    m_status = "Loading image…";
    // The format comes from the path even when the bytes are already in memory, so an archive
    // member needs a path with a telling name.
    auto format = operations::image_format_for(m_path);
    if (!format) {
        show(base::fail(std::string(undecodable_image)));
        return;
    }
    // Copied into locals so that the background work reads no member of the view.
    std::filesystem::path path = m_path;
    std::optional<std::string> bytes = m_bytes;
    cx.spawn([path, bytes, format, generation](gui::WeakEntity<PictureView> weak, gui::AsyncApp& async) -> gui::Task<void> {
          // Read and decoded off the UI thread; the limits refuse a huge picture before its
          // pixels are allocated.
          auto work = async.background_spawn([path, bytes, format]() -> base::Result<DecodedImage> {
              if (bytes)
                  return decode_image(*bytes, *format);
              auto read = base::read_file(path);
              if (!read)
                  return base::fail(read.error());
              return decode_image(*read, *format);
          });
          auto decoded = co_await work;
          (void)async.update(weak, [&](PictureView& self, gui::Context<PictureView>& c) {
              // Of two loads in flight only the newer may show its result: if generation 1
              // finishes after a refresh has raised the counter to 2, its picture is dropped.
              if (self.m_generation != generation)
                  return;
              self.show(std::move(decoded));
              c.notify();
          });
      }).detach();
}

// Each known name ends in a repaint and true, including play-pause, which changes nothing here. An
// unknown name returns before the notify.
bool PictureView::action(std::string_view name, gui::Context<PictureView>& cx)
{
    if (name == "zoom-in")
        m_zoom = zoom_in(m_zoom);
    else if (name == "zoom-out")
        m_zoom = zoom_out(m_zoom);
    else if (name == "zoom-fit")
        m_zoom = 1.0f;
    else if (name == "zoom-actual")
        m_zoom = 0.0f;
    else if (name == "media-refresh")
        load(cx);
    else if (name != "media-play-pause")
        return false;
    cx.notify();
    return true;
}

gui::AnyElement PictureView::render(gui::Window& window, gui::Context<PictureView>& cx)
{
    gui::Div surface = gui::div();
    surface.id("media-surface").relative().flex_1().min_h(px(0)).min_w(px(0)).overflow_hidden().flex_row().items_center()
        .justify_center().bg(gui::rgb(0x1A1A1A));
    // The failure is tested first because a failed load has no frames either and would otherwise
    // show only its status text.
    if (m_failure) {
        surface.child(gui::AnyElement(gui::div().id("media-message").padding(px(24)).text_color(gui::rgb(0xFFFFFF)).child(*m_failure)));
    } else if (m_frames.empty()) {
        surface.child(gui::AnyElement(gui::div().text_color(gui::rgb(0xFFFFFF)).child(m_status)));
    } else {
        std::shared_ptr<const gui::RasterImage> image = m_frames[m_frame % m_frames.size()];
        float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
        // The picture fitted into its element with its aspect kept.
        auto paint = [image, w, h](gui::Bounds<gui::Pixels> bounds, gui::Window& win, gui::App&) {
            float bw = bounds.size.width.value, bh = bounds.size.height.value;
            // The smaller ratio wins, so the whole picture fits: 400×200 in an 800×600 element
            // gets min(2, 3) = 2, is drawn 800×400 and starts 100 below the top. Small pictures
            // are enlarged the same way.
            float scale = std::min(bw / w, bh / h);
            float shown_w = w * scale, shown_h = h * scale;
            float x = bounds.origin.x.value + (bw - shown_w) / 2, y = bounds.origin.y.value + (bh - shown_h) / 2;
            win.scene().insert(gui::RasterSprite { .bounds = { { px(x), px(y) }, { px(shown_w), px(shown_h) } }, .image = image });
        };
        // The element is zoom × the surface (at zoom 0 the picture's own size); above the
        // surface's size it scrolls, by the wheel or the keys, from the top left.
        auto id = static_cast<std::int64_t>(m_generation);
        gui::Div picture = gui::div().id(gui::ElementId("media-image", id)).flex_shrink_0()
                               .child(gui::AnyElement(gui::canvas(std::move(paint)).size_full()));
        if (m_zoom > 0)
            picture.w(gui::relative(m_zoom)).h(gui::relative(m_zoom));
        else
            picture.w(px(w)).h(px(h));
        gui::Div scroll = gui::div().id(gui::ElementId("zoom-scroll", id)).absolute().inset(px(0)).overflow_x_scroll()
                              .overflow_y_scroll().track_scroll(m_scroll).flex_row();
        // Centred only while the picture fits. A larger one would spill over the top and left
        // edges as well, and scroll offsets, which run from 0 down to minus the maximum, could not
        // reach that part.
        if (m_zoom > 0 && m_zoom <= 1)
            scroll.items_center().justify_center();
        surface.child(gui::AnyElement(std::move(scroll).child(gui::AnyElement(std::move(picture)))));
        // An animation steps to its next frame after the frame's delay.
        if (m_frames.size() > 1 && !m_animating) {
            // Allows one timer at a time; otherwise each repaint, such as one caused by a zoom or
            // a scroll, would start another and speed up the animation.
            m_animating = true;
            // At least 20 ms, so a frame with delay 0 does not make the view repaint without
            // pause.
            int delay = std::max(20, m_delays[m_frame % m_delays.size()]);
            std::uint64_t generation = m_generation;
            cx.spawn([delay, generation](gui::WeakEntity<PictureView> weak, gui::AsyncApp& async) -> gui::Task<void> {
                  co_await async.timer(std::chrono::milliseconds(delay));
                  (void)async.update(weak, [&](PictureView& self, gui::Context<PictureView>& c) {
                      self.m_animating = false;
                      if (self.m_generation == generation && !self.m_frames.empty()) {
                          self.m_frame = (self.m_frame + 1) % self.m_frames.size();
                          c.notify();
                      }
                  });
              }).detach();
        }
    }

    gui::Div bar = gui::div();
    bar.id("media-status").h(px(26)).flex_shrink_0().padding_x(px(10)).flex_row().items_center().text_size(px(11)).gap(px(12))
        .child(gui::AnyElement(gui::div().flex_1().min_w(px(0)).overflow_hidden().whitespace_nowrap().child(m_status)));
    if (m_local) {
        std::filesystem::path path = m_path;
        bar.child(gui::AnyElement(gui::div().id("media-external").aria_label("Open externally").child(std::string("Open externally"))
                                      .on_click([path](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                                          operations::DesktopOpener().open(path);
                                      })));
    }
    (void)window;
    gui::Div root = gui::div();
    root.id("media-viewer").key_context("MediaViewer").track_focus(m_focus).flex_col().size_full().min_h(px(0))
        .child(gui::AnyElement(std::move(surface)))
        .child(gui::AnyElement(std::move(bar)));
    // The handler holds the view weakly and upgrades it for each key. Propagation stops only when
    // scroll_key used the key, so the others still reach outer handlers.
    auto weak = cx.weak_entity();
    return gui::AnyElement(std::move(root).on_key_down([weak](const gui::KeyDownEvent& event, gui::DispatchContext& dc) {
        auto strong = weak.upgrade();
        if (strong && dc.app() && strong->update(*dc.app(), [&](PictureView& v, gui::Context<PictureView>& c) { return v.scroll_key(event.keystroke, c); }))
            dc.stop_propagation();
    }));
}

// Offsets are zero or negative: 0 is the top left and minus the maximum the far end, so Down
// subtracts. With a maximum of 500, Down at -480 gives -528, clamped to -500. A scrolling key
// counts as used even at the edge, where nothing moves.
bool PictureView::scroll_key(const gui::Keystroke& key, gui::Context<PictureView>& cx)
{
    gui::Point<gui::Pixels> most = m_scroll.max_offset();
    if (most.x.value <= 0 && most.y.value <= 0)
        return false; // nothing to scroll: Left and Right stay with the gallery
    constexpr float step = 48;
    // A page is the visible height less one step, so 48 px stay in sight as overlap: 600 high
    // moves by 552. It never falls below one step.
    float page = std::max(step, m_scroll.bounds().size.height.value - step);
    gui::Point<gui::Pixels> at = m_scroll.offset();
    float x = at.x.value, y = at.y.value;
    bool plain = key.modifiers == gui::Modifiers {};
    if (plain && key.key == "up")
        y += step;
    else if (plain && key.key == "down")
        y -= step;
    else if (plain && key.key == "pageup")
        y += page;
    else if (plain && key.key == "pagedown")
        y -= page;
    else if (plain && key.key == "home")
        x = 0, y = 0;
    else if (plain && key.key == "end")
        y = -most.y.value;
    else if (key.modifiers.shift && !key.modifiers.control && !key.modifiers.alt && key.key == "left")
        x += step;
    else if (key.modifiers.shift && !key.modifiers.control && !key.modifiers.alt && key.key == "right")
        x -= step;
    else
        return false;
    m_scroll.set_offset({ px(std::clamp(x, -most.x.value, 0.0f)), px(std::clamp(y, -most.y.value, 0.0f)) });
    cx.notify();
    return true;
}

} // namespace app::viewers
