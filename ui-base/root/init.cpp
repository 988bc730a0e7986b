/*
 * Brings the widget base library up in one App and builds its key bindings. init installs the
 * missing globals, starts the reduced-motion watcher and the inline layout purge, and registers
 * the bindings in a fixed sequence around the other steps. key_binding_groups supplies those
 * bindings as a vector that init reads by index, so the two functions have to change together.
 * Text direction comes from the environment: system_locale picks a locale string, locale_is_rtl
 * judges its language part, and the answer is stored as RtlLayout for layout_is_rtl.
 */
#include "ui-base/root/init.hpp"

#include <cctype>
#include <cstdlib>

#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/root/inline_layout_purge.hpp"
#include "ui-base/root/reduce_motion.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base {

namespace {

// Copies the text at once, because the buffer behind getenv may change when the environment does.
// A variable set to nothing gives an empty string rather than nullopt; usable_locale filters that
// out later.
std::optional<std::string> read_env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The comparison is exact, so "C.UTF-8" passes and ends the search in system_locale; locale_is_rtl
// then cuts it to "C", which matches no listed language.
bool usable_locale(std::string_view value) { return !value.empty() && value != "C" && value != "POSIX"; }

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter: std::tolower is undefined for negative values other than EOF, which a
    // plain char can hold for bytes above 127.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

gui::KeyBinding bind(
    std::string_view keys, gui::Action action, std::string_view context, gui::SecondaryModifier secondary)
{
    auto binding = gui::KeyBinding::load(keys, std::move(action), context, secondary);
    // The key strings come from the tables below, so a parse failure is a mistake in the program:
    // it stops start-up instead of leaving a key without effect.
    if (!binding)
        base::fatal("a built-in key binding does not parse", binding.error().chain());
    return std::move(*binding);
}

void bind_key_group(gui::App& app, std::vector<gui::KeyBinding> bindings) { app.bind_keys(std::move(bindings)); }

} // namespace

std::optional<std::string> system_locale(GetEnv getenv)
{
    // Only the first entry counts: "ar:en" gives "ar". With no colon, find returns npos and substr
    // keeps the whole text. When the first entry is unusable, as in "C:ar", the rest of the list
    // is ignored and the search moves on to LC_ALL.
    if (auto language = getenv("LANGUAGE")) {
        std::string first = language->substr(0, language->find(':'));
        if (usable_locale(first))
            return first;
    }
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (auto value = getenv(name); value && usable_locale(*value))
            return *value;
    return std::nullopt;
}

bool locale_is_rtl(std::optional<std::string_view> locale)
{
    if (!locale)
        return false;
    // Cuts at the first separator: "ar_EG.UTF-8" and "ar-EG" both become "ar". A bare "ckb" has
    // none, so npos keeps it whole. Comparing the full code stops a longer code from matching on
    // its first letters.
    std::string_view language = locale->substr(0, locale->find_first_of("-_."));
    for (std::string_view code : rtl_languages)
        if (equals_ignoring_case(language, code))
            return true;
    return false;
}

bool layout_is_rtl(const gui::App& app)
{
    // Before init has stored the flag this is null, and the layout counts as left to right.
    const auto* rtl = app.try_get<RtlLayout>();
    return rtl && rtl->rtl;
}

// The order of the push_back calls is a contract with init, which binds index 0, then 1 to 10,
// then 11 and 12. Inserting or moving a group changes which start-up step registers it, and a
// fourteenth group would not be bound until init is extended.
std::vector<KeyBindingGroup> key_binding_groups(gui::SecondaryModifier secondary)
{
    using namespace ui_base::actions;
    namespace in = ui_base::input;
    // Only this combination follows the platform modifier; the "ctrl-" bindings below are literal.
    // The string must outlive the calls to b, which take it as a view.
    std::string secondary_enter = std::string(gui::secondary_modifier_prefix(secondary)) + "enter";
    auto b = [&](std::string_view keys, gui::Action action, std::string_view context) {
        return bind(keys, std::move(action), context, secondary);
    };
    std::vector<KeyBindingGroup> groups;
    groups.push_back({ "Dialog", { b("escape", Cancel {}, "Dialog"), b("enter", Confirm { false }, "Dialog") } });
    // Covers two contexts under one group name. In PopoverContent escape still cancels, but enter
    // and space map to NoAction instead of the Confirm they give in Popover.
    groups.push_back({ "Popover",
        { b("escape", Cancel {}, "Popover"), b("enter", Confirm { false }, "Popover"),
            b("space", Confirm { false }, "Popover"), b("escape", Cancel {}, "PopoverContent"),
            b("enter", gui::NoAction {}, "PopoverContent"), b("space", gui::NoAction {}, "PopoverContent") } });
    groups.push_back({ "Sheet", { b("escape", Cancel {}, "Sheet") } });
    groups.push_back({ "Combobox",
        { b("up", SelectUp {}, "Combobox"), b("down", SelectDown {}, "Combobox"),
            b("enter", Confirm { false }, "Combobox"), b(secondary_enter, Confirm { true }, "Combobox"),
            b("escape", Cancel {}, "Combobox") } });
    groups.push_back(
        { "ColorPicker", { b("enter", Confirm { false }, "ColorPicker"), b("escape", Cancel {}, "ColorPicker") } });
    // Space alone carries "!Input", so it does not confirm while a text input inside the Select
    // has the focus and needs the character; the other keys apply in both cases.
    groups.push_back({ "Select",
        { b("space", Confirm { false }, "Select && !Input"), b("up", SelectUp {}, "Select"),
            b("down", SelectDown {}, "Select"), b("enter", Confirm { false }, "Select"),
            b(secondary_enter, Confirm { true }, "Select"), b("escape", Cancel {}, "Select") } });
    groups.push_back(
        { "NumberInput", { b("up", Increment {}, "NumberInput"), b("down", Decrement {}, "NumberInput") } });
    // Backspace and delete both send the input's Delete action here, unlike in Input, where they
    // are separate actions.
    groups.push_back({ "TimeField",
        { b("up", Increment {}, "TimeField"), b("down", Decrement {}, "TimeField"),
            b("left", SelectLeft {}, "TimeField"), b("right", SelectRight {}, "TimeField"),
            b("tab", SelectNextColumn {}, "TimeField"), b("shift-tab", SelectPrevColumn {}, "TimeField"),
            b("backspace", in::Delete {}, "TimeField"), b("delete", in::Delete {}, "TimeField") } });

    // Lists keys and actions without a context; the loop below adds "Input" to each. Shift with an
    // arrow sends the shared SelectLeft, SelectRight, SelectUp and SelectDown, the same types that
    // Tree sends for plain arrows, so their meaning depends on the widget handling them.
    std::vector<std::pair<std::string, gui::Action>> input = {
        { "backspace", in::Backspace {} },
        { "shift-backspace", in::Backspace {} },
        { "delete", in::Delete {} },
        { "shift-delete", in::Delete {} },
        { "ctrl-backspace", in::DeleteToPreviousWordStart {} },
        { "ctrl-delete", in::DeleteToNextWordEnd {} },
        { "enter", in::Enter { false, false } },
        { "shift-enter", in::Enter { false, true } },
        { secondary_enter, in::Enter { true, false } },
        { "escape", in::Escape {} },
        { "up", in::MoveUp {} },
        { "down", in::MoveDown {} },
        { "left", in::MoveLeft {} },
        { "right", in::MoveRight {} },
        { "pageup", in::MovePageUp {} },
        { "pagedown", in::MovePageDown {} },
        { "tab", in::IndentInline {} },
        { "shift-tab", in::OutdentInline {} },
        { "ctrl-]", in::Indent {} },
        { "ctrl-[", in::Outdent {} },
        { "shift-left", SelectLeft {} },
        { "shift-right", SelectRight {} },
        { "shift-up", SelectUp {} },
        { "shift-down", SelectDown {} },
        { "shift-alt-up", in::AddCursorAbove {} },
        { "shift-alt-down", in::AddCursorBelow {} },
        { "home", in::MoveHome {} },
        { "end", in::MoveEnd {} },
        { "ctrl-home", in::MoveToStart {} },
        { "ctrl-end", in::MoveToEnd {} },
        { "ctrl-shift-home", in::SelectToStart {} },
        { "ctrl-shift-end", in::SelectToEnd {} },
        { "shift-home", in::SelectToStartOfLine {} },
        { "shift-end", in::SelectToEndOfLine {} },
        { "alt-shift-left", in::SelectToPreviousWordStart {} },
        { "ctrl-shift-left", in::SelectToPreviousWordStart {} },
        { "alt-shift-right", in::SelectToNextWordEnd {} },
        { "ctrl-shift-right", in::SelectToNextWordEnd {} },
        { "ctrl-a", in::SelectAll {} },
        { "ctrl-c", in::Copy {} },
        { "ctrl-x", in::Cut {} },
        { "ctrl-v", in::Paste {} },
        { "ctrl-left", in::MoveToPreviousWord {} },
        { "ctrl-right", in::MoveToNextWord {} },
        { "ctrl-z", in::Undo {} },
        { "ctrl-y", in::Redo {} },
        { "ctrl-.", in::ToggleCodeActions {} },
        { "ctrl-f", in::Search {} },
        { "ctrl-h", in::Replace {} },
    };
    KeyBindingGroup input_group { "Input", {} };
    // The action is moved out of each pair, so the table is spent after this loop.
    for (auto& [keys, action] : input)
        input_group.bindings.push_back(b(keys, std::move(action), "Input"));
    groups.push_back(std::move(input_group));

    groups.push_back({ "Tree",
        { b("up", SelectUp {}, "Tree"), b("down", SelectDown {}, "Tree"), b("left", SelectLeft {}, "Tree"),
            b("right", SelectRight {}, "Tree") } });
    groups.push_back({ "GridLayout",
        { b("left", GridMoveLeft {}, "GridLayout"), b("right", GridMoveRight {}, "GridLayout"),
            b("up", GridMoveUp {}, "GridLayout"), b("down", GridMoveDown {}, "GridLayout"),
            b("shift-left", GridShrinkWidth {}, "GridLayout"), b("shift-right", GridGrowWidth {}, "GridLayout"),
            b("shift-up", GridShrinkHeight {}, "GridLayout"), b("shift-down", GridGrowHeight {}, "GridLayout"),
            b("tab", GridSelectNextItem {}, "GridLayout"), b("shift-tab", GridSelectPreviousItem {}, "GridLayout"),
            b("escape", Cancel {}, "GridLayout") } });
    groups.push_back(
        { "TextView", { b("ctrl-c", in::Copy {}, "TextView"), b("ctrl-a", in::SelectAll {}, "TextView") } });
    groups.push_back(
        { "Root", { b("tab", Tab {}, "Root"), b("shift-tab", TabPrev {}, "Root"), b("ctrl-c", in::Copy {}, "Root") } });
    return groups;
}

void init(gui::App& app)
{
    // 1. The base theme (the component theme has usually installed it already).
    if (!app.has<theme::Theme>())
        app.set(theme::Theme {});
    app.get_mut<theme::Theme>();
    // 2. Shared widget state.
    GlobalState::init(app);
    // 3. The reduced-motion watcher, once per process.
    auto& motion = app.get_or_default<reduce_motion::ReducedMotionState>();
    // The flag lives in an App global and is raised before the spawn, so a repeated init starts no
    // second watcher. It stays raised when watch gives up early, which means that no later init
    // retries.
    if (!motion.watcher_started) {
        motion.watcher_started = true;
        app.spawn([](gui::AsyncApp& async) { return reduce_motion::watch(async); }).detach();
    }
    // 4. Right to left, decided once from the system locale.
    if (!app.has<RtlLayout>())
        app.set(RtlLayout { locale_is_rtl(system_locale(&read_env)) });

    auto groups = key_binding_groups(gui::platform_secondary_modifier);
    // 5. Group 1, then 6. a fresh focus-trap registry, then 7. groups 2 to 11.
    bind_key_group(app, std::move(groups[0].bindings));
    // Has no has() check, unlike the theme and the text direction, so running init again replaces
    // the registry along with whatever it held.
    app.set(focus_trap::FocusTrapManager {});
    // Indices 1 to 10 are Popover to GridLayout, the groups counted from 2 to 11 in the step
    // comments; the Input group is at index 8.
    for (std::size_t i = 1; i <= 10; ++i)
        bind_key_group(app, std::move(groups[i].bindings));
    // The input's actions by name, for key-binding files (their keys are group 12's).
    input::register_actions(app);
    // 8. The rich text view's inline layout cache purge.
    inline_layout::start_purge(app);
    // 9. Groups 12 and 13.
    bind_key_group(app, std::move(groups[11].bindings));
    // Root comes last; with TextView before it, at index 11, this completes the thirteen groups.
    bind_key_group(app, std::move(groups[12].bindings));
}

} // namespace ui_base
