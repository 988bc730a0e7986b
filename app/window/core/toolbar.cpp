/*
 * Feeds the toolbar row and its customiser from the window's state, and carries their clicks and
 * keys back into it. A command snapshot becomes a context name, which picks the layout and, with
 * the snapshot, decides which buttons are enabled. Each rendering of the row stores a record of
 * its inputs in the window's toolbar state; the change check and the Alt listener compare with
 * that record to tell whether a redraw is due. The customiser works on its own copy of the
 * layouts, which must be set up by opening it before keys, drawing or saving have any effect.
 * Changes reach the profile first and are applied to the window only once that write has
 * succeeded.
 */
#include "app/window/core/toolbar.hpp"

#include "app/commands/actions.hpp"
#include "app/commands/availability.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/keystrokes.hpp"
#include "app/commands/palette.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_parts.hpp"
#include "gui/window.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using chrome::ToolbarFacts;
using commands::TabKind;

// Reduces the snapshot to what chooses a toolbar context. Facts that a tab kind does not set keep
// their defaults, so place is filled in for folders alone. A folder tab inside an archive gives
// Tab::Folder with Place::Archive; a location that is neither archive nor provider counts as
// Local.
ToolbarFacts toolbar_facts(const commands::CommandStateSnapshot& s)
{
    ToolbarFacts facts;
    facts.panels_hidden = !s.panels_shown;
    switch (s.active_tab) {
    case TabKind::None:
        facts.tab = ToolbarFacts::Tab::None;
        break;
    case TabKind::Folder:
        facts.tab = ToolbarFacts::Tab::Folder;
        facts.place = s.location == commands::LocationKind::Archive ? ToolbarFacts::Place::Archive
            : s.location == commands::LocationKind::Provider        ? ToolbarFacts::Place::Provider
                                                                    : ToolbarFacts::Place::Local;
        break;
    case TabKind::Editor:
    case TabKind::TextDocument:
        facts.tab = ToolbarFacts::Tab::Editor;
        facts.read_only = s.editor_read_only;
        break;
    // A hex view is read-only whatever the snapshot says about the editor, unlike the editor tabs
    // above, which copy that flag.
    case TabKind::HexView:
        facts.tab = ToolbarFacts::Tab::Hex;
        facts.read_only = true;
        break;
    case TabKind::MediaViewer:
        facts.tab = ToolbarFacts::Tab::Media;
        break;
    case TabKind::Processes:
        facts.tab = ToolbarFacts::Tab::Listing;
        facts.listing = ToolbarFacts::Listing::Processes;
        break;
    case TabKind::TemporaryPanel:
        facts.tab = ToolbarFacts::Tab::Listing;
        facts.listing = ToolbarFacts::Listing::Temporary;
        break;
    case TabKind::ExtensionListing:
        facts.tab = ToolbarFacts::Tab::Listing;
        facts.listing = ToolbarFacts::Listing::FileLike;
        break;
    case TabKind::SourceControl:
        facts.tab = ToolbarFacts::Tab::SourceControl;
        break;
    default:
        facts.tab = ToolbarFacts::Tab::Other;
        break;
    }
    return facts;
}

// Exact, case-sensitive comparison; used for context names as well as for action ids.
bool in(std::string_view context, std::initializer_list<std::string_view> words)
{
    for (std::string_view word : words)
        if (context == word)
            return true;
    return false;
}

// The enabled rule of an id in a context, the overlay rule left to the view.
bool toolbar_enabled(Ostrel& ostrel, std::string_view id, std::string_view context, const commands::CommandStateSnapshot& s)
{
    // The order of these rules matters: an id named here is settled before the command table is
    // asked, so its rule replaces the general one.
    if (id == "editor-find")
        return in(context, { "Editor", "Viewer" });
    if (id == "undo" || id == "redo")
        return context == "Editor" && s.accepts_edits;
    if (id == "code-actions")
        return false; // no editor offers code actions yet
    if (id == "terminal-clear")
        return false; // the window has no terminals yet
    if (id == "terminal-new")
        return true;
    if (id == "as-media")
        return in(context, { "Viewer", "Bytes", "Images", "Video" }) && s.active_tab_has_location && s.media_playable;
    if (in(id, { "presentation", "as-auto", "as-text", "as-hex", "as-dump" }))
        return in(context, { "Viewer", "Bytes", "Images", "Video" });
    if (in(id, { "zoom-in", "zoom-out", "zoom-fit", "zoom-actual" }))
        return context == "Images";
    // The repository rule is a hook in room_parts(). While no hook is set these buttons are
    // disabled, and the test before the call also keeps an empty function from being invoked.
    if (in(id, { "git-stage-all", "git-refresh", "git-history", "git-repository", "git-commit" }))
        return room_parts().repository_action_available && room_parts().repository_action_available(ostrel, id);
    if (id == "save")
        return context == "Editor" && s.editor_active && !s.editor_read_only && s.active_tab_savable;
    // Ids from the command table use their row's own rule; the remaining ones are looked up by
    // name.
    if (const commands::CommandSpec* row = commands::find_command(id))
        return commands::builtin_command_enabled(*row, s);
    return commands::command_enabled(id, s, {});
}

// "Ctrl+Shift+P", the keystrokes of a chord joined with a space.
std::string binding_text(const std::vector<gui::Keystroke>& keystrokes)
{
    // Each separator is added before an item and only when something precedes it, so none is left
    // at either end. Two keystrokes with the caps Ctrl, K and Ctrl, S give "Ctrl+K Ctrl+S", and an
    // empty list gives an empty string.
    std::string out;
    for (const gui::Keystroke& keystroke : keystrokes) {
        if (!out.empty())
            out += ' ';
        std::string one;
        for (const std::string& cap : commands::key_cap_labels(keystroke, commands::KeyCapStyle::WordsSuper)) {
            if (!one.empty())
                one += '+';
            one += cap;
        }
        out += one;
    }
    return out;
}

// The toolbar ids that stand for an editor's own actions.
const std::string* editor_action_id(const gui::Action& action)
{
    // The strings are static because the function hands out pointers to them, which must stay
    // valid after it returns. A null result means that the action has no toolbar id of this kind.
    static const std::string undo = "undo", redo = "redo", find = "editor-find", code_actions = "code-actions";
    if (action.get_if<ui_base::input::Undo>())
        return &undo;
    if (action.get_if<ui_base::input::Redo>())
        return &redo;
    if (action.get_if<ui_base::input::Search>())
        return &find;
    if (action.get_if<ui_base::input::ToggleCodeActions>())
        return &code_actions;
    return nullptr;
}

// The customiser is itself a modal, so it counts as an overlay too, and the toolbar's buttons do
// nothing while it is open.
bool has_overlay(Ostrel& ostrel) { return ostrel.url_prompt_open || ostrel.modal.surface.state.has_value(); }

// The customiser's choices as the filter leaves them, in the order they are listed.
std::vector<chrome::ToolbarChoice> listed_choices(const Ostrel& ostrel, const commands::CommandStateSnapshot& snapshot)
{
    // Both the key handler and the drawn body build their list here, so a choice index means the
    // same row to both as long as the filter text and the snapshot are the same. A change to the
    // order or the filter has to stay in this one place.
    std::vector<chrome::ToolbarChoice> choices;
    for (const commands::CommandSpec& row : commands::command_table())
        choices.push_back({ std::string(row.id), std::string(commands::contextual_title(row, snapshot)) });
    for (const chrome::ToolbarOnlyAction& action : chrome::toolbar_only_actions())
        if (action.id != "@panel")
            choices.push_back({ std::string(action.id), std::string(action.title) });
    return chrome::filter_toolbar_choices(std::move(choices), ostrel.modal.surface.input_text);
}

// Which part of the customiser has the keys now: the list whose focus handle is focused,
// else the filter field.
chrome::CustomiserCursor::Area customiser_area(const Ostrel& ostrel, const gui::Window& window)
{
    // The area is read from the real focus and not from the stored cursor, so a focus change made
    // elsewhere, such as by a click, is picked up. The handles are empty until the customiser is
    // first opened.
    const ToolbarWindow& t = ostrel.toolbar;
    if (t.strip_focus && window.input().is_focused(*t.strip_focus))
        return chrome::CustomiserCursor::Area::Strip;
    if (t.choices_focus && window.input().is_focused(*t.choices_focus))
        return chrome::CustomiserCursor::Area::Choices;
    return chrome::CustomiserCursor::Area::Filter;
}

// Translates a keystroke into a customiser key; nullopt means that the customiser has no use for
// it and the caller should leave it to others.
std::optional<chrome::CustomiserKey> customiser_key_of(const gui::Keystroke& keystroke)
{
    using K = chrome::CustomiserKey;
    const gui::Modifiers& m = keystroke.modifiers;
    // Only a plain Tab moves on. Shift+Tab falls through to the modifier test below and is left
    // alone.
    if (keystroke.key == "tab" && !m.any())
        return K::Next;
    if (m.alt || m.shift || m.platform || m.function)
        return std::nullopt;
    // Control is handled before the table, so Ctrl+Left moves a chip while plain Left moves the
    // cursor, and Ctrl+Enter is not mistaken for Enter.
    if (m.control) {
        if (keystroke.key == "left")
            return K::MoveLeft;
        if (keystroke.key == "right")
            return K::MoveRight;
        return std::nullopt;
    }
    // Enter and Space share one meaning, as do Delete and Backspace. What they do depends on the
    // area, and chrome::customiser_key can still refuse them, for instance so that Space reaches
    // the filter as text.
    static const std::pair<std::string_view, K> names[] = {
        { "up", K::Up },         { "down", K::Down },         { "left", K::Left },      { "right", K::Right },
        { "home", K::Home },     { "end", K::End },           { "pageup", K::PageUp },  { "pagedown", K::PageDown },
        { "enter", K::Activate }, { "space", K::Activate },   { "delete", K::Remove },  { "backspace", K::Remove },
    };
    for (const auto& [name, key] : names)
        if (keystroke.key == name)
            return key;
    return std::nullopt;
}

} // namespace

// Takes a fresh snapshot and goes through the same two steps as the row, so the customiser starts
// on the context that the row would use at this moment.
std::string window_toolbar_context(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    return chrome::toolbar_context(toolbar_facts(command_snapshot(ostrel, window, cx)));
}

// Replaces the whole toolbar member, display and layouts together, and leaves the other settings
// as the profile has them. Callers must therefore pass both parts, and apply the settings to the
// window themselves after a success.
base::Result<void> write_toolbar_settings(settings::ProfileSettings& profile, const settings::toolbar::Settings& toolbar)
{
    return settings::mutate_profile_settings(profile, settings::unix_now(),
                                             [&](settings::Settings& s) { s.toolbar = toolbar; });
}

namespace {

// Collects what the row's look depends on. The settings revision stands for the layouts and
// display mode, the keymap version and context stack for the binding texts. A new input to the row
// needs a field here as well, or its change would neither cause a redraw nor drop the packed
// layout.
ToolbarShown toolbar_shown(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ToolbarShown shown;
    shown.snapshot = command_snapshot(ostrel, window, cx);
    shown.settings_revision = ostrel.settings.applied_revision;
    shown.keymap_version = cx.app().keymap().version();
    shown.context_stack = window.input().context_stack();
    shown.content_width = ostrel.content.width;
    shown.font_size = ostrel.panes.layout.font_size;
    shown.presentation = static_cast<std::size_t>(ostrel.panes.layout.presentations[ostrel.panes.layout.active_pane]);
    shown.overlay_open = has_overlay(ostrel);
    shown.alt_held = window.input().modifiers().alt;
    return shown;
}

} // namespace

// Before the first rendering there is no record, which counts as changed. Nothing is stored here,
// so the answer stays true until render_toolbar_row has run.
bool toolbar_changed(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    return !ostrel.toolbar.shown || *ostrel.toolbar.shown != toolbar_shown(ostrel, window, cx);
}

void redraw_toolbar_on_alt(gui::Div& root, gui::Context<Ostrel>& cx)
{
    // Nothing else draws the window when only a modifier changed: the badges would wait for
    // the next key, and stay after Alt was let go.
    std::move(root).on_modifiers_changed(
        [weak = cx.weak_entity()](const gui::ModifiersChangedEvent& event, gui::DispatchContext& dc) {
            // The listener holds the view weakly, so it neither keeps it alive nor touches it once
            // it is gone.
            auto strong = weak.upgrade();
            if (!strong || !dc.app())
                return;
            strong->update(*dc.app(), [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // The comparison is with Alt as last drawn, so pressing Ctrl or Shift alone causes
                // no redraw. If the row was never drawn there is nothing to correct, since its
                // first rendering reads the modifiers itself.
                if (!self.toolbar.shown || self.toolbar.shown->alt_held == event.modifiers.alt)
                    return;
                self.toolbar.check_pending = true;
                // With a toolbar view of its own, only that view is notified; otherwise the notice
                // goes to the window's main view.
                if (self.toolbar_view)
                    c.notify(self.toolbar_view->id());
                else
                    c.notify();
            });
        },
        gui::DispatchPhase::Capture);
}

gui::AnyElement render_toolbar_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const settings::toolbar::Settings& toolbar = ostrel.settings.settings.toolbar;
    ToolbarShown now = toolbar_shown(ostrel, window, cx);
    // The packed layout is kept between frames and dropped as soon as an input differs. The
    // comparison has to come before the new record replaces the old one on the next line.
    if (!ostrel.toolbar.shown || *ostrel.toolbar.shown != now)
        ostrel.toolbar.packed.reset();
    ostrel.toolbar.shown = std::move(now);
    // Refers to the stored record because `now` has been moved from. Context, titles and enabled
    // states below all come from this one snapshot and so agree with each other.
    const commands::CommandStateSnapshot& snapshot = ostrel.toolbar.shown->snapshot;
    std::string context = chrome::toolbar_context(toolbar_facts(snapshot));

    // The two callbacks tell the cache which toolbar id an action stands for: the id carried by a
    // RunCommand, or the fixed ids of the editor's own actions.
    const auto& bindings = ostrel.toolbar.bindings.get(cx.app().keymap(), window.input().context_stack(),
                                                       [](const gui::Action& action) -> const std::string* {
                                                           const auto* run = action.get_if<commands::RunCommand>();
                                                           return run ? &run->id : nullptr;
                                                       },
                                                       editor_action_id);
    chrome::ToolbarActionSource source;
    // An id without a title yields nullopt, so an unknown name in a layout gives no action
    // information. The closures capture locals by reference and must not be kept beyond this
    // function.
    source.action = [&](std::string_view id) -> std::optional<chrome::ToolbarActionInfo> {
        auto title = commands::command_title(id, snapshot);
        if (!title)
            return std::nullopt;
        chrome::ToolbarActionInfo info;
        info.title = std::move(*title);
        if (auto found = bindings.find(std::string(id)); found != bindings.end())
            info.binding = binding_text(found->second);
        info.enabled = id != "@panel" && toolbar_enabled(ostrel, id, context, snapshot);
        return info;
    };
    source.command_enabled = [&](std::string_view id) { return toolbar_enabled(ostrel, id, context, snapshot); };

    chrome::ToolbarViewInput input;
    input.display = toolbar.display;
    input.layouts = &toolbar.layouts;
    input.context = context;
    input.content_width = ostrel.content.width;
    // The row stands under the title bar in every window, never beside its controls.
    input.client_decorations = false;
    input.overlay_open = has_overlay(ostrel);
    input.alt_held = window.input().modifiers().alt;
    input.presentation = static_cast<std::size_t>(ostrel.panes.layout.presentations[ostrel.panes.layout.active_pane]);
    if (!ostrel.toolbar.packed)
        ostrel.toolbar.packed = chrome::packed_toolbar(input, source);
    // Points into the window's state, so the packed layout must not be reset before the rendering
    // call at the end returns.
    input.packed = &*ostrel.toolbar.packed;

    auto weak = cx.weak_entity();
    chrome::ToolbarHandlers handlers;
    handlers.run = [weak](const std::string& id, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // The overlay is tested again at the click, because it may have opened after the
                // row was drawn.
                if (has_overlay(self))
                    return;
                // Terminals come with their subsystem: a new one goes where the bottom bar's do.
                if (id == "terminal-new") {
                    if (auto open = room_parts().open_new_terminal_menu)
                        open(self, w, c);
                    return;
                }
                // The Source Control tab's own actions check their tab themselves.
                if (id.starts_with("git-") && run_toolbar_action(self, id, w, c))
                    return;
                // The toolbar-only actions run through the handlers their views registered
                // (the viewers'); the others act on views this window does not show yet and
                // are drawn disabled there.
                if (!commands::find_command(id) && commands::find_toolbar_command(id)) {
                    (void)run_toolbar_action(self, id, w, c);
                    return;
                }
                run_command(self, id, w, c);
            });
    };
    handlers.set_presentation = [weak](std::size_t presentation, gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                if (has_overlay(self))
                    return;
                // The pane that is active at the click is changed, not the one that was active
                // when the row was drawn.
                self.set_pane_presentation(self.panes.layout.active_pane, static_cast<state::Presentation>(presentation), c);
            });
    };
    handlers.set_display = [weak](settings::toolbar::Display display, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // Starts from a copy of the current settings so that the layouts are written back
                // unchanged and only the display mode differs.
                settings::toolbar::Settings next = self.settings.settings.toolbar;
                next.display = display;
                // The lambda limits the mutable borrow of the workspace to the write, so it has
                // ended before the settings are applied or an error is shown.
                auto written = [&] {
                    auto workspace = self.workspace.borrow_mut();
                    return write_toolbar_settings(workspace->settings(), next);
                }();
                if (!written)
                    self.show_error("Error", written.error());
                else
                    self.apply_settings(w);
                c.notify();
            });
    };
    return chrome::render_context_toolbar(input, source, handlers, window, cx.app());
}

// Both conditions are needed: the modal state tells which dialog is showing, and callers
// dereference the editor once this returns true.
bool customiser_open(const Ostrel& ostrel)
{
    return ostrel.modal.surface.state && std::holds_alternative<dialogs::CustomizeToolbarModal>(*ostrel.modal.surface.state)
        && ostrel.toolbar.editor;
}

void open_toolbar_customiser(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const settings::toolbar::Settings& toolbar = ostrel.settings.settings.toolbar;
    // The editor gets a copy of the layouts, so the row keeps its look until the changes are
    // saved.
    chrome::ToolbarEditor editor;
    editor.layouts = toolbar.layouts;
    editor.context = window_toolbar_context(ostrel, window, cx);
    editor.display = toolbar.display;
    // The editor is set before the modal opens, since customiser_open needs both and the dialog
    // would otherwise have no body to draw. The cursor starts afresh each time, while the focus
    // handles are created once and reused.
    ostrel.toolbar.editor = std::move(editor);
    ostrel.toolbar.cursor = {};
    if (!ostrel.toolbar.strip_focus)
        ostrel.toolbar.strip_focus = cx.app().focus_handle();
    if (!ostrel.toolbar.choices_focus)
        ostrel.toolbar.choices_focus = cx.app().focus_handle();
    open_modal_with_input(ostrel, dialogs::CustomizeToolbarModal {}, window, cx);
}

// Returns true only when the key was used; on false nothing is redrawn and the key remains for
// others, such as typing in the filter.
bool customiser_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!customiser_open(ostrel))
        return false;
    auto key = customiser_key_of(keystroke);
    if (!key)
        return false;
    ToolbarWindow& t = ostrel.toolbar;
    // The area found here is kept for comparison because chrome::customiser_key may change the
    // cursor's area along with the editor.
    const auto before = customiser_area(ostrel, window);
    t.cursor.area = before;
    std::vector<chrome::ToolbarChoice> listed = listed_choices(ostrel, command_snapshot(ostrel, window, cx));
    if (!chrome::customiser_key(*t.editor, t.cursor, *key, listed))
        return false;
    using Area = chrome::CustomiserCursor::Area;
    // Focus has to follow the cursor, because the next key reads its area back from the focus and
    // would undo the move. Down in the filter, for example, turns Filter into Choices and focuses
    // the choices. Moves within one area leave the focus alone.
    if (t.cursor.area != before) {
        if (t.cursor.area == Area::Strip && t.strip_focus)
            window.focus(*t.strip_focus);
        else if (t.cursor.area == Area::Choices && t.choices_focus)
            window.focus(*t.choices_focus);
        else if (ostrel.modal.input)
            window.focus(ostrel.modal.input->read(cx.app()).focus_handle());
    }
    // Scrolls even when the area stayed the same, so that the selected item remains in view as the
    // cursor moves along a long list.
    if (t.cursor.area == Area::Strip)
        t.strip_scroll.scroll_to_item(t.cursor.chip);
    else if (t.cursor.area == Area::Choices)
        t.choices_scroll.scroll_to_item(t.cursor.choice);
    cx.notify();
    return true;
}

void save_toolbar_customiser(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!customiser_open(ostrel))
        return;
    // The members are given by position: display first, then the layouts of every context, not
    // just the one being edited.
    settings::toolbar::Settings next { ostrel.toolbar.editor->display, ostrel.toolbar.editor->layouts };
    auto written = [&] {
        auto workspace = ostrel.workspace.borrow_mut();
        return write_toolbar_settings(workspace->settings(), next);
    }();
    if (!written) {
        // The settings and the open customiser stay as they were.
        ostrel.show_error("Error", written.error());
        cx.notify();
        return;
    }
    // The editor is cleared only now, after its contents were written and applied; from here on
    // customiser_open is false and late clicks are ignored.
    ostrel.apply_settings(window);
    ostrel.modal.surface.close();
    ostrel.toolbar.editor.reset();
    // The dialog's focused field goes away with it, so the keys are handed back to the active pane
    // if that has a focus handle.
    if (auto& focus = ostrel.commands.pane_focus[ostrel.panes.layout.active_pane])
        window.focus(*focus);
    cx.notify();
}

std::function<std::vector<gui::AnyElement>(gui::AnyElement filter)> toolbar_customiser_body(Ostrel& ostrel, gui::Window& window,
                                                                                            gui::Context<Ostrel>& cx)
{
    // The result is an empty function when the customiser is not open, so the caller must test it
    // before calling.
    if (!customiser_open(ostrel))
        return {};
    commands::CommandStateSnapshot snapshot = command_snapshot(ostrel, window, cx);
    std::vector<chrome::ToolbarChoice> choices = listed_choices(ostrel, snapshot);
    auto weak = cx.weak_entity();
    chrome::ToolbarCustomiserHandlers handlers;
    handlers.edit = [weak](const std::function<void(chrome::ToolbarEditor&)>& change, gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // A click that arrives after the modal changed does nothing.
                if (!customiser_open(self))
                    return;
                change(*self.toolbar.editor);
                c.notify();
            });
    };
    ui_components::MnemonicRegistry* mnemonics = &ostrel.commands.mnemonics;
    // A plain pointer into the window's state. Together with the captured window and context
    // references it ties the returned function to the current rendering: it must run before the
    // editor is reset and before those references end.
    const chrome::ToolbarEditor* editor = &*ostrel.toolbar.editor;
    chrome::ToolbarCustomiserKeys keys;
    keys.strip = ostrel.toolbar.strip_focus;
    keys.choices = ostrel.toolbar.choices_focus;
    keys.strip_scroll = ostrel.toolbar.strip_scroll;
    keys.choices_scroll = ostrel.toolbar.choices_scroll;
    // The cursor is copied, and its area is then taken from the focus, so the drawn highlight
    // matches the list that will receive the next key.
    keys.cursor = ostrel.toolbar.cursor;
    keys.cursor.area = customiser_area(ostrel, window);
    // The snapshot is captured by value, so the title lookup below refers to the function's own
    // copy and not to a local that has ended.
    return [=, &window, &cx, choices = std::move(choices)](gui::AnyElement filter) {
        auto titles = [&snapshot](std::string_view id) -> std::optional<std::string> {
            // Toolbar-only actions are looked up first, markers included: a chip on the strip
            // needs a title even when it is not among the choices.
            if (auto marker = chrome::find_toolbar_only_action(id))
                return std::string(marker->title);
            return commands::command_title(id, snapshot);
        };
        return chrome::render_toolbar_customiser(*editor, choices, titles, std::move(filter), mnemonics, handlers, keys,
                                                 window, cx.app());
    };
}

// Registers how the command is carried out; the host supplies the view, window and context that
// opening the customiser needs.
void fill_toolbar_entry_points(commands::EntryPoints& entries)
{
    entries.set("customize-toolbar", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_toolbar_customiser(host.ostrel, host.window, host.cx);
    });
}

} // namespace app::window
