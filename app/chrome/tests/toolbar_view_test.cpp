// The context toolbar in a window of the test platform: buttons from the composed layout
// with their glyph box and tooltip, clicks and keys that run the command, disabled buttons,
// overflow into the menu, the presentation switch, the badges while Alt is held; and the
// binding table that is built once per keymap version and key-context stack.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "app/chrome/tests/chrome_window.hpp"
#include "app/chrome/toolbar_view.hpp"
#include "ui-components/codicons.hpp"

namespace {

using namespace app::chrome;

using app::chrome::testing::ChromeWindow;

// Titles and states as the window's command table would give them.
ToolbarActionSource table_source(std::map<std::string, ToolbarActionInfo> known)
{
    ToolbarActionSource source;
    auto table = std::make_shared<std::map<std::string, ToolbarActionInfo>>(std::move(known));
    source.action = [table](std::string_view id) -> std::optional<ToolbarActionInfo> {
        if (auto found = table->find(std::string(id)); found != table->end())
            return found->second;
        return std::nullopt;
    };
    source.command_enabled = [](std::string_view) { return false; };
    return source;
}

std::map<std::string, ToolbarActionInfo> file_commands()
{
    return {
        { "navigate-back", { "Go Back", "Alt+Left", true } },
        { "navigate-forward", { "Go Forward", "", false } },
        { "parent", { "Go to Parent Folder", "Backspace", true } },
        { "view", { "View", "F3", true } },
        { "quick-view", { "Quick View", "", true } },
        { "copy", { "Copy to Opposite Panel", "F5", true } },
        { "copy-path", { "Copy Path", "", true } },
        { "refresh", { "Refresh", "Ctrl+R", true } },
        { "settings", { "Settings", "", true } },
    };
}

TEST(ToolbarView, ButtonsShowGlyphsTooltipsAndRunTheirCommandByClickAndKey)
{
    std::vector<std::string> ran;
    ToolbarHandlers handlers;
    handlers.run = [&](const std::string& id, gui::Window&, gui::App&) { ran.push_back(id); };
    ToolbarLayouts layouts { { "Everywhere", { "navigate-back", "navigate-forward", "|", "@panel" } },
                             { "Files", { "parent", "|", "copy", "unknown-id" } } };
    auto source = table_source(file_commands());
    Display display = Display::Icons;
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        ToolbarViewInput input;
        input.display = display;
        input.layouts = &layouts;
        input.context = "Files";
        return render_context_toolbar(input, source, handlers, window, app);
    });
    const auto& row = w.window->find("context-toolbar");
    EXPECT_EQ(row.bounds.size.height.value, 34);
    // Composed: back, forward, |, parent, |, copy; the unknown id is not shown.
    for (int index : { 0, 1, 3, 5 })
        EXPECT_NE(w.window->try_find("toolbar-action:" + std::to_string(index)), nullptr) << index;
    EXPECT_EQ(w.window->try_find("toolbar-action:6"), nullptr);
    // Icons only: 32 px buttons holding the glyph, no label.
    EXPECT_EQ(w.window->find("toolbar-action:0").bounds.size.width.value, 32);
    EXPECT_EQ(w.text_in("toolbar-action:0"), std::string(*ui_components::codicon("arrow-left")));
    // "copy" has a drop-down of its alternatives; the presentation switch and overflow follow.
    EXPECT_NE(w.window->try_find("toolbar-more:5"), nullptr);
    EXPECT_NE(w.window->try_find("toolbar-view:3"), nullptr);
    EXPECT_NE(w.window->try_find("toolbar-overflow"), nullptr);

    w.window->simulate_click(w.window->find("toolbar-action:5").bounds.center());
    w.redraw();
    // The disabled "forward" ignores its click.
    w.window->simulate_click(w.window->find("toolbar-action:1").bounds.center());
    w.redraw();
    EXPECT_EQ(ran, (std::vector<std::string> { "copy" }));
    // By keyboard: Tab reaches the first button, Enter presses it.
    w.window->simulate_keystrokes("tab");
    w.window->simulate_keystrokes("enter");
    w.redraw();
    EXPECT_EQ(ran, (std::vector<std::string> { "copy", "navigate-back" }));

    // With labels the short labels show beside the glyphs.
    display = Display::IconsAndText;
    w.redraw();
    EXPECT_NE(w.text_in("toolbar-action:3").find("Up"), std::string::npos);
    EXPECT_NE(w.text_in("toolbar-action:5").find("Copy"), std::string::npos);
    display = Display::Hidden;
    w.redraw();
    EXPECT_EQ(w.window->try_find("context-toolbar"), nullptr);
}

TEST(ToolbarView, AltShowsBindingBadgesAndAnOverlayDisablesEveryButton)
{
    int ran = 0;
    ToolbarHandlers handlers;
    handlers.run = [&](const std::string&, gui::Window&, gui::App&) { ++ran; };
    ToolbarLayouts layouts { { "Everywhere", { "@panel" } }, { "Other", { "refresh", "settings" } } };
    auto source = table_source(file_commands());
    bool alt = true;
    bool overlay = false;
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        ToolbarViewInput input;
        input.layouts = &layouts;
        input.context = "Other";
        input.alt_held = alt;
        input.overlay_open = overlay;
        return render_context_toolbar(input, source, handlers, window, app);
    });
    EXPECT_NE(w.text_in("toolbar-action:0").find("Ctrl+R"), std::string::npos);
    EXPECT_EQ(w.text_in("toolbar-action:1"), std::string(*ui_components::codicon("settings-gear")));
    EXPECT_EQ(w.window->try_find("toolbar-view:0"), nullptr); // no switch outside the file contexts
    alt = false;
    overlay = true;
    w.redraw();
    EXPECT_EQ(w.text_in("toolbar-action:0").find("Ctrl+R"), std::string::npos);
    w.window->simulate_click(w.window->find("toolbar-action:0").bounds.center());
    w.redraw();
    EXPECT_EQ(ran, 0);
    // A right click on the row offers the customiser and the display modes.
    w.window->simulate_click(w.window->find("context-toolbar").bounds.center(), gui::MouseButton::Right);
    w.redraw();
    bool offered = false;
    for (const auto& e : w.window->elements())
        offered = offered || (e.kind == "text" && e.text == "Labels below icons");
    EXPECT_TRUE(offered);
}

TEST(ToolbarView, ANarrowWindowMovesTheLastItemsIntoTheOverflowList)
{
    ToolbarLayouts layouts { { "Everywhere", { "@panel" } },
                             { "Other", { "navigate-back", "|", "parent", "view", "refresh", "settings" } } };
    auto source = table_source(file_commands());
    ToolbarViewInput input;
    input.layouts = &layouts;
    input.context = "Other";
    input.content_width = 120; // back (34) and a separator with parent (47) fit; view with its menu (53) does not
    PackedToolbar packed = packed_toolbar(input, source);
    ASSERT_EQ(packed.overflow.size(), 3u);
    EXPECT_EQ(packed.overflow[0].id, "view");
    EXPECT_EQ(packed.overflow[1].id, "quick-view");
    EXPECT_EQ(packed.overflow[2].id, "settings");
    ToolbarHandlers handlers;
    ChromeWindow w([&](gui::Window& window, gui::App& app) { return render_context_toolbar(input, source, handlers, window, app); },
                    { gui::px(400), gui::px(200) });
    EXPECT_NE(w.window->try_find("toolbar-action:2"), nullptr);
    EXPECT_EQ(w.window->try_find("toolbar-action:3"), nullptr);
    // The narrower "refresh" after the overflowing "view" still has room.
    EXPECT_NE(w.window->try_find("toolbar-action:4"), nullptr);
}

// Repaints nothing: the scene the last frame drew (reusing what did not change) must be the
// scene a render of every view draws, pixel for pixel.
void expect_scene_equals_a_full_render(ChromeWindow& w)
{
    std::string scene = w.window->scene().dump();
    gui::Bitmap drawn = w.window->render();
    w.redraw();
    EXPECT_TRUE(w.window->scene().dump() == scene) << "a full render draws another scene";
    gui::Bitmap full = w.window->render();
    ASSERT_EQ(full.size(), drawn.size());
    int wrong = 0;
    for (int y = 0; y < full.size().height.value; ++y)
        for (int x = 0; x < full.size().width.value; ++x)
            wrong += drawn.pixel(x, y) != full.pixel(x, y);
    EXPECT_EQ(wrong, 0);
}

std::set<std::string> items_rendered(ChromeWindow& w)
{
    std::set<std::string> out;
    (void)w.window->update([&](gui::Window& window, gui::App&) {
        for (const std::string& name : toolbar_items_rendered(window))
            out.insert(name);
    });
    return out;
}

// Each item of the row is a view of its own: the pointer moving between items renders the
// ones it entered or left, a change of what the row shows renders the items it concerns, and
// the rest keep their last output without showing anything stale.
TEST(ToolbarView, AHoverOrAChangeRendersOnlyTheItemsItConcernsAndTheSceneEqualsAFullRender)
{
    using Names = std::set<std::string>;
    struct State {
        bool alt { false };
        bool copy_enabled { true };
    };
    struct Case {
        const char* name;
        const char* from;      // where the pointer rests before
        const char* to;        // where it moves ("" for below the row); null: no move
        std::function<void(State&)> change; // a change of what the row shows instead
        Names rendered;
    };
    const Case cases[] {
        { "from a button to the next", "toolbar-action:0", "toolbar-action:3", {}, { "toolbar-action:0", "toolbar-action:3" } },
        { "from a button onto its drop-down", "toolbar-action:5", "toolbar-more:5", {}, { "toolbar-action:5", "toolbar-more:5" } },
        { "from a button onto the overflow trigger", "toolbar-action:3", "toolbar-overflow", {},
          { "toolbar-action:3", "toolbar-overflow" } },
        { "from a button onto the presentation switch", "toolbar-action:3", "toolbar-view:1", {},
          { "toolbar-action:3", "toolbar-presentation" } },
        { "from a button out of the row", "toolbar-action:3", "", {}, { "toolbar-action:3" } },
        { "nothing", "", nullptr, [](State&) {}, {} },
        { "an action turns disabled", "", nullptr, [](State& s) { s.copy_enabled = false; }, { "toolbar-action:5", "toolbar-more:5" } },
        // The badges show under the buttons that have a binding.
        { "Alt is held", "", nullptr, [](State& s) { s.alt = true; },
          { "toolbar-action:0", "toolbar-action:3", "toolbar-action:5" } },
    };
    ToolbarLayouts layouts { { "Everywhere", { "navigate-back", "navigate-forward", "|", "@panel" } },
                             { "Files", { "parent", "|", "copy" } } };
    // Also after a frame that drew the row's owner from its last output (the items' outputs
    // came along inside it).
    for (bool reused_before : { false, true })
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (reused_before ? ", after a frame that reused the row" : ""));
        State state;
        auto commands = std::make_shared<std::map<std::string, ToolbarActionInfo>>(file_commands());
        ToolbarActionSource source;
        source.action = [commands, &state](std::string_view id) -> std::optional<ToolbarActionInfo> {
            auto found = commands->find(std::string(id));
            if (found == commands->end())
                return std::nullopt;
            ToolbarActionInfo info = found->second;
            if (id == "copy" || id == "copy-path")
                info.enabled = state.copy_enabled;
            return info;
        };
        source.command_enabled = [](std::string_view) { return false; };
        ToolbarHandlers handlers;
        ChromeWindow w([&](gui::Window& window, gui::App& app) {
            ToolbarViewInput input;
            input.layouts = &layouts;
            input.context = "Files";
            input.alt_held = state.alt;
            return render_context_toolbar(input, source, handlers, window, app);
        });
        auto place = [&](const char* id) {
            return *id ? w.window->find(id).bounds.center() : gui::Point<gui::Pixels> { gui::px(500), gui::px(300) };
        };
        w.window->simulate_mouse_move(place(c.from));
        w.cx.run_until_parked();
        w.window->draw();
        if (reused_before) {
            (void)w.window->update([](gui::Window& window, gui::App&) { window.refresh_view(window.root().entity_id()); });
            w.cx.run_until_parked();
            w.window->draw();
            EXPECT_TRUE(items_rendered(w).empty());
        }
        std::uint64_t frames = w.window->frame_count();
        if (c.to) {
            w.window->simulate_mouse_move(place(c.to));
        } else {
            c.change(state);
            // What the row's owner does on a change: notify the view that draws it.
            (void)w.window->update([](gui::Window& window, gui::App& app) {
                window.refresh_view(window.root<ui_base::root::Root>()->read(app).view().entity_id());
            });
        }
        w.cx.run_until_parked();
        w.window->draw();
        ASSERT_EQ(w.window->frame_count(), frames + 1) << "one frame";
        EXPECT_EQ(items_rendered(w), c.rendered);
        expect_scene_equals_a_full_render(w);
    }
}

// The row's drop-downs (an action's alternatives, the overflow menu) open from the keyboard,
// run what is chosen and close, and the row draws what a full render draws while a menu is
// open and after it closed. (The mouse opens them in the window's own tests: here the row
// stands at the bottom, where a menu opens over its trigger.)
TEST(ToolbarView, ItsDropDownsOpenByKeyboardAndRunTheChosenAction)
{
    std::vector<std::string> ran;
    ToolbarHandlers handlers;
    handlers.run = [&](const std::string& id, gui::Window&, gui::App&) { ran.push_back(id); };
    ToolbarLayouts layouts { { "Everywhere", { "@panel" } }, { "Files", { "parent", "|", "copy" } } };
    auto source = table_source(file_commands());
    ChromeWindow w([&](gui::Window& window, gui::App& app) {
        ToolbarViewInput input;
        input.layouts = &layouts;
        input.context = "Files";
        return render_context_toolbar(input, source, handlers, window, app);
    });
    auto draw = [&] {
        w.cx.run_until_parked();
        w.window->draw();
    };
    auto menu_open = [&] { return w.window->try_find("popup-menu") != nullptr; };
    auto shows = [&](std::string_view text) {
        for (const auto& e : w.window->elements())
            if (e.kind == "text" && e.text == text)
                return true;
        return false;
    };
    auto focused_button = [&]() -> std::string {
        w.window->draw();
        const auto& tree = w.window->window().input().rendered_accessibility_tree();
        for (std::size_t node : tree.find(gui::AccessibleRole::Button))
            if (tree.node(node).focused)
                return tree.node(node).name.value_or("");
        return {};
    };
    auto tab_to = [&](std::string_view name) {
        for (int tabs = 0; tabs < 12 && focused_button() != name; ++tabs) {
            w.window->simulate_keystrokes("tab");
            draw();
        }
        return focused_button() == name;
    };

    // Tab reaches the copy's drop-down, Enter opens it (copy itself, then its alternative),
    // Down twice and Enter choose the alternative.
    ASSERT_TRUE(tab_to("More actions"));
    w.window->simulate_keystrokes("enter");
    draw();
    ASSERT_TRUE(menu_open());
    EXPECT_TRUE(shows("Copy Path"));
    expect_scene_equals_a_full_render(w);
    w.window->simulate_keystrokes("down down enter");
    draw();
    EXPECT_EQ(ran, (std::vector<std::string> { "copy-path" }));
    EXPECT_FALSE(menu_open());
    expect_scene_equals_a_full_render(w);

    // The overflow menu offers the toolbar's settings; Escape closes it.
    ASSERT_TRUE(tab_to("More actions and toolbar settings"));
    w.window->simulate_keystrokes("enter");
    draw();
    ASSERT_TRUE(menu_open());
    EXPECT_TRUE(shows("Customize Toolbar\u2026"));
    w.window->simulate_keystrokes("escape");
    draw();
    EXPECT_FALSE(menu_open());
    expect_scene_equals_a_full_render(w);
}

struct RunId {
    static constexpr std::string_view action_name = "test::Run";
    std::string id;
    bool operator==(const RunId&) const = default;
};

TEST(ToolbarBindingTable, BuiltOncePerKeymapAndStackAndTheLastBindingWins)
{
    gui::Keymap keymap;
    keymap.add_bindings({ gui::KeyBinding::make("f5", RunId { "copy" }), gui::KeyBinding::make("ctrl-c", RunId { "copy" }),
                          gui::KeyBinding::make("f3", RunId { "view" }, "FilePane"),
                          gui::KeyBinding::make("f4", RunId { "edit" }, "TextEditor") });
    ToolbarBindingTable table;
    ToolbarBindingTable::CommandOf command_of = [](const gui::Action& action) -> const std::string* {
        const RunId* run = action.get_if<RunId>();
        return run ? &run->id : nullptr;
    };
    std::vector<gui::KeyContext> stack { *gui::KeyContext::parse("Ostrel"), *gui::KeyContext::parse("FilePane") };
    const auto& built = table.get(keymap, stack, command_of);
    ASSERT_TRUE(built.contains("copy"));
    EXPECT_EQ(built.at("copy").front().key, "c");
    EXPECT_TRUE(built.contains("view"));
    EXPECT_FALSE(built.contains("edit"));
    table.get(keymap, stack, command_of);
    EXPECT_EQ(table.builds(), 1u);
    stack.pop_back();
    EXPECT_FALSE(table.get(keymap, stack, command_of).contains("view"));
    keymap.add_bindings({ gui::KeyBinding::make("f6", RunId { "move" }) });
    EXPECT_TRUE(table.get(keymap, stack, command_of).contains("move"));
    EXPECT_EQ(table.builds(), 3u);
}

// "undo" and the other editor ids show the editor's own binding, whatever has the focus,
// and the command's binding only while the editor has none.
TEST(ToolbarBindingTable, EditorIdsTakeTheBindingsOfTheEditorsActions)
{
    gui::Keymap keymap;
    keymap.add_bindings({ gui::KeyBinding::make("ctrl-z", RunId { "editor:undo" }, "Input"),
                          gui::KeyBinding::make("alt-backspace", RunId { "editor:undo" }, "Input"),
                          gui::KeyBinding::make("f9", RunId { "undo" }), gui::KeyBinding::make("f10", RunId { "redo" }) });
    ToolbarBindingTable table;
    ToolbarBindingTable::CommandOf command_of = [](const gui::Action& action) -> const std::string* {
        const RunId* run = action.get_if<RunId>();
        return run && run->id.find(':') == std::string::npos ? &run->id : nullptr;
    };
    static const std::string undo = "undo";
    ToolbarBindingTable::CommandOf editor_of = [](const gui::Action& action) -> const std::string* {
        const RunId* run = action.get_if<RunId>();
        return run && run->id == "editor:undo" ? &undo : nullptr;
    };
    const auto& built = table.get(keymap, { *gui::KeyContext::parse("Ostrel") }, command_of, editor_of);
    ASSERT_TRUE(built.contains("undo"));
    EXPECT_EQ(built.at("undo").front().key, "backspace");
    ASSERT_TRUE(built.contains("redo"));
    EXPECT_EQ(built.at("redo").front().key, "f10");
}

} // namespace
