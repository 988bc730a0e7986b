// The component library's start-up: the window state plug-in, the component key bindings
// group by group, and a window that gets the library's layers.
#include "ui-components/init.hpp"

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/input/language.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"

using namespace ui_components;

TEST(ComponentInit, KeyBindingGroupsAsTabled)
{
    // Control is passed explicitly so that the expected "ctrl-" strings do not depend on the
    // platform running the test.
    auto groups = component_key_groups(gui::SecondaryModifier::Control);
    std::vector<std::pair<std::string, std::size_t>> sizes;
    for (const auto& g : groups)
        sizes.emplace_back(std::string(g.context), g.bindings.size());
    // Compares names, sizes and order at once, so adding or moving a row or group means updating
    // this table and perhaps the indices below.
    EXPECT_EQ(sizes, (std::vector<std::pair<std::string, std::size_t>> { { "Diff", 12 }, { "DatePicker", 4 },
                         { "List", 5 }, { "Command", 4 }, { "Carousel", 6 }, { "AppMenuBar", 3 }, { "PopupMenu", 6 },
                         { "DataTable", 9 } }));
    // Gives the keystrokes and the action name but not the action's data, which is why the two
    // Confirm rows are also checked through their secondary flag.
    auto describe = [](const gui::KeyBinding& b) { return gui::to_string(b.keystrokes) + " " + std::string(b.action.name()); };
    EXPECT_EQ(describe(groups[0].bindings[10]), "ctrl-c input::Copy");
    EXPECT_EQ(describe(groups[1].bindings[3]), "backspace input::Delete");
    EXPECT_EQ(describe(groups[2].bindings[2]), "ctrl-enter ui::Confirm");
    EXPECT_EQ(groups[2].bindings[2].action.get<ui_base::actions::Confirm>().secondary, true);
    EXPECT_EQ(groups[2].bindings[1].action.get<ui_base::actions::Confirm>().secondary, false);
    EXPECT_EQ(describe(groups[7].bindings[3]), "left ui::SelectPrevColumn");
    EXPECT_EQ(describe(groups[6].bindings[4]), "left ui::SelectLeft");
    // The same row index with the other modifier: only the prefix changes, from "ctrl-" to "cmd-".
    EXPECT_EQ(describe(component_key_groups(gui::SecondaryModifier::Platform)[0].bindings[11]), "cmd-a input::SelectAll");
}

TEST(ComponentInit, InstallsTheThemeAndTheWindowStateOnce)
{
    gui::TestAppContext cx;
    cx.update([](gui::App& app) {
        init(app);
        // The second call is deliberate: the counts below show that repeating the start-up adds
        // neither themes nor a second plug-in entry.
        init(app);
    });
    const auto& registry = theme::ThemeRegistry::global(cx.app());
    EXPECT_EQ(registry.themes.size(), 2u);
    EXPECT_EQ(theme::Theme::global(cx.app()).light_theme->name, "Default Light");
    EXPECT_EQ(cx.app().get<ui_base::root::PluginRegistry>().entries.size(), 1u) << "replaced in place";

    // The smallest view that can serve as window content; the test is about the layers around it.
    struct Content {
        gui::AnyElement render(gui::Window&, gui::Context<Content>&) { return gui::AnyElement(gui::div()); }
    };
    auto handle = ui_base::root::Root::open_window(cx.app(), {}, [](gui::Window&, gui::App& app) {
        return app.new_entity<Content>([](auto&) { return Content {}; });
    });
    ASSERT_TRUE(handle);
    // Lets pending work finish before the window's state is inspected.
    cx.run_until_parked();
    auto state = handle->update(cx.app(), [](gui::Window& w, gui::App& a) { return root::WindowState::find(w, a); });
    // Two failures are told apart from success here: the window update itself failing, and the
    // window having no component state.
    ASSERT_TRUE(state && *state);
    EXPECT_TRUE((*state)->read(cx.app()).notifications().valid());
    EXPECT_TRUE((*state)->read(cx.app()).fallback_menu().valid());
}

// A program applies its colours in the update that installs the theme (its start runs in one):
// the registry's fill, noticed when that update ends, takes none of them back.
TEST(ComponentInit, ColoursWrittenInTheInstallingUpdateStay)
{
    struct Case {
        theme::ThemeMode mode;
        gui::Hsla background;
    };
    // Runs both modes, each with a fresh app, so that neither case passes merely because its mode
    // is the one the start-up chose.
    for (const Case& c : { Case { theme::ThemeMode::Dark, gui::rgb(0x1e1e2e) }, Case { theme::ThemeMode::Light, gui::rgb(0xeff1f5) } }) {
        gui::TestAppContext cx;
        cx.update([&](gui::App& app) {
            init(app);
            // Must stay in the same update as init, because the case under test is a write made
            // before the registry's change has been noticed.
            theme::Theme::update(app, [&](theme::Theme& t) {
                t.mode = c.mode;
                t.colors[theme::ColorSlot::Background] = c.background;
            });
        });
        // Gives the deferred observers their chance to run; checking earlier would pass even if
        // they overwrote the colours.
        cx.run_until_parked();
        EXPECT_EQ(theme::Theme::global(cx.app()).mode, c.mode);
        EXPECT_EQ(theme::Theme::global(cx.app()).color(theme::ColorSlot::Background), c.background);
    }
}

TEST(ComponentInit, InstallsTheEditorLanguageTable)
{
    namespace lang = ui_base::input::language;
    gui::TestAppContext cx;
    cx.update([](gui::App& app) { init(app); });
    auto languages = lang::Languages::global(cx.app());
    // Condenses a language into one string: its brackets, a space, its auto-close pairs, then "
    // indent" if it has indent rules. JSON gives "{}[] {}[]\"\"".
    auto shape = [&](std::string_view name) {
        auto s = languages->lookup(name);
        std::string out;
        for (const auto& [open, close] : s->brackets)
            out += open + close;
        out += " ";
        for (const auto& pair : s->auto_close_pairs)
            out += pair.open + pair.close;
        out += s->indent_rules ? " indent" : "";
        return out;
    };
    // Just the separating space: plain text has no brackets, no pairs and no indent rules.
    EXPECT_EQ(shape("text"), " ");
    // The table entry is stored as "json", so this also shows that lookup ignores case.
    EXPECT_EQ(shape("JSON"), "{}[] {}[]\"\"");
    EXPECT_EQ(shape("python"), "()[]{} ()[]{}\"\"'' indent");
    // There is no table entry for this name, so it shows the fallback: the same brackets and pairs
    // as Python, without the indent rules.
    EXPECT_EQ(shape("rust"), "()[]{} ()[]{}\"\"''");
    EXPECT_TRUE(languages->lookup("Python")->indent_rules->increase->matches("for x in y:"));
    // Languages with a grammar come with a syntax context.
    EXPECT_NE(languages->provider()->syntax_context_for("javascript"), nullptr);
    // A name can have editing rules and still no syntax context, as plain text does.
    EXPECT_EQ(languages->provider()->syntax_context_for("text"), nullptr);
}
