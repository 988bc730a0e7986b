/*
 * Brings the component library up inside an application: theme, window layers, base library,
 * editor languages and key bindings, in that order. Most steps store settings or factories in the
 * app, which windows use later when they are opened or drawn. The key bindings are first built as
 * plain groups by a function that does not touch the app, so they can be inspected without a
 * running start-up; init then binds them in group order.
 */
#include "ui-components/init.hpp"

#include <map>

#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/input/language.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/root/init.hpp"
#include "ui-components/highlighter/registry.hpp"
#include "ui-components/input/search_panel.hpp"
#include "ui-components/menu/fallback_menu.hpp"
#include "ui-components/touch_selection/window_overlay.hpp"
#include "ui-components/notification/desktop_notifications.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/registry.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/title_bar/title_bar.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace ui_components {

namespace {

// The key strings are written in this file, so one that does not parse is a programming error and
// ends the start-up rather than being passed on as a result.
gui::KeyBinding make_binding(std::string_view keys, gui::Action action, std::string_view context, gui::SecondaryModifier secondary)
{
    auto binding = gui::KeyBinding::load(keys, std::move(action), context, secondary);
    if (!binding)
        base::fatal("a built-in key binding does not parse", binding.error().chain());
    return std::move(*binding);
}

// The shadow margin and the resize band of the border around every window.
constexpr float window_shadow_size = 20;
constexpr float window_resize_band = 4;

// The layers this library draws in every window's state.
void install_window_layers(gui::App& app)
{
    root::WindowStateExtensions extensions;
    // Starts from a copy of what is already registered, so that fields not assigned below keep
    // their values when the set is stored again.
    if (const auto* existing = app.try_get<root::WindowStateExtensions>())
        extensions = *existing;
    // This and the two factories after it run per window and create a new entity each time, so
    // windows do not share a notification list or an overlay.
    extensions.notifications = [](gui::Window& window, gui::App& a, const gui::WeakEntity<root::WindowState>&) {
        return gui::AnyView(a.new_entity<notification::NotificationList>(
            [&](gui::Context<notification::NotificationList>& cx) { return notification::NotificationList(window, cx); }));
    };
    extensions.fallback_menu = [](gui::Window&, gui::App& a, const gui::WeakEntity<root::WindowState>&) {
        return gui::AnyView(a.new_entity<menu::FallbackMenuOverlay>([](auto&) { return menu::FallbackMenuOverlay {}; }));
    };
    extensions.touch_selection = [](gui::Window& window, gui::App& a, const gui::WeakEntity<root::WindowState>&) {
        return gui::AnyView(a.new_entity<touch_selection::WindowTouchSelectionOverlay>(
            [&](gui::Context<touch_selection::WindowTouchSelectionOverlay>& cx) {
                return touch_selection::WindowTouchSelectionOverlay(window, cx);
            }));
    };
    extensions.tooltip_renderer = tooltip::tooltip_renderer;
    extensions.before_render = tooltip::check_owner;
    extensions.wrap_root = [](gui::AnyElement root, gui::Window& window, gui::App& a) {
        return title_bar::WindowBorder(std::move(root), window_shadow_size, window_resize_band).render(window, a);
    };
    // Uses the same shadow size as wrap_root above; with different values the reported insets
    // would no longer match the border that is drawn.
    extensions.content_insets = [](const gui::Window& window) {
        return title_bar::window_border_insets(window.platform_window().decorations_state(), window_shadow_size);
    };
    app.set(std::move(extensions));
}

// The editing rules of the languages this library knows by name; every other name gets the
// defaults.
void install_editor_languages(gui::App& app)
{
    namespace lang = ui_base::input::language;
    std::map<std::string, lang::SharedSettings, std::less<>> table;
    // Each name starts from default settings and changes only what differs: "text" drops brackets
    // and auto-closing, "json" replaces both lists, and "python" keeps them and adds indent rules.
    // A name added here without a branch would simply get the defaults.
    for (std::string_view name : { "text", "json", "python" }) {
        lang::LanguageSettings settings;
        if (name == "text") {
            settings.brackets.clear();
            settings.auto_close_pairs.clear();
        } else if (name == "json") {
            settings.brackets = { { "{", "}" }, { "[", "]" } };
            settings.auto_close_pairs
                = { { .open = "{", .close = "}" }, { .open = "[", .close = "]" }, { .open = "\"", .close = "\"" } };
        } else if (name == "python") {
            settings.indent_rules = lang::default_indent_rules();
        }
        table.insert_or_assign(std::string(name), std::make_shared<const lang::LanguageSettings>(std::move(settings)));
    }
    // Untouched default settings, handed to the provider for names that are not in the table.
    auto fallback = std::make_shared<const lang::LanguageSettings>();
    lang::Languages::global(app)->set_provider(
        std::make_shared<highlighter::RegistrySettingsProvider>(std::move(table), std::move(fallback)));
}

} // namespace

// Builds the groups anew on each call and registers nothing. The order of groups and rows is part
// of the contract: init binds in this order, and the tests address rows by index.
std::vector<ComponentKeyGroup> component_key_groups(gui::SecondaryModifier secondary)
{
    using namespace ui_base::actions;
    using namespace ui_components::actions;
    namespace in = ui_base::input;
    // The prefix already ends with its separator, so ctrl + "c" becomes "ctrl-c" with Control and
    // "cmd-c" with Platform. Despite its name, the variable is not always the Control key.
    std::string ctrl = std::string(gui::secondary_modifier_prefix(secondary));
    std::vector<ComponentKeyGroup> groups;
    // Parses a group's rows under one context and appends the result. The group keeps the context
    // as a view, which is fine for the string literals passed below but would dangle for a
    // temporary string.
    auto group = [&](std::string_view context, std::vector<std::pair<std::string, gui::Action>> rows) {
        ComponentKeyGroup g { context, {} };
        for (auto& [keys, action] : rows)
            g.bindings.push_back(make_binding(keys, std::move(action), context, secondary));
        groups.push_back(std::move(g));
    };
    group("Diff",
        { { "up", diff::ScrollUp {} }, { "down", diff::ScrollDown {} }, { "left", diff::ScrollLeft {} },
            { "right", diff::ScrollRight {} }, { "pageup", diff::PageUp {} }, { "pagedown", diff::PageDown {} },
            { "home", diff::First {} }, { "end", diff::Last {} }, { "shift-up", diff::ExtendUp {} },
            { "shift-down", diff::ExtendDown {} }, { ctrl + "c", in::Copy {} }, { ctrl + "a", in::SelectAll {} } });
    group("DatePicker",
        { { "enter", Confirm { false } }, { "escape", Cancel {} }, { "delete", in::Delete {} },
            { "backspace", in::Delete {} } });
    // Plain enter and the modified enter send the same action; the flag inside Confirm tells them
    // apart.
    group("List",
        { { "escape", Cancel {} }, { "enter", Confirm { false } }, { ctrl + "enter", Confirm { true } },
            { "up", SelectUp {} }, { "down", SelectDown {} } });
    group("Command",
        { { "escape", Cancel {} }, { "enter", Confirm { false } }, { "up", SelectUp {} }, { "down", SelectDown {} } });
    group("Carousel",
        { { "left", SelectLeft {} }, { "right", SelectRight {} }, { "up", SelectUp {} }, { "down", SelectDown {} },
            { "home", SelectFirst {} }, { "end", SelectLast {} } });
    group("AppMenuBar", { { "escape", Cancel {} }, { "left", SelectLeft {} }, { "right", SelectRight {} } });
    group("PopupMenu",
        { { "enter", Confirm { false } }, { "escape", Cancel {} }, { "up", SelectUp {} }, { "down", SelectDown {} },
            { "left", SelectLeft {} }, { "right", SelectRight {} } });
    // Left and right move between columns here, so they use column actions instead of the
    // SelectLeft and SelectRight of the menus and the carousel.
    group("DataTable",
        { { "escape", Cancel {} }, { "up", SelectUp {} }, { "down", SelectDown {} }, { "left", SelectPrevColumn {} },
            { "right", SelectNextColumn {} }, { "home", SelectFirst {} }, { "end", SelectLast {} },
            { "pageup", SelectPageUp {} }, { "pagedown", SelectPageDown {} } });
    return groups;
}

void init(gui::App& app)
{
    // 1–3. Theme registry, the observer that keeps the theme following it, the theme in light mode.
    theme::init(app, theme::ScrollbarAutoHide::No);
    // Called for its side effect: it creates the global state if there is none yet, and the
    // returned value is not needed.
    app.get_or_default<ui_base::GlobalState>();
    // 4. The window state plug-in and the layers it draws.
    install_window_layers(app);
    root::register_window_state(app);
    // 5. The base library.
    ui_base::init(app);
    // 6. The editor's language table.
    install_editor_languages(app);
    // 7. Key bindings, with the desktop-notification handler between two groups.
    auto groups = component_key_groups(app.secondary_modifier());
    // Taken by non-const reference because the bindings are moved out of each group, which is not
    // used again afterwards.
    for (auto& group : groups) {
        // The handler's place in the sequence hangs on this context name. If the "AppMenuBar"
        // group were renamed or removed, the handler would silently not be installed.
        if (group.context == "AppMenuBar")
            notification::DesktopNotifications::install_activation_handler(app);
        app.bind_keys(std::move(group.bindings));
    }
    // 8. The code editor's keys for its completion list, hover and problems.
    app.bind_keys(ui_base::input::editor_key_bindings());
    app.bind_keys(input::search_panel_key_bindings(app));
}

} // namespace ui_components
