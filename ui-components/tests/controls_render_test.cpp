// Renders a panel of controls on the test platform, checks what moves over time, and writes
// controls.png to the build folder for a look.
#include <gtest/gtest.h>

#include <functional>

#include "gui/assets.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/keymap.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/kbd.hpp"
#include "ui-components/label.hpp"
#include "ui-components/progress.hpp"
#include "ui-components/separator.hpp"
#include "ui-components/spinner.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tests/artefacts.hpp"

using namespace std::chrono_literals;

namespace ui_components {
namespace {

// The view under test and the picture's content. Value drives the first bar and the first circle,
// so one update moves both; the second circle is always loading.
struct Panel {
    float value { 20 };
    // Switches only the second bar to its loading sweep. It starts off, and the test turns it on
    // late, for the picture.
    bool loading { false };
    gui::AnyElement render(gui::Window& window, gui::Context<Panel>& cx)
    {
        gui::App& app = cx;
        const auto& t = theme::Theme::global(app);
        auto icons = gui::h_flex().gap(gui::px(8));
        // The sprite count in the test relies on this list: nine names and the spinner make 10, so
        // adding an icon here changes the expected number.
        for (IconName name : { IconName::Folder, IconName::File, IconName::Search, IconName::Settings, IconName::Check,
                 IconName::StarFill, IconName::ResizeCorner, IconName::WindowRestore, IconName::Github })
            icons.child(Icon(name).size(ComponentSize::large()).render(window, app));
        icons.child(Spinner().color(t.color(theme::ColorSlot::PrimaryBackground)).render(window, app));
        auto keys = gui::h_flex().gap(gui::px(8));
        for (const char* k : { "ctrl-shift-p", "alt-f4", "escape", "ctrl-pageup" })
            keys.child(Kbd(gui::Keystroke::parse(k).value()).render(window, app));
        keys.child(Kbd(gui::Keystroke::parse("f5").value()).outline().render(window, app));
        // The measured bar sits in a box 300 px wide, so each percent of value is 3 px of
        // indicator.
        return gui::AnyElement(gui::v_flex()
                .id("panel")
                .size_full()
                .padding(gui::px(16))
                .gap(gui::px(12))
                .bg(t.color(theme::ColorSlot::Background))
                .text_color(t.color(theme::ColorSlot::Foreground))
                .text_size(gui::px(14))
                .child(std::move(icons))
                .child(std::move(keys))
                .child(Label("label", "İstanbul Straße").secondary("(Istanbul street)").highlights(HighlightsMatch::full("i")).render(window, app))
                .child(Label("masked", "secret").masked().render(window, app))
                .child(Separator().label("Progress").render(window, app))
                .child(gui::div().id("bar-box").w(gui::px(300)).child(Progress("bar").value(value).render(window, app)))
                .child(gui::div().w(gui::px(300)).child(Progress("loading-bar").loading(loading).value(60).size(ComponentSize::small()).render(window, app)))
                .child(gui::h_flex().gap(gui::px(8))
                        .child(ProgressCircle("circle").value(value).size(ComponentSize::custom(32)).render(window, app))
                        .child(ProgressCircle("circle-loading").loading().size(ComponentSize::custom(32)).render(window, app)))
                .child(Separator().dashed().w(gui::px(300)).render(window, app)));
    }
};

// Sets the icon assets and the theme before any window opens, because Panel reads the global theme
// while it renders.
struct ControlsRenderTest : ::testing::Test {
    gui::TestAppContext cx;
    void SetUp() override
    {
        cx.app().set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        theme::init(cx.app(), theme::ScrollbarAutoHide::Yes);
    }
};

TEST_F(ControlsRenderTest, ProgressAnimatesTowardItsValue)
{
    auto panel = cx.app().new_entity<Panel>([](auto&) { return Panel {}; });
    gui::WindowOptions options;
    // The fixed window size also sets what the saved picture takes in.
    options.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(420), gui::px(360) } };
    auto window = cx.open_window(options, [panel](gui::Window&, gui::App&) { return panel; });
    window.draw();
    std::size_t sprites = 0;
    for (const auto& primitive : window.scene().primitives())
        sprites += std::holds_alternative<gui::SvgSprite>(primitive);
    EXPECT_EQ(sprites, 10u); // nine icons and the spinner
    // Finds the indicator anew on each call, so it reports the latest drawn frame. Ids are matched
    // by their ending, and those with "loading" in them are skipped so that the other bar is not
    // measured. A missing indicator gives -1, which fails the width checks around 60, 150 and 240.
    auto width = [&] {
        for (const auto& e : window.elements())
            if (e.global_id.ends_with("/bar/indicator") && e.global_id.find("loading") == std::string::npos)
                return e.bounds.size.width.value;
        return -1.0f;
    };
    EXPECT_NEAR(width(), 60, 0.5); // 20 % of 300 at once on the first frame
    panel.update(cx.app(), [](Panel& p, auto& c) {
        p.value = 80;
        c.notify();
    });
    // No time has passed since the change, so this frame must still show the old width. It is also
    // where the movement toward 80 begins.
    window.draw();
    EXPECT_NEAR(width(), 60, 0.5); // the new segment starts from what the screen shows
    // Partway through: the width must lie strictly between 60 (20 % of 300) and 240 (80 % of 300).
    cx.advance_clock(90ms);
    window.draw();
    EXPECT_GT(width(), 60);
    EXPECT_LT(width(), 240);
    // By now 290 ms have passed since the change and the bar must have arrived at 240.
    cx.advance_clock(200ms);
    window.draw();
    EXPECT_NEAR(width(), 240, 0.5);

    // With reduced motion a change jumps.
    cx.app().set_reduced_motion(true);
    panel.update(cx.app(), [](Panel& p, auto& c) {
        p.value = 50;
        // Turned on together with the new value so that the saved picture shows the second bar
        // loading.
        p.loading = true;
        c.notify();
    });
    window.draw();
    // 50 % of 300 is 150, reached without advancing the clock.
    EXPECT_NEAR(width(), 150, 0.5);
    cx.app().set_reduced_motion(false);
    // Nothing in the panel changed, so the window is told to refresh. The draw after it comes
    // before the clock moves, which gives the loading animations a frame with motion on to run
    // from.
    window.window().refresh();
    window.draw();
    cx.advance_clock(400ms); // the loading bar and ring mid-sweep
    window.draw();
    // Saves the last drawn frame, so this has to follow the draw after the 400 ms.
    ASSERT_TRUE(window.save_png(ui_components::testing::artefact_path("controls.png")));
}

// Holds one circle with a single 4 px dot as its child, small enough for any offset from the
// middle to show.
struct Ring {
    gui::AnyElement render(gui::Window& window, gui::Context<Ring>& cx)
    {
        std::vector<gui::AnyElement> inside;
        inside.push_back(gui::AnyElement(gui::div().id("dot").size(gui::px(4))));
        return gui::AnyElement(gui::div().child(
            ProgressCircle("ring").value(40).size(ComponentSize::custom(32)).children(std::move(inside)).render(window, cx)));
    }
};

// A ring of custom size 32 is 24 px across, with its children in the middle.
TEST_F(ControlsRenderTest, ProgressCircleCentresItsChildren)
{
    auto ring = cx.app().new_entity<Ring>([](auto&) { return Ring {}; });
    auto window = cx.open_window([ring](gui::Window&, gui::App&) { return ring; });
    window.draw();
    auto outer = window.find("ring").bounds;
    auto dot = window.find("dot").bounds;
    EXPECT_EQ(outer.size.width.value, 24);
    // Centred means half of the space left over: (24 - 4) / 2 = 10 on both axes. Subtracting the
    // ring's origin makes the check independent of where the ring is laid out.
    EXPECT_EQ(dot.origin.x.value - outer.origin.x.value, 10);
    EXPECT_EQ(dot.origin.y.value - outer.origin.y.value, 10);
}

} // namespace
} // namespace ui_components

// Compares with /proc/self/exe, the Linux link to the running binary, so the expected folder
// doesn't depend on where the test was started. Both sides are made canonical first, so a symbolic
// link in either path makes no difference.
TEST(TestArtefacts, PicturesGoToTheTestBinarysBuildFolderWhateverTheWorkingFolder)
{
    auto picture = ui_components::testing::artefact_path("controls.png");
    EXPECT_TRUE(picture.is_absolute());
    EXPECT_EQ(picture.filename(), "controls.png");
    EXPECT_EQ(std::filesystem::canonical(picture.parent_path()),
        std::filesystem::canonical("/proc/self/exe").parent_path());
}
