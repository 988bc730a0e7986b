/*
 * Drives the hex, picture and video views in test windows over files in a temporary folder, and
 * checks both the drawn elements and the state behind them. An input only queues work, so the
 * tests run the queue and draw before they look an element up; a hex window does this in settle().
 * Saving goes through three steps, begin_save, save_hex_edits and finish_save, which the test
 * calls itself. The video tests also wait in real time, since the engine plays on its own thread.
 * Zoom steps, media times and the viewer menu are plain functions and need no window.
 */
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/viewers/hex_view.hpp"
#include "app/viewers/picture_view.hpp"
#include "app/viewers/tests/clips.hpp"
#include "app/viewers/video_view.hpp"
#include "app/viewers/viewer_menu.hpp"
#include "base/testing/process.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/assets.hpp"
#include "gui/cairo_renderer.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::viewers;
using base::testing::TempDir;

// Kept as a base class so that the icons and components are ready before the members of a derived
// fixture create their entities.
struct Views {
    gui::TestAppContext cx;
    Views()
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(ui_components::icon_assets()));
        ui_components::init(cx.app());
    }
};

// A hex view over the local file at `path`, opened as F3 opens a binary file, in a window.
struct HexWindow : Views {
    // The buffer must stay declared before the view: members are initialised in this order, and
    // the view is built from the buffer.
    gui::Entity<HexBuffer> buffer;
    gui::Entity<HexView> view;
    std::optional<gui::TestWindow> window;

    HexWindow(const std::filesystem::path& path, bool read_only)
        : buffer(cx.app().new_entity<HexBuffer>([&](gui::Context<HexBuffer>&) {
            auto opened = open_for_editing(app::panels::PanelLocation::local(path), true, Presentation::Hex, {});
            // std::get throws if the file was opened as anything but binary, so a wrong
            // presentation stops the test here. The reference points into `opened`, and its parts
            // are moved out before that local goes away.
            auto& binary = std::get<OpenedBinary>(opened.value());
            return HexBuffer(std::move(binary.source), std::move(binary.state), path);
        }))
        , view(cx.app().new_entity<HexView>([&](gui::Context<HexView>& c) { return HexView(buffer, read_only, false, c); }))
    {
        window.emplace(cx.open_window([v = view](gui::Window&, gui::App&) { return v; }));
        settle();
        // Keystrokes go to what has the focus, so the view takes it here, before a test types.
        window->update([&](gui::Window& w, gui::App& app) {
            view.update(app, [&](HexView& v, auto&) { w.focus(v.focus_handle()); });
        });
        settle();
    }
    // A draw may ask for bytes that arrive with the next run of the queue and show in the draw
    // after it. A fixed four rounds cover this, with no loading flag to wait for.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            cx.run_until_parked();
            window->draw();
        }
    }
    std::string text(std::string_view id) const { return window->text_in(id); }
    // Does a save as three steps: the buffer hands out a job, the file is written outside the
    // buffer, and the result goes back in for the buffer to take over. A failed ASSERT leaves only
    // this helper, and the test that called it runs on.
    void save()
    {
        auto job = buffer.update(cx.app(), [](HexBuffer& b, gui::Context<HexBuffer>& c) { return b.begin_save(c); });
        ASSERT_TRUE(job);
        auto saved = save_hex_edits(job->path, *job->state, *job->edits);
        ASSERT_TRUE(saved) << saved.error().chain();
        // finish_save gets the outcome of the write; without it the buffer would go on counting
        // the digits as unsaved edits.
        buffer.update(cx.app(), [&](HexBuffer& b, gui::Context<HexBuffer>& c) { b.finish_save(std::move(saved), c); });
        settle();
    }
};

// Byte i holds i modulo 256, so a byte's value tells its offset: byte 39 reads 27 in hex, and byte
// 256 is 00 again.
std::string counting_bytes(std::size_t n)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(HexViewWindow, DrawsRowsOfAFileAndWritesTypedDigitsOnSave)
{
    TempDir dir;
    auto path = dir / "data.bin";
    // At 16 bytes a row, 40 bytes give two full rows and a last one of 8, from byte 32 to byte 39.
    ASSERT_TRUE(base::write_file_atomic(path, counting_bytes(40)));
    HexWindow hex(path, false);

    EXPECT_EQ(hex.text("hex-mode"), "Hex editor");
    EXPECT_EQ(hex.text("hex-status-line"), "0x0 / 40 bytes · Type hex digits to overwrite bytes");
    // The short last row keeps its text column under the full ones.
    EXPECT_EQ(hex.window->find("byte-row:0").kind, "div");
    // A row begins with its offset as sixteen hex digits.
    EXPECT_NE(hex.text("byte-row:0").find("0000000000000000"), std::string::npos);
    EXPECT_EQ(hex.text("hex-byte:39"), "27");
    const auto& full = hex.window->find("hex-byte:15");
    const auto& last = hex.window->find("hex-byte:39");
    // Byte 39 is the eighth of its row, as byte 7 is of the first, so the two must share a column.
    EXPECT_EQ(last.bounds.origin.x, hex.window->find("hex-byte:7").bounds.origin.x);
    EXPECT_GT(full.bounds.origin.x, last.bounds.origin.x);
    EXPECT_EQ(hex.text("byte-inspector-byte"), "Byte 0x00 · 0 dec");

    // The high digit first, shown half typed; the low one moves on.
    hex.window->simulate_keystrokes("4");
    hex.settle();
    EXPECT_EQ(hex.text("hex-byte:0"), "4·");
    hex.window->simulate_keystrokes("1");
    hex.settle();
    EXPECT_EQ(hex.text("hex-byte:0"), "41");
    // The second digit completes the byte and moves the cursor on to 0x1. Two digits in one byte
    // count as one modified byte.
    EXPECT_EQ(hex.text("hex-status-line"), "0x1 / 40 bytes · 1 modified byte · F2 to save");

    hex.save();
    auto on_disk = base::read_file(path);
    ASSERT_TRUE(on_disk);
    std::string expected = counting_bytes(40);
    // 0x41 is 'A'; the other 39 bytes must come through the save as they were.
    expected[0] = 'A';
    EXPECT_EQ(*on_disk, expected);
    // The view reads the saved bytes again: the byte is the file's now, not an edit.
    EXPECT_EQ(hex.text("hex-byte:0"), "41");
    EXPECT_EQ(hex.text("hex-status-line"), "0x1 / 40 bytes · Type hex digits to overwrite bytes");
}

TEST(HexViewWindow, DraggingTheSliderMovesTheRowsAndKeysMoveItsThumb)
{
    TempDir dir;
    auto path = dir / "long.bin";
    // 64 KiB make 4096 rows of 16 bytes, the last one starting at 65520, or FFF0 in hex.
    ASSERT_TRUE(base::write_file_atomic(path, counting_bytes(64 * 1024)));
    HexWindow hex(path, true);
    // Finds the thumb among the elements of the latest draw each time it is called, since its
    // place changes with the rows. The slider gives it no short id of its own here, so the ends of
    // the global id are matched.
    auto thumb = [&] {
        for (const auto& e : hex.window->elements())
            if (e.global_id.find("/hex-slider/") != std::string::npos && e.global_id.ends_with("/ring"))
                return e.bounds;
        ADD_FAILURE() << "no slider thumb";
        return gui::Bounds<gui::Pixels> {};
    };
    // Copied by value, so the track's place stays at hand through the redraws below.
    auto track = hex.window->find("hex-slider").bounds;
    gui::Bounds<gui::Pixels> at_start = thumb();
    EXPECT_LT(at_start.center().y, track.origin.y + track.size.height * 0.2f) << "the file's start is at the top";

    // Pressed on the thumb and dragged to the track's bottom: the last rows show.
    hex.window->simulate_mouse_down(at_start.center());
    hex.window->simulate_mouse_move({ at_start.center().x, track.origin.y + track.size.height * 0.5f }, gui::MouseButton::Left);
    hex.settle();
    std::uint64_t halfway = hex.view.read(hex.cx.app()).model().top_row();
    std::uint64_t highest = hex.view.read(hex.cx.app()).model().highest_top_row();
    // The pointer is at the middle of the track but the thumb has a size of its own, so a tenth of
    // the range is allowed either way.
    EXPECT_NEAR(double(halfway), double(highest) / 2, double(highest) * 0.1) << "mid-drag the rows follow";
    // The pointer ends 40 pixels below the track, and the position must stop at the last row that
    // can be on top.
    hex.window->simulate_mouse_move({ at_start.center().x, track.origin.y + track.size.height + gui::px(40) },
                                    gui::MouseButton::Left);
    hex.window->simulate_mouse_up({ at_start.center().x, track.origin.y + track.size.height + gui::px(40) });
    hex.settle();
    EXPECT_EQ(hex.view.read(hex.cx.app()).model().top_row(), highest);
    EXPECT_NE(hex.text("byte-row:65520").find("000000000000FFF0"), std::string::npos);
    EXPECT_GT(thumb().center().y, track.origin.y + track.size.height * 0.8f);

    // Keys move the rows, and the thumb with them.
    hex.window->simulate_keystrokes("home");
    hex.settle();
    EXPECT_EQ(hex.view.read(hex.cx.app()).model().top_row(), 0u);
    // Equal and not just near: the thumb has to come back to exactly where it started.
    EXPECT_EQ(thumb().center().y, at_start.center().y);
    // Ctrl+End and Ctrl+Home go to the file's last and first byte, as in the text editor.
    hex.window->simulate_keystrokes("ctrl-end");
    hex.settle();
    EXPECT_EQ(hex.view.read(hex.cx.app()).model().top_row(), highest);
    // The cursor stands on a byte, so its last place is length minus one, here 65535.
    EXPECT_EQ(hex.view.read(hex.cx.app()).model().cursor(), hex.view.read(hex.cx.app()).model().length() - 1);
    hex.window->simulate_keystrokes("ctrl-home");
    hex.settle();
    EXPECT_EQ(hex.view.read(hex.cx.app()).model().cursor(), 0u);
}

TEST(HexViewWindow, ReadOnlyAndEmptyFiles)
{
    TempDir dir;
    auto empty = dir / "empty.bin";
    ASSERT_TRUE(base::write_file_atomic(empty, ""));
    HexWindow none(empty, true);
    EXPECT_EQ(none.text("hex-mode"), "Hex viewer");
    EXPECT_EQ(none.text("hex-status-line"), "0x0 / 0 bytes · Empty file");
    // An empty file has no rows and no byte to inspect, and it must not look like a file that is
    // still loading.
    EXPECT_EQ(none.window->try_find("byte-row:0"), nullptr);
    EXPECT_EQ(none.window->try_find("hex-loading"), nullptr);
    EXPECT_EQ(none.window->try_find("byte-inspector"), nullptr);

    auto path = dir / "data.bin";
    ASSERT_TRUE(base::write_file_atomic(path, counting_bytes(8)));
    HexWindow viewer(path, true);
    // Three keystrokes separated by spaces: two digits, which a viewer ignores, and the right
    // arrow.
    viewer.window->simulate_keystrokes("4 1 right");
    viewer.settle();
    // Digits are not a viewer's: the bytes stay, the cursor moved by the arrow only.
    EXPECT_EQ(viewer.text("hex-status-line"), "0x1 / 8 bytes · Read only");
    EXPECT_EQ(viewer.text("hex-byte:0"), "00");
}

TEST(HexViewWindow, InspectorReadsIntegersAtTheCursor)
{
    TempDir dir;
    auto path = dir / "data.bin";
    ASSERT_TRUE(base::write_file_atomic(path, std::string("\x01\x02\x03\x04\x05\x06", 6)));
    HexWindow hex(path, true);
    struct Case {
        std::uint64_t cursor;
        int width;
        bool big_endian;
        InspectorValue::Kind kind;
        std::uint64_t value;
    };
    // The bytes are 01 to 06. At cursor 0 two bytes read 0x0201 with the low byte first and 0x0102
    // with the high byte first. At cursor 2 four bytes end exactly on the last one, which is still
    // allowed; at cursor 3 the fourth would be byte 6, past the end, so the kind is NotEnoughBytes
    // and the value 0.
    const Case cases[] = {
        { 0, 2, false, InspectorValue::Kind::Value, 0x0201 },
        { 0, 2, true, InspectorValue::Kind::Value, 0x0102 },
        { 2, 4, false, InspectorValue::Kind::Value, 0x06050403 },
        { 3, 4, false, InspectorValue::Kind::NotEnoughBytes, 0 },
        { 5, 4, true, InspectorValue::Kind::NotEnoughBytes, 0 },
        { 5, 1, false, InspectorValue::Kind::Value, 6 },
    };
    for (const Case& c : cases) {
        // The cursor is set on the model directly, as the inspector's function reads the model and
        // the buffer and needs no draw.
        hex.view.update(hex.cx.app(), [&](HexView& v, auto&) { v.model().set_cursor(c.cursor); });
        InspectorValue got = inspect_at_cursor(hex.view.read(hex.cx.app()).model(), hex.buffer.read(hex.cx.app()), c.width, c.big_endian);
        EXPECT_EQ(got.kind, c.kind) << c.cursor << " " << c.width;
        EXPECT_EQ(got.value, c.value) << c.cursor << " " << c.width;
    }
    // Width 1 shows no byte order and no integer; a press steps to 2 bytes, which shows both.
    hex.view.update(hex.cx.app(), [&](HexView& v, gui::Context<HexView>& c) {
        v.model().set_cursor(4);
        // Setting the model's cursor does not draw anything, so the view is told to.
        c.notify();
    });
    hex.settle();
    EXPECT_EQ(hex.window->try_find("byte-inspector-order"), nullptr);
    const auto& width = hex.window->find("byte-inspector-width");
    hex.window->simulate_click({ width.bounds.origin.x + gui::px(3), width.bounds.origin.y + gui::px(3) });
    hex.settle();
    EXPECT_EQ(hex.text("byte-inspector-width"), "2 bytes");
    EXPECT_EQ(hex.text("byte-inspector-order"), "Little endian");
    // Bytes 05 and 06 at cursor 4, low byte first: 6 × 256 + 5 = 1541.
    EXPECT_EQ(hex.text("byte-inspector-integer"), "0x0605 · 1541 dec");
}

// Makes a PNG of a single colour in memory, or an empty string when the encoder fails. The colour
// is given as 0xRRGGBBAA; the pixbuf has no alpha channel, so the last byte has no effect.
std::string png_of(int width, int height, guint32 rgba)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    // The last nullptr ends the variable list of option pairs and must stay, as the call reads on
    // until it meets one.
    bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    // The bytes are copied with their length, since a PNG contains zero bytes. The encoder's
    // buffer belongs to the caller and is released below; g_free accepts null, which covers a
    // failed save.
    std::string out = saved ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return out;
}

// The picture at `path` in a window of its own, once its decoding landed.
std::pair<gui::Entity<PictureView>, gui::TestWindow> shown_picture(Views& views, const std::filesystem::path& path)
{
    auto picture = views.cx.app().new_entity<PictureView>(
        [&](gui::Context<PictureView>& c) { return PictureView(path, std::nullopt, true, c); });
    auto window = views.cx.open_window([picture](gui::Window&, gui::App&) { return picture; });
    // The decoding finishes as a queued task, so the picture appears in a draw after the first
    // one.
    for (int i = 0; i < 3; ++i) {
        views.cx.run_until_parked();
        window.draw();
    }
    return { picture, window };
}

TEST(PictureViewWindow, ShowsAPictureFittedOrTheErrorOfABrokenOne)
{
    TempDir dir;
    std::string png = png_of(40, 20, 0x20C040FF);
    ASSERT_TRUE(base::write_file_atomic(dir / "green.png", png));
    // The first half of a valid PNG: it starts like a picture, and its data breaks off.
    ASSERT_TRUE(base::write_file_atomic(dir / "broken.png", png.substr(0, png.size() / 2)));
    Views views;
    auto [picture, window] = shown_picture(views, dir / "green.png");
    // text_in joins all text inside the element, so the label of the button follows the status
    // with nothing between them.
    EXPECT_EQ(window.text_in("media-status"), "Image · ← / → to navigate" "Open externally");
    // Fitted into the surface with its aspect kept: the middle of the window is the picture.
    gui::Bitmap bitmap = window.render();
    const auto& surface = window.find("media-surface");
    auto middle = bitmap.pixel(static_cast<int>(surface.bounds.origin.x.value + surface.bounds.size.width.value / 2),
                               static_cast<int>(surface.bounds.origin.y.value + surface.bounds.size.height.value / 2));
    // The picture is 0x20C040, and the bitmap gives each channel from 0 to 1. A tolerance of 0.01
    // is about two and a half steps of 255, enough for rounding in the scaling.
    EXPECT_NEAR(middle.r, 0x20 / 255.0, 0.01);
    EXPECT_NEAR(middle.g, 0xC0 / 255.0, 0.01);
    EXPECT_NEAR(middle.b, 0x40 / 255.0, 0.01);

    auto [broken, second] = shown_picture(views, dir / "broken.png");
    EXPECT_EQ(second.text_in("media-message"), "This image could not be decoded.");
    EXPECT_EQ(broken.read(views.cx.app()).status(), "Media unavailable");
}

TEST(PictureViewWindow, AZoomedPictureScrollsByKeysAndTheActualSizeStartsAtTheTopLeft)
{
    TempDir dir;
    ASSERT_TRUE(base::write_file_atomic(dir / "green.png", png_of(40, 20, 0x20C040FF)));
    Views views;
    auto [picture, window] = shown_picture(views, dir / "green.png");
    auto act = [&](const char* name) {
        picture.update(views.cx.app(), [&](PictureView& v, gui::Context<PictureView>& c) { EXPECT_TRUE(v.action(name, c)); });
        window.draw();
        window.draw();
    };
    // Returns whether the picture used the key. False hands it on to the gallery, where the plain
    // arrows change the picture.
    auto key = [&](const char* text) {
        return picture.update(views.cx.app(), [&](PictureView& v, gui::Context<PictureView>& c) {
            bool used = v.scroll_key(gui::Keystroke::parse(text).value(), c);
            return used;
        });
    };
    auto offset = [&] { return picture.read(views.cx.app()).scroll().offset(); };
    // Fitted, nothing scrolls: the keys stay with the gallery.
    EXPECT_FALSE(key("down"));
    for (int i = 0; i < 3; ++i)
        act("zoom-in");
    // Each step multiplies the zoom by 1.25, and three steps from the fitted size give 1.953.
    ASSERT_GT(picture.read(views.cx.app()).scroll().max_offset().y.value, 0) << "1.95 × the surface scrolls";
    EXPECT_TRUE(key("down"));
    // With Shift the arrow scrolls sideways, while the plain one stays free for the gallery.
    EXPECT_TRUE(key("shift-right"));
    window.draw();
    // An offset is how far the content has moved, so scrolling down or right makes it negative.
    EXPECT_LT(offset().y.value, 0);
    EXPECT_LT(offset().x.value, 0);
    EXPECT_TRUE(key("home"));
    window.draw();
    EXPECT_EQ(offset().y.value, 0);
    EXPECT_FALSE(key("left")) << "plain Left goes on to the gallery";

    // The picture's own pixels, from the surface's top left.
    act("zoom-actual");
    // Points into the elements of the last draw, so it is used up before the window is drawn
    // again.
    const gui::ElementRecord* image = nullptr;
    for (const auto& e : window.elements())
        if (e.id.starts_with("media-image"))
            image = &e;
    ASSERT_NE(image, nullptr);
    const auto& surface = window.find("media-surface");
    // The PNG was made 40 by 20, and at its actual size one pixel of the picture takes one of the
    // view.
    EXPECT_EQ(image->bounds.size.width.value, 40);
    EXPECT_EQ(image->bounds.size.height.value, 20);
    EXPECT_EQ(image->bounds.origin.x.value, surface.bounds.origin.x.value);
    EXPECT_EQ(image->bounds.origin.y.value, surface.bounds.origin.y.value);
}

TEST(PictureViewWindow, ZoomStepsStayWithinTheirLimits)
{
    struct Case {
        float from;
        bool in;
        float to;
    };
    // A step in multiplies by 1.25 and a step out divides by it, within 0.125 and 8. A zoom of 0
    // is first raised to the lower limit, so one step in gives 0.125 × 1.25 = 0.15625, and one
    // step out stays at 0.125.
    const Case cases[] = { { 1.0f, true, 1.25f }, { 1.25f, true, 1.5625f }, { 1.0f, false, 0.8f }, { 8.0f, true, 8.0f },
                           { 0.125f, false, 0.125f }, { 0.0f, true, 0.15625f }, { 0.0f, false, 0.125f } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.in ? zoom_in(c.from) : zoom_out(c.from), c.to) << c.from << (c.in ? " in" : " out");
}

} // namespace

namespace {

TEST(VideoViewWindow, MediaTimesReadAsMinutesOrHours)
{
    // Seconds are cut and not rounded, so 59.9 reads 0:59. Hours appear from 3600 on and do not
    // wrap at a day: 90000 / 3600 = 25. Negative times and NaN read as zero; NaN needs its own
    // care, as turning it into an integer is undefined.
    const std::pair<double, const char*> cases[] = { { 0, "0:00" }, { 59.9, "0:59" }, { 61, "1:01" }, { 3599, "59:59" },
                                                     { 3600, "1:00:00" }, { 3661.5, "1:01:01" }, { 90000, "25:00:00" },
                                                     { -3, "0:00" }, { std::nan(""), "0:00" } };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(format_media_time(seconds), text) << seconds;
}

TEST(VideoViewWindow, PlaysAClipWhileActiveAndShowsItsControls)
{
    TempDir dir;
    auto clip = dir / "clip.webm";
    // The helper returns its error as text, empty on success. The 5 is the clip's length in
    // seconds, which the percentages below depend on.
    ASSERT_EQ(app::viewers::testing::make_webm_clip(clip, 5), "");
    Views views;
    auto video = views.cx.app().new_entity<VideoView>([&](gui::Context<VideoView>& c) { return VideoView(clip, c); });
    auto window = views.cx.open_window([video](gui::Window&, gui::App&) { return video; });
    // Playback waits for the view to be active, so without this call the position would never
    // move.
    video.update(views.cx.app(), [](VideoView& v, auto&) { v.set_active(true); });
    // Real time for the engine's thread, virtual time for the view's start-up watch.
    auto until = [&](auto done) {
        // Gives up after 20 real seconds and returns false, so an engine that hangs fails the test
        // and does not block it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each round moves the virtual clock by 200 ms but sleeps 50 ms, so the view's timers
            // run ahead of the engine's real time.
            views.cx.advance_clock(std::chrono::milliseconds(200));
            views.cx.run_until_parked();
            window.draw();
            if (done(video.read(views.cx.app())))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(until([](const VideoView& v) { return v.position() > 0.5; })) << window.text_in("video-view");
    EXPECT_EQ(video.read(views.cx.app()).status(), "Video · Space to play/pause · ← / → to navigate");
    EXPECT_EQ(window.text_in("mpv-toggle"), "Pause");
    EXPECT_EQ(window.text_in("mpv-duration"), "0:05");
    EXPECT_NE(window.try_find("video-frame"), nullptr);

    video.update(views.cx.app(), [](VideoView& v, gui::Context<VideoView>& c) { EXPECT_TRUE(v.action("media-play-pause", c)); });
    // The command goes to the engine's thread, and the view learns of the pause later, so the
    // state is waited for.
    ASSERT_TRUE(until([](const VideoView& v) { return v.paused(); }));
    EXPECT_EQ(window.text_in("mpv-toggle"), "Play");
    auto slider_value = [&](const gui::Entity<ui_base::slider::SliderState>& slider) {
        return slider.read(views.cx.app()).moved_value();
    };
    const VideoView& shown = video.read(views.cx.app());
    // The slider counts in percent: at 0.6 s of 5 s it stands at 12. The tolerance of 2.5 is an
    // eighth of a second of the clip.
    EXPECT_NEAR(slider_value(shown.seek_slider()), shown.position() * 100 / 5, 2.5) << "the seek slider follows playback";
    EXPECT_TRUE(window.try_find("mpv-volume"));

    // A step on the seek slider (as the keys make it: change, then commit) seeks at once.
    gui::Entity<ui_base::slider::SliderState> seek = shown.seek_slider();
    seek.update(views.cx.app(), [](ui_base::slider::SliderState& s, auto& c) { EXPECT_TRUE(s.set_accessible_value(80, c)); });
    // A step both changes and commits the value, so the view must not be left in the state of a
    // drag.
    EXPECT_FALSE(video.read(views.cx.app()).seeking());
    // 80 % of 5 s is 4 s; the limit of 3.5 leaves room for where the engine really lands.
    ASSERT_TRUE(until([](const VideoView& v) { return v.position() > 3.5; })) << "seeking to 80 % of a 5 s clip";
    EXPECT_NEAR(slider_value(seek), 80, 5);
    // The volume slider takes its steps too; the clip plays on without audio.
    video.read(views.cx.app()).volume_slider().update(views.cx.app(), [](ui_base::slider::SliderState& s, auto& c) {
        EXPECT_TRUE(s.set_accessible_value(20, c));
    });
    // The slider shows its value at once; the player's own volume follows later and is waited for.
    EXPECT_EQ(slider_value(video.read(views.cx.app()).volume_slider()), 20);
    ASSERT_TRUE(until([](const VideoView& v) { return v.player_volume() == 20; })) << video.read(views.cx.app()).player_volume();

    // Dragging the thumb leaves the player's volume alone until the thumb is let go. A seek
    // after the drag is the mark: the player has taken every command before it once it moved.
    gui::Entity<ui_base::slider::SliderState> volume = video.read(views.cx.app()).volume_slider();
    window.draw();
    const auto& bar = window.find("mpv-volume").bounds;
    gui::Point<gui::Pixels> at { bar.origin.x + bar.size.width * 0.7f, bar.center().y };
    // Puts the thumb at 70 % of the bar as a drag does, with no release yet, so the value changes
    // and nothing is committed.
    volume.update(views.cx.app(), [&](ui_base::slider::SliderState& s, auto& c) { s.set_from_position(0, at, true, false, c); });
    float dragged = slider_value(volume);
    // The dragged value must be well away from the 20 set before, or the check that the player
    // kept its volume would prove nothing.
    ASSERT_GT(dragged, 40);
    seek.update(views.cx.app(), [](ui_base::slider::SliderState& s, auto& c) { EXPECT_TRUE(s.set_accessible_value(10, c)); });
    // 10 % of the clip is 0.5 s, well before the 4 s of the last seek, so a position under 1.5 can
    // only come from the new one.
    ASSERT_TRUE(until([](const VideoView& v) { return v.position() < 1.5; }));
    EXPECT_EQ(video.read(views.cx.app()).player_volume(), 20) << "a moving thumb sets nothing";
    // Letting go commits the value, and only now does the player get it.
    volume.update(views.cx.app(), [](ui_base::slider::SliderState& s, auto& c) { s.release(c); });
    ASSERT_TRUE(until([&](const VideoView& v) { return std::abs(v.player_volume() - dragged) < 0.01; }))
        << video.read(views.cx.app()).player_volume() << " after letting go at " << dragged;
}

TEST(VideoViewWindow, AFileThatIsNoVideoEndsInTheViewersMessage)
{
    TempDir dir;
    ASSERT_TRUE(base::write_file_atomic(dir / "broken.webm", "not a video at all"));
    Views views;
    auto video = views.cx.app().new_entity<VideoView>([&](gui::Context<VideoView>& c) { return VideoView(dir / "broken.webm", c); });
    auto window = views.cx.open_window([video](gui::Window&, gui::App&) { return video; });
    video.update(views.cx.app(), [](VideoView& v, auto&) { v.set_active(true); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the status to leave the loading text, whichever way it ends, for at most 20 s; the
    // checks below decide whether it ended rightly.
    while (std::chrono::steady_clock::now() < deadline && video.read(views.cx.app()).status() == "Loading video…") {
        views.cx.advance_clock(std::chrono::milliseconds(200));
        views.cx.run_until_parked();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    window.draw();
    EXPECT_EQ(video.read(views.cx.app()).status(), "Media unavailable");
    // rfind with a start of 0 can match only at the beginning, so this tests the prefix. What
    // follows it is the reason of the failure, whose wording the test leaves open.
    EXPECT_EQ(window.text_in("media-message").rfind("Cannot play this video: ", 0), 0u) << window.text_in("media-message");
    EXPECT_EQ(window.try_find("mpv-controls"), nullptr);
}

} // namespace

namespace {

TEST(ViewerMenu, OffersArchiveForIsoImagesAndLabelsMediaByKind)
{
    using P = Presentation;
    // Writes the menu as one line, the labels separated by commas and the checked one marked with
    // a star, so that a case checks the order, labels and mark at once.
    auto labels = [](const ViewerMenu& menu) {
        std::string out;
        for (const ViewerMenuItem& item : viewer_menu_items(menu))
            out += (out.empty() ? "" : ",") + std::string(item.checked ? "*" : "") + item.label;
        return out;
    };
    struct Case {
        ViewerMenu menu;
        std::string items;
    };
    // The last extension decides, in any case: "disk.ISO" gets Archive and "disk.iso.txt" does
    // not, while the bare name ".iso" does. The photo's two presentations differ, Hex and Dump,
    // and the star on Dump shows that the second one sets the mark. An extension's viewer comes
    // right after Automatic under its own label, and media come last.
    const Case cases[] = {
        { { "disk.ISO", P::Hex, P::Hex }, "Automatic,Archive,Text,*Hex,Dump" },
        { { "disk.iso.txt", P::Text, P::Text }, "Automatic,*Text,Hex,Dump" },
        { { ".iso", P::Auto, P::Auto }, "*Automatic,Archive,Text,Hex,Dump" },
        { { "clip.webm", P::Media, P::Media, true }, "Automatic,Text,Hex,Dump,*Video" },
        { { "photo.png", P::Hex, P::Dump, false, std::nullopt, true }, "Automatic,Text,Hex,*Dump,Image" },
        { { "model.glb", P::Auto, P::Auto, false, std::string("3D Model") }, "*Automatic,3D Model,Text,Hex,Dump" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(labels(c.menu), c.items) << c.menu.file_name;
    // The names must survive a round trip, or a remembered presentation would be lost on reading
    // it back.
    for (P p : { P::Auto, P::Text, P::Hex, P::Dump, P::Media, P::Extension, P::Archive })
        EXPECT_EQ(presentation_from_name(presentation_name(p)), p);
    // Names are matched with their case, so a capital letter gives no presentation and not a near
    // match.
    EXPECT_EQ(presentation_from_name("Hex"), std::nullopt);
    // The remembered presentation's key: the extension, else the whole name, in lower case.
    const std::pair<const char*, const char*> keys[] = {
        { "Photo.JPG", ".jpg" }, { "archive.tar.GZ", ".gz" }, { "Makefile", "makefile" }, { ".bashrc", ".bashrc" },
        { "ÄRGER.ÖL", ".öl" }, { "odd.\xff", "odd.\xef\xbf\xbd" }, { "", "" },
    };
    // Lower-casing goes beyond ASCII, as Ö becomes ö. A byte that is not UTF-8 turns into U+FFFD,
    // which keeps the key valid text, and an empty name gives an empty key.
    for (const auto& [name, key] : keys)
        EXPECT_EQ(presentation_key(name), key) << name;
}

} // namespace
