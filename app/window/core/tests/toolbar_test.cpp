// The toolbar customiser in a real window, driven the way a user without a mouse drives
// it: opened from the palette, choices added and chips removed and moved by keys, saved
// with Enter; and by the pointer, chips and choices dragged onto the strip and back.
#include <gtest/gtest.h>

#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "base/fs.hpp"
#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;

std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : " ") + i;
    return out;
}

struct Customiser : KeyedWindow {
    gui::WindowHandle handle;
    gui::Entity<Ostrel> ostrel;
    std::optional<gui::TestWindow> window;

    Customiser()
        : handle((write_settings(), open()))
        , ostrel(KeyedWindow::ostrel(handle))
    {
        window.emplace(cx, handle);
        window->draw();
    }

    void write_settings() { ASSERT_TRUE(base::write_file_atomic(settings_path(), "{\n  \"confirm_run_programs\": false\n}\n")); }

    const Ostrel& o() { return ostrel.read(cx.app()); }
    void keys(const char* keys)
    {
        window->simulate_keystrokes(keys);
        cx.run_until_parked();
        window->draw();
    }
    void type(const char* text)
    {
        window->simulate_input(text);
        cx.run_until_parked();
        window->draw();
    }
    bool open_now() { return o().modal.surface.state.has_value(); }
    std::string strip() { return joined(o().toolbar.editor->items()); }
    bool focused(const std::optional<gui::FocusHandle>& handle)
    {
        return handle && window->window().input().is_focused(*handle);
    }
    void open_by_palette()
    {
        keys("f1");
        type("customize toolbar");
        keys("enter");
        ASSERT_TRUE(open_now());
        ASSERT_TRUE(o().toolbar.editor);
    }
};

TEST(WindowToolbar, TheCustomiserIsEditedAndSavedByKeysAlone)
{
    Customiser f;
    f.open_by_palette();
    EXPECT_EQ(f.strip(), "parent | new-file view edit | copy move rename mkdir trash | create-archive refresh");

    // Tab goes from the filter to the choices and on to the strip: the keys stay in the dialog.
    f.keys("tab");
    EXPECT_TRUE(f.focused(f.o().toolbar.choices_focus));
    f.keys("tab");
    EXPECT_TRUE(f.focused(f.o().toolbar.strip_focus));
    f.keys("tab");

    // The filter narrows the choices; Down enters them, Enter adds, Space adds nothing twice.
    f.type("zoom in");
    f.keys("down");
    EXPECT_TRUE(f.focused(f.o().toolbar.choices_focus));
    f.keys("enter space");
    EXPECT_EQ(f.strip(), "parent | new-file view edit | copy move rename mkdir trash | create-archive refresh zoom-in");
    EXPECT_TRUE(f.open_now()) << "Enter in the choices adds, it does not close";

    // Up leaves the choices for the filter, Up again enters the strip.
    f.keys("up up");
    EXPECT_TRUE(f.focused(f.o().toolbar.strip_focus));
    f.keys("delete ctrl-right end ctrl-left");
    EXPECT_EQ(f.strip(), "new-file | view edit | copy move rename mkdir trash | create-archive zoom-in refresh");
    EXPECT_EQ(f.o().toolbar.cursor.chip, 12u);

    // Back in the filter, Enter is Done: only the toolbar member of settings.json changes.
    f.keys("down");
    EXPECT_FALSE(f.focused(f.o().toolbar.strip_focus));
    f.keys("enter");
    EXPECT_FALSE(f.open_now());
    const auto& layouts = f.o().settings.settings.toolbar.layouts;
    ASSERT_TRUE(layouts.contains("Files"));
    EXPECT_EQ(joined(layouts.at("Files")), "new-file | view edit | copy move rename mkdir trash | create-archive zoom-in refresh");
    std::string saved = base::read_file(f.settings_path()).value();
    EXPECT_NE(saved.find("\"confirm_run_programs\": false"), std::string::npos) << saved;
    EXPECT_NE(saved.find("zoom-in"), std::string::npos) << saved;
}

TEST(WindowToolbar, TheCustomiserTakesDragsOntoTheStripAndOffIt)
{
    Customiser f;
    f.open_by_palette();
    auto drag = [&](std::string_view from, std::string_view to) {
        f.window->simulate_drag(f.window->find(from).bounds.center(), f.window->find(to).bounds.center());
        f.cx.run_until_parked();
        f.window->draw();
    };
    const std::string built_in = "parent | new-file view edit | copy move rename mkdir trash | create-archive refresh";
    // Dragged a little and released on the chip it started on: neither a move nor the
    // click that removes it.
    {
        auto at = f.window->find("tool-chip:0").bounds.center();
        f.window->simulate_drag({ at.x - gui::px(8), at.y }, { at.x + gui::px(8), at.y });
        f.cx.run_until_parked();
        f.window->draw();
    }
    EXPECT_EQ(f.strip(), built_in);
    // The first chip dropped on the third lands at index 1.
    drag("tool-chip:0", "tool-chip:2");
    EXPECT_EQ(f.strip(), "| parent new-file view edit | copy move rename mkdir trash | create-archive refresh");
    // A choice dropped on a chip goes to its place, on the end zone to the end.
    f.type("zoom in");
    drag("tool-choice:0", "tool-chip:0");
    drag("tool-choice:0", "tools-end"); // already there: not twice
    EXPECT_EQ(f.strip(), "zoom-in | parent new-file view edit | copy move rename mkdir trash | create-archive refresh");
    drag("tool-chip:0", "tools-end");
    EXPECT_EQ(f.strip(), "| parent new-file view edit | copy move rename mkdir trash | create-archive refresh zoom-in");
    // A chip dropped on the choices leaves the layout; a choice dropped there does nothing.
    drag("tool-chip:1", "tool-choices");
    drag("tool-choice:0", "tool-choices");
    EXPECT_EQ(f.strip(), "| new-file view edit | copy move rename mkdir trash | create-archive refresh zoom-in");
    // "@panel" of the global layout is not dropped off.
    f.window->simulate_click(f.window->find("global-tools").bounds.center());
    f.cx.run_until_parked();
    f.window->draw();
    drag("tool-chip:3", "tool-choices");
    EXPECT_EQ(f.strip(), "navigate-back navigate-forward | @panel * find-in-files palette extensions terminal settings");
    EXPECT_TRUE(f.open_now());
}

} // namespace

// Holding Alt shows the binding badges at once (nothing but the modifier changed), drawn over
// the tab bar they reach into; letting go hides them at once.
TEST(WindowToolbar, AltShowsTheBindingBadgesAtOnceOverTheTabBar)
{
    Customiser f;
    auto badges = [&] {
        std::vector<gui::ElementRecord> out;
        for (const auto& e : f.window->elements())
            if (e.id.starts_with("toolbar-badge") && e.kind == "div")
                out.push_back(e);
        return out;
    };
    ASSERT_TRUE(badges().empty());
    gui::Modifiers alt;
    alt.alt = true;
    f.window->simulate_modifiers_changed(alt);
    f.cx.run_until_parked();
    f.window->draw();
    auto shown = badges();
    ASSERT_FALSE(shown.empty()) << "no badge while Alt is held";
    const auto& tabs = f.window->find("tab-bar:0");
    bool reaches = false;
    for (const auto& badge : shown) {
        EXPECT_GT(badge.paint_order, tabs.paint_order) << badge.id << " is drawn under the tab bar";
        reaches = reaches || badge.bounds.origin.y.value + badge.bounds.size.height.value > tabs.bounds.origin.y.value;
    }
    EXPECT_TRUE(reaches) << "the badges reach into the tab bar";
    f.window->simulate_modifiers_changed({});
    f.cx.run_until_parked();
    f.window->draw();
    EXPECT_TRUE(badges().empty()) << "the badges stay after Alt was let go";
}
