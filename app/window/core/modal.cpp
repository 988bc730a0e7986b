// The window's modal surface: the window owns one `dialogs::ModalSurface`, draws it above
// the panels, routes the keys to it while it is open, and carries out what it leaves to
// the window. The command palette (F1) lives here: its rows come from the command layer
// and Enter runs the chosen command through the dispatcher. The panel menus, Jump To and
// Find Files are menu_window.cpp's; prompts, confirmations and the conflict question are
// prompt_window.cpp's.
#include "app/window/core/modal.hpp"
#include "app/window/core/notification_content.hpp"

#include <algorithm>
#include <utility>

#include "app/commands/palette.hpp"
#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_keys.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/command_facts.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/toolbar.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using TextInput = ui_base::input::state::TextInputState;

// The palette's entries for the surface's text. While the palette is open its keys do not
// reach the panes, so the window's state changes only through what the key says here.
const std::vector<commands::PaletteEntry>& palette_rows(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    commands::PaletteCache::Key key;
    key.settings_revision = ostrel.settings.applied_revision;
    // Three values share one number: the active pane sits at the bottom, the second pane's
    // revision one bit up and the first pane's from bit 33. Revisions 3 and 5 with pane 1 active
    // give (3 << 33) ^ 10 ^ 1, so 25769803787; switching to pane 0 alone gives 25769803786.
    key.state_revision = (ostrel.panes.panes[0].revision << 33) ^ (ostrel.panes.panes[1].revision << 1)
        ^ ostrel.panes.layout.active_pane;
    key.query = ostrel.modal.surface.input_text;
    const RoomParts& parts = room_parts();
    key.extensions_revision = parts.extensions_revision ? parts.extensions_revision(ostrel) : 0;
    // The lambda lets the rooms fill the sources, then builds the entries for the text in the key.
    // The result is handed on by reference, so a caller that goes on to change the window copies
    // out what it needs first, as run_palette_entry does.
    return ostrel.modal.palette.get(key, [&] {
        commands::PaletteSources sources;
        if (parts.palette_sources)
            parts.palette_sources(ostrel, cx.app(), sources);
        return commands::palette_entries(ostrel.modal.surface.input_text, command_snapshot(ostrel, window, cx), sources);
    });
}

// Joins each entry with its shortcuts, found in caps by command id; a command without one gets an
// empty list of keys. The order stays that of the entries, because the chosen row's index is used
// on the same entries when the command runs.
std::vector<dialogs::PaletteRow> rows_for_view(const std::vector<commands::PaletteEntry>& entries,
                                               const std::map<std::string, std::vector<std::vector<std::string>>>& caps)
{
    std::vector<dialogs::PaletteRow> rows;
    rows.reserve(entries.size());
    for (const auto& e : entries) {
        auto keys = caps.find(e.id);
        rows.push_back({ e.id, e.title, e.source, keys == caps.end() ? std::vector<std::vector<std::string>> {} : keys->second });
    }
    return rows;
}

// Enter or a click on a row: the palette closes, the keys go back to the pane, and the
// chosen command runs (it may move the focus on).
void run_palette_entry(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The id is copied out before anything runs: the command may change the panes or the settings,
    // and with them the entries that the reference in the block below points at.
    std::optional<std::string> id;
    bool from_extension = false;
    {
        const auto& entries = palette_rows(ostrel, window, cx);
        // The surface answers with the chosen index or with nothing. With nothing, id stays empty
        // and no command runs, but the focus still goes back to the pane.
        if (auto chosen = ostrel.modal.surface.accept_palette(entries.size())) {
            id = entries[*chosen].id;
            from_extension = entries[*chosen].source == "Extension";
        }
    }
    focus_active_pane(ostrel, window);
    // Extension entries are told apart by their source alone and never reach run_command, even
    // when no room is there to run them.
    if (id && from_extension) {
        if (auto run = room_parts().run_extension_command)
            run(ostrel, *id);
    } else if (id)
        run_command(ostrel, *id, window, cx);
    if (from_extension)
        window.request_animation_frame();
    cx.notify();
}

// The dialog kinds' keys, the core's among the rooms', by place.
const std::vector<RoomKeyPart>& modal_key_parts()
{
    // Built at the first call and then kept, so the rooms' parts must be in place before the first
    // key reaches an open surface; a part added later is not seen.
    static const std::vector<RoomKeyPart> keys = [] {
        std::vector<RoomKeyPart> all = room_parts().modal_keys;
        all.push_back({ 20, customiser_key_down, false });
        all.push_back({ 80, find_files_field_key, false });
        // A lower place is asked first: a room's part at 50 comes between the customiser at 20 and
        // Find Files' field at 80. The core's parts are appended after the rooms' and the sort is
        // stable, so at an equal place the room's goes first.
        std::stable_sort(
            all.begin(), all.end(), [](const RoomKeyPart& a, const RoomKeyPart& b) { return a.place < b.place; });
        return all;
    }();
    return keys;
}

// The surface's actions the core and the rooms answer, by place.
const std::vector<RoomParts::ModalAction>& modal_action_parts()
{
    static const std::vector<RoomParts::ModalAction> actions = [] {
        std::vector<RoomParts::ModalAction> all = room_parts().modal_actions;
        all.push_back({ 20, menu_surface_action });
        all.push_back({ 40, appearance_surface_action });
        std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.place < b.place; });
        return all;
    }();
    return actions;
}

// Enter or the default button of a prompt, a confirmation or the conflict question; false
// for the other kinds.
bool accept_prompt_kinds(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& state = ostrel.modal.surface.state;
    if (!state)
        return false;
    const RoomParts& parts = room_parts();
    switch (dialogs::kind_of(*state)) {
    // A prompt counts as taken even when no room answers it, so Enter does not go on to the later
    // handlers of modal_key_down.
    case dialogs::ModalKind::TextPrompt:
        if (parts.accept_prompt)
            parts.accept_prompt(ostrel, window, cx);
        return true;
    case dialogs::ModalKind::Conflict:
        if (parts.answer_conflict)
            parts.answer_conflict(ostrel, ostrel.modal.surface.selection, window, cx);
        return true;
    // More than one room can answer a pick, so they are asked in turn until one takes it. If none
    // does, false lets the caller try its remaining handlers.
    case dialogs::ModalKind::OptionPick:
        for (auto accept : parts.accept_option_pick)
            if (accept(ostrel, window, cx))
                return true;
        return false;
    case dialogs::ModalKind::ExternalChange:
        if (parts.answer_external_change)
            parts.answer_external_change(ostrel, ostrel.modal.surface.selection, window, cx);
        return true;
    // False both when no room unlocks archives and when the room declines, so a declined Accept
    // goes on to the caller's next steps, unlike that of a text prompt.
    case dialogs::ModalKind::UnlockArchive:
        return parts.accept_unlock && parts.accept_unlock(ostrel, window, cx);
    default:
        return false;
    }
}

} // namespace

void focus_active_pane(Ostrel& ostrel, gui::Window& window)
{
    auto& focus = ostrel.panes.layout.panels_visible ? ostrel.commands.pane_focus[ostrel.panes.layout.active_pane]
                                                     : ostrel.commands.root_focus;
    // A handle that has not been made yet leaves the focus where it is.
    if (focus)
        window.focus(*focus);
}

// Three steps in order: make the field and its subscription if there are none, put the text in the
// surface and the field, then focus the field. It is shared by the kinds that open through here,
// so the second step is what replaces the last dialog's text.
void open_modal_input(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx, std::string text)
{
    ModalWindow& modal = ostrel.modal;
    if (!modal.input) {
        modal.input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
        modal.subscription = cx.template subscribe<ui_base::input::state::InputEvent>(
            *modal.input, [](Ostrel& self, const gui::Entity<TextInput>& input,
                             const ui_base::input::state::InputEvent& event, gui::Context<Ostrel>& c) {
                if (event.kind != ui_base::input::state::InputEvent::Kind::Change)
                    return;
                self.modal.surface.input_text = input.read(c.app()).value();
                // Another text can give another list, where the old index would point at an
                // unrelated row, so the selection starts at the top again.
                self.modal.surface.selection = 0;
                menu_input_changed(self, c);
                appearance_highlight_changed(self, c);
                for (auto changed : room_parts().modal_text_changed)
                    changed(self, c);
                c.notify();
            });
    }
    set_modal_input(ostrel, window, cx, std::move(text));
    window.focus(modal.input->read(cx.app()).focus_handle());
}

void set_modal_input(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx, std::string text)
{
    ModalWindow& modal = ostrel.modal;
    // The surface's copy is what the palette and the option filter read, so it is written even
    // while no field exists. The two copies must agree; render_modal_layer compares them after an
    // action.
    modal.surface.input_text = text;
    if (modal.input)
        modal.input->update(cx.app(), [&](TextInput& s, auto& c) { s.set_value(text, window, c); });
}

void open_command_palette(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ModalWindow& modal = ostrel.modal;
    // The palette offers what the part that had the keys allows.
    note_pane_focus(ostrel, window, false);
    modal.surface.open(dialogs::CommandPaletteModal {});
    // What the window looked like before this opening never answers for it.
    modal.palette = {};
    modal.menus.key_caps = palette_key_caps(cx.app());
    open_modal_input(ostrel, window, cx);
    cx.notify();
}

void open_modal_with_input(Ostrel& ostrel, dialogs::ModalState state, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The state is set first and the field's text after it, so the dialog starts with an empty
    // field whatever text the surface held before.
    ostrel.modal.surface.open(std::move(state));
    open_modal_input(ostrel, window, cx);
    cx.notify();
}

std::optional<gui::AnyElement> render_modal_layer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ModalWindow& modal = ostrel.modal;
    const RoomParts& parts = room_parts();
    // These run before the check for an open surface, so the rooms get their turn on a draw with
    // nothing open too.
    for (auto begins : parts.modal_render_begins)
        begins(ostrel);
    if (!modal.surface.state)
        return std::nullopt;
    dialogs::SurfaceViewData& data = modal.data;
    data.window_width = window.viewport_size().width.value;
    data.window_height = window.viewport_size().height.value;
    auto widths = ostrel.pane_widths();
    data.left_panel_width = widths.left;
    data.right_panel_width = widths.right;
    if (std::holds_alternative<dialogs::CommandPaletteModal>(*modal.surface.state))
        data.palette = rows_for_view(palette_rows(ostrel, window, cx), modal.menus.key_caps);
    data.mnemonics = &ostrel.commands.mnemonics;
    // Quick-input buttons name their pictures by path, one for light and one for dark themes.
    data.icons = parts.icon_pictures ? parts.icon_pictures(ostrel, cx) : nullptr;
    data.dark_appearance = ui_components::theme::Theme::global(cx.app()).is_dark();
    // Only one body can show: the customiser's comes first, and a room is asked only while there
    // is none. The order of modal_bodies therefore decides between two rooms that both offer one.
    data.custom_body = toolbar_customiser_body(ostrel, window, cx);
    for (auto body : parts.modal_bodies)
        if (!data.custom_body)
            data.custom_body = body(ostrel, window, cx);
    data.title_actions
        = parts.title_actions ? parts.title_actions(ostrel, window, cx) : std::function<gui::AnyElement()>();
    if (parts.row_actions)
        parts.row_actions(data, ostrel, window, cx);
    // The data is kept from one draw to the next, so the last dialog's footer is dropped before
    // the rooms are asked; the first one offered is used.
    data.custom_footer = nullptr;
    for (auto footer : parts.modal_footers)
        if (!data.custom_footer)
            data.custom_footer = footer(ostrel, window, cx);
    fill_menu_view_data(ostrel, data);
    fill_archive_inputs(ostrel, data, window, cx.app());
    for (auto fill : parts.modal_view_fills)
        fill(ostrel, data, window, cx.app());
    auto input = modal.input;
    auto weak = cx.weak_entity();
    if (auto second = modal.second_input)
        data.second_input = [second, &window, &cx](std::string_view placeholder) {
            return ui_components::input::Input(*second)
                .id("modal-second-input")
                .placeholder(std::string(placeholder))
                .render(window, cx.app());
        };
    // The closure refers to the window and the context of this draw, so it may be called only
    // while this draw runs. Each draw that comes this far puts a new one in its place.
    data.input = [input, weak, &window, &cx](std::string_view placeholder, bool) {
        if (!input)
            return gui::AnyElement();
        auto field = ui_components::input::Input(*input)
                         .id("modal-input")
                         .placeholder(std::string(placeholder))
                         .render(window, cx.app());
        // A press in a path field shows its suggestions. The field takes its presses for
        // itself, so the press is seen on its way down.
        auto watch = gui::canvas([weak](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
            w.input().on_mouse_event([weak, bounds](const gui::PlatformInput& event, gui::DispatchContext& d) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                // Only a left press inside the field counts, and only in the capture phase; the
                // same press met again in another phase is passed over.
                if (!down || down->button != gui::MouseButton::Left || d.phase() != gui::DispatchPhase::Capture
                    || !bounds.contains(down->position) || !d.app())
                    return;
                if (auto strong = weak.upgrade())
                    strong->update(*d.app(), [](Ostrel& self, gui::Context<Ostrel>& c) {
                        if (auto pressed = room_parts().path_field_pressed)
                            pressed(self);
                        c.notify();
                    });
            });
        });
        // The watching canvas covers the field exactly: it is laid absolutely, with no inset, in a
        // relative box that holds the field.
        return gui::AnyElement(gui::div().relative().w_full().child(std::move(field)).child(
            std::move(watch).absolute().inset(gui::px(0))));
    };
    gui::WindowId window_id = window.id();
    // Actions arrive after the draw, so the owner is held weakly and the window is looked up by
    // its id each time. If either is gone, the action is dropped.
    dialogs::SurfaceActions act = [weak, window_id, &app = cx.app()](dialogs::SurfaceAction action) {
        auto strong = weak.upgrade();
        gui::Window* w = app.window(window_id);
        if (!strong || !w)
            return;
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            // A click becomes the selection first, so that from there it takes the same path as
            // Enter on that row.
            if (const auto* run = std::get_if<dialogs::action::RunCommand>(&action)) {
                self.modal.surface.selection = run->row;
                run_palette_entry(self, *w, c);
                return;
            }
            if (std::holds_alternative<dialogs::action::Accept>(action) && customiser_open(self)) {
                save_toolbar_customiser(self, *w, c);
                return;
            }
            if (std::holds_alternative<dialogs::action::Accept>(action) && accept_prompt_kinds(self, *w, c))
                return;
            const RoomParts& parts = room_parts();
            // Here the action carries the index of the answer, while an Accept uses the selected
            // row. Either way no later handler sees it, even if no room answers.
            if (const auto* answer = std::get_if<dialogs::action::AnswerConflict>(&action)) {
                if (parts.answer_conflict)
                    parts.answer_conflict(self, answer->index, *w, c);
                return;
            }
            if (const auto* answer = std::get_if<dialogs::action::AnswerExternalChange>(&action)) {
                if (parts.answer_external_change)
                    parts.answer_external_change(self, answer->index, *w, c);
                return;
            }
            for (const RoomParts::ModalAction& part : modal_action_parts())
                if (part.take(self, action, *w, c))
                    return;
            // Remembered before the action, because the focus goes back only when this very action
            // closed the surface, not when nothing was open to begin with.
            bool was_open = self.modal.surface.state.has_value();
            dialogs::apply_surface_action(self.modal.surface, action);
            if (was_open && !self.modal.surface.state)
                focus_active_pane(self, *w);
            // An action that rewrote the text (the several-destinations switch quotes it)
            // shows it in the field too, so the next keystroke edits what is shown.
            if (self.modal.surface.state && self.modal.input
                && self.modal.input->read(app).value() != self.modal.surface.input_text)
                set_modal_input(self, *w, c, self.modal.surface.input_text);
            c.notify();
        });
    };
    return dialogs::render_modal_surface(modal.surface, data, act, window, cx.app());
}

// The parts are moved into the box in the given order, so a later one is drawn over an earlier
// one. Nothing is made before the layer's focus handle exists, since the trap is built around it.
std::optional<gui::AnyElement> render_overlay_layer(Ostrel& ostrel, std::vector<gui::AnyElement> layers)
{
    if (layers.empty() || !ostrel.modal.focus)
        return std::nullopt;
    gui::Div box = gui::div();
    box.absolute().inset(gui::px(0));
    for (auto& part : layers)
        box.child(std::move(part));
    // A trap: Tab and Shift+Tab go round the layer's own fields, never out to a view behind it.
    ui_base::focus_trap::FocusTrap layer(std::move(box), "overlay-layer", *ostrel.modal.focus);
    std::move(layer).input([](gui::Interactive& node) { std::move(node).key_context("Modal"); });
    return gui::AnyElement(std::move(layer));
}

bool overlay_holds_keys(const Ostrel& ostrel)
{
    return ostrel.modal.surface.state || ostrel.url_prompt_open || !ostrel.notices.empty() || ostrel.operation;
}

bool keys_behind_overlay(const Ostrel& ostrel, const gui::Window& window)
{
    const auto& records = ostrel.commands;
    if (!overlay_holds_keys(ostrel) || !ostrel.modal.focus || !records.root_focus)
        return false;
    const gui::WindowInput& input = window.input();
    // A notice, or a progress without a dialog, has no field: only the layer holds the keys.
    if (window_overlay(ostrel).has_pending_prompt())
        return !input.is_focused(*ostrel.modal.focus);
    // A field the layer made this moment is in no frame yet: it is the layer's, not behind it.
    return input.contains_focused(*records.root_focus) && !input.contains_focused(*ostrel.modal.focus);
}

// While something shows, the focus is pulled into the layer and its former holder is noted in
// focus_return; once nothing shows, the note is used up to give it back. It is an id, not a
// handle, so each use first checks that the holder still exists.
void keep_keys_in_overlay(Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    ModalWindow& modal = ostrel.modal;
    if (!modal.focus)
        return;
    gui::WindowInput& input = window.input();
    if (overlay_holds_keys(ostrel)) {
        if (keys_behind_overlay(ostrel, window)) {
            // Noted before the focus moves: after the next line the layer itself would be the one
            // found here.
            modal.focus_return = input.focused();
            window.focus(*modal.focus);
            return;
        }
        // A notice took the keys from a field of the dialog under it and went: the field has
        // them again.
        if (!window_overlay(ostrel).has_pending_prompt() && modal.focus_return && input.is_focused(*modal.focus)) {
            auto field = gui::FocusHandle::retain(app.focus_registry(), *modal.focus_return);
            // The noted holder may also be a view behind the layer. That one must wait until
            // nothing shows, so the keys go back here only to a field inside the layer.
            if (field && input.rendered_tree().focus_contains(modal.focus->id(), field->id())) {
                modal.focus_return.reset();
                window.focus(*field);
            }
        }
        return;
    }
    // Taken and cleared at once, even if the focus has already moved on, so that an old id cannot
    // decide where the keys go after a later dialog.
    auto back = std::exchange(modal.focus_return, std::nullopt);
    if (!input.is_focused(*modal.focus))
        return;
    auto handle = back ? gui::FocusHandle::retain(app.focus_registry(), *back) : std::nullopt;
    if (handle && input.is_in_frame(*handle))
        window.focus(*handle);
    else
        focus_active_pane(ostrel, window);
}

// The key passes down a chain: the parts by place, the surface's own handling, the menus, and for
// Enter the kinds that accept it. False means that nothing here used the key, so the caller may.
bool modal_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ModalWindow& modal = ostrel.modal;
    if (!modal.surface.state)
        return false;
    for (const RoomKeyPart& part : modal_key_parts())
        if (part.key(ostrel, keystroke, window, cx))
            return true;
    auto press = dialogs::modal_key_press(keystroke);
    if (!press)
        return false;
    dialogs::ModalLists lists;
    if (std::holds_alternative<dialogs::CommandPaletteModal>(*modal.surface.state))
        lists.palette_rows = palette_rows(ostrel, window, cx).size();
    fill_menu_lists(ostrel, lists);
    fill_appearance_lists(ostrel, lists);
    // Counted after the typed text has narrowed the options: if three of ten are visible, the
    // count is 3.
    if (const auto* pick = std::get_if<dialogs::OptionPickModal>(&*modal.surface.state))
        lists.option_rows = dialogs::visible_options(*pick, modal.surface.input_text).size();
    // This call can change the surface and even close it, which is why the state is checked again
    // below before it is read.
    dialogs::KeyOutcome outcome = dialogs::handle_modal_key(modal.surface, *press, lists);
    if (menu_key_outcome(ostrel, outcome, window, cx)) {
        cx.notify();
        return true;
    }
    switch (outcome.kind) {
    case dialogs::KeyOutcome::Kind::Ignored:
        return false;
    case dialogs::KeyOutcome::Kind::Accept:
        // The order decides who gets Enter: the palette, the customiser, the prompt kinds, the
        // quick input, then the appearance rows. An Accept that none of them takes falls through
        // to the common end and still counts as taken.
        if (modal.surface.state && std::holds_alternative<dialogs::CommandPaletteModal>(*modal.surface.state)) {
            run_palette_entry(ostrel, window, cx);
            return true;
        }
        if (customiser_open(ostrel)) {
            save_toolbar_customiser(ostrel, window, cx);
            return true;
        }
        if (accept_prompt_kinds(ostrel, window, cx))
            return true;
        if (auto accept = room_parts().accept_quick_input; accept && accept(ostrel)) {
            cx.notify();
            return true;
        }
        if (appearance_picker_open(ostrel)) {
            accept_appearance_row(ostrel, std::nullopt, window, cx);
            return true;
        }
        break;
    default:
        break;
    }
    // Closed (Escape): the keys go back to the active pane.
    if (!modal.surface.state)
        focus_active_pane(ostrel, window);
    appearance_highlight_changed(ostrel, cx);
    apply_pending_profile_request(ostrel, window, cx);
    cx.notify();
    return true;
}

} // namespace app::window
