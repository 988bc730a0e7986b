// The styled slider on the test platform: where the fill and the thumbs sit for each axis,
// direction and inversion, the rings, the disabled look, and the events its interactions send.
#include "ui-components/slider.hpp"

#include <gtest/gtest.h>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components {
namespace {

using ui_base::slider::SliderEvent;
using ui_base::slider::SliderState;
using K = SliderEvent::Kind;

// The tests fill these by position: { Horizontal, true, false } is inverted and enabled. Swapping
// the two bools would still compile but change the cases.
struct Options {
    SliderAxis axis { SliderAxis::Horizontal };
    bool inverted { false };
    bool disabled { false };
};

// One slider in a 200 px wide column at the window's top left.
struct Host {
    gui::Entity<SliderState> state;
    Options options;
    // Kept with the view it serves: when the state changes, the handler notifies this host, which
    // asks for a new frame.
    gui::Subscription watch {};

    // The Slider is built anew for each frame from the state and the options. The value itself
    // lives in the SliderState entity, so it survives from frame to frame.
    gui::AnyElement render(gui::Window& window, gui::Context<Host>& cx)
    {
        auto slider
            = Slider(state).axis(options.axis).inverted(options.inverted).disabled(options.disabled).label("Seek");
        return gui::AnyElement(
            gui::div().flex().flex_col().w(gui::px(200)).child(std::move(slider).render(window, cx.app())));
    }
};

struct SliderTest : ::testing::Test {
    gui::TestAppContext cx;
    // Kinds only, in order of arrival. open() does not clear it.
    std::vector<K> events;
    gui::Subscription subscription;
    // Optional because the window exists only once open() has run; the helpers below dereference
    // it and so need that call first.
    std::optional<gui::TestWindow> window;
    gui::Entity<SliderState> state;

    void SetUp() override { theme::init(cx.app(), theme::ScrollbarAutoHide::Yes); }

    // Subscribes before the window opens, so nothing sent during the first frame is missed. A test
    // may call this repeatedly: each call replaces the state, the subscription and the window.
    void open(SliderState initial, Options options = {})
    {
        state = cx.new_entity<SliderState>([&](auto&) { return std::move(initial); });
        subscription = cx.app().subscribe<SliderEvent>(
            state, [this](gui::Entity<SliderState>, const SliderEvent& e, gui::App&) { events.push_back(e.kind); });
        gui::WindowOptions w;
        w.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(400), gui::px(300) } };
        window = cx.open_window(w, [&](gui::Window&, gui::App& app) {
            return app.new_entity<Host>([&](gui::Context<Host>& c) {
                auto watch = c.observe(state, [](Host&, gui::Entity<SliderState>, auto& hc) { hc.notify(); });
                return Host { state, options, std::move(watch) };
            });
        });
        // The lookups by id read the drawn elements, so a frame has to exist before a test asks
        // for bounds.
        window->draw();
        cx.run_until_parked();
    }
    gui::Bounds<gui::Pixels> bounds(std::string_view id) const { return window->find(id).bounds; }
    const gui::ElementRecord* thumb(int index) const
    {
        return window->try_find("slider-thumb:" + std::to_string(index));
    }
    // As Tab does once the key bindings are in.
    void focus_next()
    {
        (void)window->update([](gui::Window& w, gui::App&) { w.input().focus_next(); });
        cx.run_until_parked();
    }
    // Matches the end of the global id, as the ring sits under its thumb's path. A result of 0
    // means a ring without width, while -1 means that no ring was found or its width did not
    // resolve, so the two cannot be confused.
    float ring_width(int index) const
    {
        for (const auto& e : window->elements())
            if (e.global_id.ends_with("slider-thumb:" + std::to_string(index) + "/ring"))
                return e.style.border_widths.top.resolve(gui::px(16), std::nullopt).value_or(-1);
        return -1;
    }
};

TEST_F(SliderTest, FillAndThumbFollowAxisDirectionAndInversion)
{
    struct Case {
        const char* name;
        Options options;
        bool rtl;
        // Fill as [from, to] along the axis in pixels from the bar's left (top for vertical).
        float fill_from, fill_to;
        float thumb_centre;
    };
    // The value 30 of 0 to 100 on a 200 px bar gives 60. Inversion keeps the thumb at 60 but fills
    // the other part, 60 to 200. Right to left mirrors it to 200 - 60 = 140. For the vertical bar
    // 30 % of 120 is 36, so the fill starts at 120 - 36 = 84 from the top.
    std::vector<Case> cases = {
        { "plain", {}, false, 0, 60, 60 },
        { "inverted", { SliderAxis::Horizontal, true, false }, false, 60, 200, 60 },
        { "right to left", {}, true, 140, 200, 140 },
        // 120 px tall; 30 % grows up from the bottom.
        { "vertical", { SliderAxis::Vertical, false, false }, false, 84, 120, 84 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every case, also when false, so that the right-to-left case does not carry
        // over into the vertical one.
        cx.app().set(ui_base::RtlLayout { c.rtl });
        open(SliderState().min(0).max(100).step(1).value(30), c.options);
        auto bar = bounds("slider-bar");
        auto fill = bounds("slider-fill");
        const auto* knob = thumb(0);
        ASSERT_TRUE(knob);
        bool vertical = c.options.axis == SliderAxis::Vertical;
        if (vertical) {
            EXPECT_NEAR(window->find("slider-bar-container").bounds.size.height.value, 120, 0.5);
            EXPECT_NEAR((fill.top() - bar.top()).value, c.fill_from, 0.5);
            EXPECT_NEAR((fill.bottom() - bar.top()).value, c.fill_to, 0.5);
            EXPECT_NEAR((knob->bounds.center().y - bar.top()).value, c.thumb_centre, 0.5);
        } else {
            EXPECT_NEAR(bar.size.width.value, 200, 0.5);
            EXPECT_NEAR((fill.left() - bar.left()).value, c.fill_from, 0.5);
            EXPECT_NEAR((fill.right() - bar.left()).value, c.fill_to, 0.5);
            EXPECT_NEAR((knob->bounds.center().x - bar.left()).value, c.thumb_centre, 0.5);
        }
    }
}

TEST_F(SliderTest, RangeShowsTwoThumbsAndFocusRingsOnlyTheEnd)
{
    // With reduced motion the ring reaches its full width in a single draw, so this test never has
    // to advance the clock.
    cx.app().set_reduced_motion(true);
    open(SliderState().min(0).max(100).step(1).range(20, 80));
    ASSERT_TRUE(thumb(0) && thumb(1));
    EXPECT_EQ(ring_width(0), 0);
    // The first focus step lands on thumb 0. The draw after it is needed before the new ring width
    // can be read.
    focus_next();
    window->draw();
    EXPECT_EQ(ring_width(0), 3);
    EXPECT_EQ(ring_width(1), 0);
    // Hovering the start thumb rings it, at once with reduced motion.
    window->simulate_mouse_move(thumb(1)->bounds.center());
    window->draw();
    EXPECT_EQ(ring_width(1), 3);
}

TEST_F(SliderTest, TheRingGrowsWithASpring)
{
    open(SliderState().min(0).max(100).step(1).value(50));
    // Hovering starts the growth from 0. After 40 ms of test time the width must lie strictly
    // between 0 and 3, which rules out a jump; one more second is enough for it to settle at
    // exactly 3.
    window->simulate_mouse_move(thumb(0)->bounds.center());
    window->draw();
    cx.advance_clock(std::chrono::milliseconds(40));
    window->draw();
    float mid = ring_width(0);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 3);
    cx.advance_clock(std::chrono::seconds(1));
    window->draw();
    EXPECT_EQ(ring_width(0), 3);
}

TEST_F(SliderTest, DisabledShowsNoThumbsAndTakesNoFocus)
{
    open(SliderState().min(0).max(100).step(1).value(30), { SliderAxis::Horizontal, false, true });
    EXPECT_NEAR(bounds("slider-fill").size.width.value, 60, 0.5);
    // The disabled thumb is still among the elements, only with zero width, so the lookup does not
    // return null. The fill keeps showing the value: 30 % of 200 px is 60.
    EXPECT_EQ(thumb(0)->bounds.size.width.value, 0);
    // Tries focus, key and pointer in turn. On an enabled slider a click at x = 150 would mean 75,
    // so an unchanged 30 and an empty event list show that none of them got through.
    focus_next();
    window->simulate_keystrokes("right");
    window->simulate_click({ gui::px(150), gui::px(12) });
    EXPECT_FLOAT_EQ(state.read(cx.app()).moved_value(), 30);
    EXPECT_TRUE(events.empty());
}

// Keys, clicks and drags on the styled slider send Change, then Commit when the
// interaction ends.
TEST_F(SliderTest, InteractionsSendChangeThenCommit)
{
    open(SliderState().min(0).max(100).step(1).value(30));
    focus_next();
    // One key press is a whole interaction: it moves the value by one step, from 30 to 31, and
    // commits at once.
    window->simulate_keystrokes("right");
    EXPECT_FLOAT_EQ(state.read(cx.app()).moved_value(), 31);
    EXPECT_EQ(events, (std::vector<K> { K::Change, K::Commit }));

    // Drops the key's events so that the drag is judged alone.
    events.clear();
    auto bar = bounds("slider-bar");
    float y = bar.center().y.value;
    // Ends at 150 of 200 px, which is 75 on the 0 to 100 scale. The number of Change events
    // depends on how many moves the drag makes, so the checks fix only the first event, the last
    // one and a single Commit.
    window->simulate_drag({ gui::px(100), gui::px(y) }, { gui::px(150), gui::px(y) });
    EXPECT_FLOAT_EQ(state.read(cx.app()).moved_value(), 75);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), K::Commit);
    EXPECT_EQ(std::count(events.begin(), events.end(), K::Commit), 1);
    EXPECT_EQ(events.front(), K::Change);
}

} // namespace
} // namespace ui_components
