/*
 * Drives the panel menu, Jump To, the find-files dialog, the workspace trust dialog and the tab
 * context menu for one window. Entry points open a dialog in `ostrel.modal.surface`; key outcomes
 * and surface actions then come back here and end in a navigation, a command, a settings edit or a
 * search. Name searches and drive listings run on detached threads and report through the app
 * event sender, so their results reach `ostrel.modal.menus` as later events. View data and list
 * sizes are filled from that same record. Most paths therefore check again that the dialog, tab or
 * search they belong to is still there.
 */
#include "app/window/core/menus.hpp"

#include <cstdio>
#include <thread>

#include "app/commands/actions.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/commands/keystrokes.hpp"
#include "app/language/extension_match.hpp"
#include "app/panels/folder_cursor.hpp"
#include "app/prompts/path_input.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/app_event_relay.hpp"
#include "app/window/core/frame.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "base/utf8.hpp"
#include "gui/app.hpp"
#include "gui/platform.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace {

// The pointer leads into `surface.state` itself, so it lasts no longer than the open modal;
// callers copy `side` out before doing anything that may close or replace it.
dialogs::PanelMenuModal* open_panel_menu_state(Ostrel& ostrel)
{
    auto& surface = ostrel.modal.surface;
    return surface.state ? std::get_if<dialogs::PanelMenuModal>(&*surface.state) : nullptr;
}

// `side` must be 0 or 1: the other pane is `1 - side`, which would wrap for a larger unsigned
// value.
std::vector<dialogs::PanelMenuItem> panel_menu_rows(Ostrel& ostrel, std::size_t side)
{
    dialogs::PanelMenuInputs inputs;
    // A pane without a folder view leaves `opposite` at its default.
    if (const panels::FolderView* other = ostrel.pane_folder_view(1 - side))
        inputs.opposite = other->location;
    inputs.home = prompts::home_folder();
    inputs.drives = ostrel.modal.menus.drives;
    // Bookmarks have no source in the window yet.
    return dialogs::panel_menu_items(inputs);
}

// Jump To: the matches of the typed text over the menu pane's listing, in jump order.
const std::vector<std::size_t>* jump_matches(Ostrel& ostrel)
{
    // Null means that Jump To is not what is open (mode 1 is Jump To, mode 0 the plain menu) or
    // that the pane shows no folder. A non-null but empty list means that nothing matches. The
    // result points to what `jump.matches` keeps, not to a copy made for the caller.
    const dialogs::PanelMenuModal* menu = open_panel_menu_state(ostrel);
    if (!menu || menu->mode != 1)
        return nullptr;
    const panels::FolderView* view = ostrel.pane_folder_view(menu->side);
    if (!view)
        return nullptr;
    return &ostrel.modal.menus.jump.matches(view->entries, ostrel.modal.surface.input_text, menu->pattern);
}

// Moves the pane's cursor among the matches. A step of 0 is used after the typed text or the
// pattern switch changed, to settle the cursor against the new matches.
void jump_step(Ostrel& ostrel, int step, gui::Context<Ostrel>& cx)
{
    const std::vector<std::size_t>* matches = jump_matches(ostrel);
    if (!matches)
        return;
    // Needs no null check: `jump_matches` returned a list, which it does only with the panel menu
    // open.
    std::size_t side = open_panel_menu_state(ostrel)->side;
    auto row = dialogs::panel_menu_move_match(ostrel.modal.surface, *matches, step);
    panels::FolderView* view = ostrel.pane_folder_view(side);
    // There may be no match to go to, and a row is checked against the current listing before it
    // is used as an index.
    if (!row || !view || *row >= view->entries->size())
        return;
    // Index and name are set together, so that the cursor's name always agrees with the row it
    // stands on.
    view->cursor = *row;
    view->cursor_name = (*view->entries)[*row].name;
    state::PageGeometry page = ostrel.pane_page_geometry(side);
    // The page size is raised to at least one row and one column, so that a pane reporting zero
    // still gives a usable page.
    panels::keep_cursor_on_page(*view, { std::max<std::size_t>(1, page.rows), std::max<std::size_t>(1, page.columns),
                                         page.presentation == state::Presentation::Icons });
    // The pane's revision goes up because the view was changed in place, without a navigation.
    ++ostrel.panes.panes[side].revision;
    cx.notify();
}

// Enter in Jump To: the entry under the cursor opens when it is one of the matches.
void jump_open(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const std::vector<std::size_t>* matches = jump_matches(ostrel);
    if (!matches)
        return;
    std::size_t side = open_panel_menu_state(ostrel)->side;
    const panels::FolderView* view = ostrel.pane_folder_view(side);
    // The row opened is the pane's own cursor, which `jump_step` moved, not an index into the
    // matches.
    if (!view || !dialogs::panel_menu_jump_open(ostrel.modal.surface, *matches, view->cursor))
        return;
    // The focus goes to the pane first, since `open` runs as an ordinary command against the
    // window as it is at that moment.
    focus_active_pane(ostrel, window);
    run_command(ostrel, "open", window, cx);
}

void accept_menu_row(Ostrel& ostrel, std::size_t row, bool new_tab, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const dialogs::PanelMenuModal* menu = open_panel_menu_state(ostrel);
    if (!menu)
        return;
    // Copied now because `menu` points into the surface state, and `panel_menu_accept` below is
    // given that surface to change.
    std::size_t side = menu->side;
    // The rows are built again from the panes and drives as they are now, and `row` indexes this
    // list rather than `menus.rows`.
    auto rows = panel_menu_rows(ostrel, side);
    auto target = dialogs::panel_menu_accept(ostrel.modal.surface, rows, row);
    if (!target)
        return;
    focus_active_pane(ostrel, window);
    // The target's type picks the branch. There is no final else, so a target type without a
    // branch here does nothing beyond the focus and redraw around the visit.
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, dialogs::ShowLocation>) {
                if (new_tab)
                    ostrel.open_folder_tab(side, t.location, cx);
                else
                    ostrel.navigate_folder(side, t.location, cx);
            } else if constexpr (std::is_same_v<T, dialogs::OpenBookmark>) {
                // The base for a bookmark's path is the menu pane's folder when it is local and
                // `/` otherwise, so a relative path is still given an absolute base.
                const panels::FolderView* view = ostrel.pane_folder_view(side);
                const auto* folder = view ? view->location.as_local() : nullptr;
                auto location = prompts::expand_user_path(prompts::trim_space(t.path),
                                                          folder ? folder->path : std::filesystem::path("/"),
                                                          prompts::home_folder());
                if (!location) {
                    ostrel.show_error_string(location.error().message());
                    // This leaves the lambda only: the focus call and the redraw after the visit
                    // still happen.
                    return;
                }
                auto shown = panels::PanelLocation::local(*location);
                if (new_tab)
                    ostrel.open_folder_tab(side, shown, cx);
                else
                    ostrel.navigate_folder(side, shown, cx);
            } else if constexpr (std::is_same_v<T, dialogs::EnterPath>) {
                run_command(ostrel, "location", window, cx);
            } else if constexpr (std::is_same_v<T, dialogs::ShowProcesses>) {
                run_command(ostrel, "processes", window, cx);
            } else if constexpr (std::is_same_v<T, dialogs::NewTemporaryPanel>) {
                run_command(ostrel, "temp-new", window, cx);
            }
        },
        *target);
    focus_active_pane(ostrel, window);
    cx.notify();
}

// An empty result stands for "no local folder here", either because the pane shows no folder or
// because its location is not local. `start_file_search` refuses to run on it.
std::string find_files_root(Ostrel& ostrel)
{
    const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane);
    if (!view)
        return {};
    const auto* local = view->location.as_local();
    return local ? local->path.native() : std::string();
}

enum class FindFocus { Pattern, Text };

void open_find_files(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx, FindFocus focus)
{
    using TextInput = ui_base::input::state::TextInputState;
    ModalWindow& modal = ostrel.modal;
    modal.surface.open(dialogs::FindFilesModal {});
    // The dialog shows the previous search until "Find" starts another; both fields start
    // empty like every opening's text.
    open_modal_input(ostrel, window, cx);
    // The second field is created once and then kept for later openings, which is why its value
    // has to be cleared on every opening.
    if (!modal.second_input)
        modal.second_input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
    modal.second_input->update(cx.app(), [&](TextInput& s, auto& c) { s.set_value("", window, c); });
    // Comes after `open_modal_input` so that this focus is the one that stays; for `Pattern` the
    // focus is left as that call set it.
    if (focus == FindFocus::Text)
        window.focus(modal.second_input->read(cx.app()).focus_handle());
    // The previous results are still listed, and the selection starts again from the first of
    // them.
    modal.menus.shown.selected = 0;
    cx.notify();
}

// Workspace Trust reviews the folder of the active tab.
void open_workspace_trust(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::WorkspaceTrustModal trust;
    // Without a folder to review the dialog still opens; `trust.folder` stays empty and
    // `trusted_root` then gives null.
    if (auto folder = workspace_trust_folder(ostrel))
        trust.folder = folder->string();
    ostrel.modal.surface.open(std::move(trust));
    focus_active_pane(ostrel, window);
    cx.notify();
}

// The trusted folder that holds the reviewed one, as the settings copy has it.
const std::filesystem::path* trusted_root(const Ostrel& ostrel, const dialogs::WorkspaceTrustModal& trust)
{
    // The result points into the settings copy's list, so a caller about to edit the settings must
    // copy the path first.
    if (!trust.folder)
        return nullptr;
    return settings::find_containing_folder(ostrel.settings.settings.trusted_folders, std::filesystem::path(*trust.folder));
}

// A trust edit went to settings.json: the window applies it and shows what went wrong.
void after_trust_edit(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Every trust action ends here, including one that changed nothing. The settings are applied
    // before the notices, so the window already shows the new state when a message appears.
    ostrel.apply_settings(window);
    for (auto& notice : ostrel.modal.surface.notices) {
        if (notice.error) {
            ostrel.show_error(std::move(notice.title), *notice.error);
            continue;
        }
        // Built before the next statement, which moves the title and message away.
        std::string log = notice.title + ": " + notice.message;
        ostrel.push_notice(notices::Notice { std::move(notice.title), std::move(notice.message) }, log);
    }
    // The entries were moved from in the loop; clearing them also keeps them from being shown
    // again after the next edit.
    ostrel.modal.surface.notices.clear();
    // While the dialog is still open it keeps the focus; the pane gets it back once the edit has
    // closed it.
    if (!ostrel.modal.surface.state)
        focus_active_pane(ostrel, window);
    cx.notify();
}

} // namespace

void toggle_panel_menu(Ostrel& ostrel, std::size_t side, std::uint8_t mode, gui::Window& window,
                       gui::Context<Ostrel>& cx)
{
    if (side > 1 || !ostrel.panes.layout.panels_visible)
        return;
    // Noted before `open_panel_menu`, which may close what is open. Together with the state
    // afterwards it tells "closed by this call" from "nothing was open".
    bool was_open = ostrel.modal.surface.state.has_value();
    if (!ostrel.modal.surface.open_panel_menu(side, mode)) {
        // Not opening can mean that the same call toggled the menu shut. The focus returns to the
        // pane only if something was open before and nothing is now.
        if (was_open && !ostrel.modal.surface.state)
            focus_active_pane(ostrel, window);
        cx.notify();
        return;
    }
    // The menu's pane becomes the active one, so that the `focus_active_pane` calls here and on
    // accepting a row reach the pane the menu belongs to.
    if (ostrel.panes.layout.active_pane != side)
        ostrel.activate_pane(side, cx);
    // Uses the drives known from the last listing, so the menu opens at once;
    // `apply_mounted_drives` rebuilds the rows when a new listing is in.
    ostrel.modal.menus.rows = panel_menu_rows(ostrel, side);
    if (mode == 1) {
        open_modal_input(ostrel, window, cx);
    } else {
        focus_active_pane(ostrel, window);
        // The drives are listed off the UI thread; the menu shows them when they arrive.
        std::thread([sender = ostrel.app_event_sender()] {
            sender.send(AppEvent { AppEventKind::VolumesScanned, VolumesScanned { dialogs::list_mount_points() } });
        }).detach();
    }
    cx.notify();
}

void pane_menu_button(Ostrel& ostrel, std::size_t side, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // A press on the button while its menu is open first dismisses the menu, and the click that
    // follows would open it again. For example, a click on side 0 that comes 120 ms after side 0's
    // menu was dismissed is ignored, while one after 600 ms toggles as usual. The exchange clears
    // the record, so one dismissal swallows at most one click.
    auto closed = std::exchange(ostrel.modal.menus.closed_by_press, std::nullopt);
    if (closed && closed->first == side && cx.app().now() - closed->second < std::chrono::milliseconds(500))
        return;
    toggle_panel_menu(ostrel, side, 0, window, cx);
}

void fill_menu_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    // Sides are pane indexes: 0 is the left pane and 1 the right. The third argument is the mode.
    entries.set("left-panel-menu", [](H& h) {
        HostWindow host = host_window(h);
        toggle_panel_menu(host.ostrel, 0, 0, host.window, host.cx);
    });
    entries.set("right-panel-menu", [](H& h) {
        HostWindow host = host_window(h);
        toggle_panel_menu(host.ostrel, 1, 0, host.window, host.cx);
    });
    entries.set("jump-to", [](H& h) {
        HostWindow host = host_window(h);
        // The pane is looked up when the command runs, not when the entry is registered, so it
        // follows the active pane.
        toggle_panel_menu(host.ostrel, host.ostrel.panes.layout.active_pane, 1, host.window, host.cx);
    });
    entries.set("create-archive", [](H& h) {
        HostWindow host = host_window(h);
        open_create_archive(host.ostrel, host.window, host.cx);
    });
    entries.set("manage-workspace-trust", [](H& h) {
        HostWindow host = host_window(h);
        open_workspace_trust(host.ostrel, host.window, host.cx);
    });
    entries.set("find", [](H& h) {
        HostWindow host = host_window(h);
        open_find_files(host.ostrel, host.window, host.cx, FindFocus::Pattern);
    });
    entries.set("find-in-files", [](H& h) {
        HostWindow host = host_window(h);
        open_find_files(host.ostrel, host.window, host.cx, FindFocus::Text);
    });
}

void menu_input_changed(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    // The plain menu and the other dialogs share the same input text, so the mode is checked
    // before the pane's cursor is touched.
    if (const dialogs::PanelMenuModal* menu = open_panel_menu_state(ostrel); menu && menu->mode == 1)
        jump_step(ostrel, 0, cx);
}

void fill_menu_view_data(Ostrel& ostrel, dialogs::SurfaceViewData& data)
{
    MenuWindow& menus = ostrel.modal.menus;
    const auto& state = ostrel.modal.surface.state;
    if (!state)
        return;
    if (std::holds_alternative<dialogs::PanelMenuModal>(*state))
        data.menu = menus.rows;
    // The root is worked out on every fill, so the dialog names the active pane's present folder
    // even while it lists results found under an earlier one.
    if (std::holds_alternative<dialogs::FindFilesModal>(*state)) {
        data.find_files_root = find_files_root(ostrel);
        // A null pointer tells the dialog that there is no name search to show, which is also the
        // case after a containing-text search, as that resets `menus.search`. Otherwise it points
        // at the window's own record and must not outlive it.
        data.find_files = menus.search ? &menus.shown : nullptr;
    }
    fill_archive_view_data(ostrel, data);
    if (const auto* trust = std::get_if<dialogs::WorkspaceTrustModal>(&*state)) {
        const settings::Settings& current = ostrel.settings.settings;
        data.trust = {};
        if (const std::filesystem::path* root = trusted_root(ostrel, *trust)) {
            // Paths are turned into valid UTF-8 for display only; the usage records are looked up
            // by the path's own string.
            data.trust.trusted_root = base::utf8::lossy(root->native());
            if (auto usage = current.trust_usage.find(root->string()); usage != current.trust_usage.end())
                data.trust.follow_definitions = usage->second.follow_definitions;
        }
        for (const auto& folder : current.trusted_folders) {
            data.trust.trusted_folders.push_back(base::utf8::lossy(folder.native()));
            auto usage = current.trust_usage.find(folder.string());
            // One origin is pushed for every folder, empty when nothing is recorded, so that
            // `origins[i]` belongs to `trusted_folders[i]`. The order is that of the settings,
            // which is what the row in `RemoveTrust` counts on.
            data.trust.origins.push_back(usage != current.trust_usage.end() && usage->second.added_from
                                             ? std::optional(base::utf8::lossy(usage->second.added_from->native()))
                                             : std::nullopt);
        }
    }
}

void fill_menu_lists(Ostrel& ostrel, dialogs::ModalLists& lists)
{
    MenuWindow& menus = ostrel.modal.menus;
    lists.menu = &menus.rows;
    // Outside Jump To the count keeps whatever value the caller passed in.
    if (const auto* matches = jump_matches(ostrel))
        lists.jump_matches = matches->size();
    lists.find_results = menus.search ? dialogs::find_files_drawn_rows(menus.shown) : 0;
}

// True means that the key is dealt with here; false hands the outcome back to the caller.
bool menu_key_outcome(Ostrel& ostrel, const dialogs::KeyOutcome& outcome, gui::Window& window,
                      gui::Context<Ostrel>& cx)
{
    using Kind = dialogs::KeyOutcome::Kind;
    switch (outcome.kind) {
    case Kind::AcceptMenuRow:
        accept_menu_row(ostrel, outcome.value, outcome.new_tab, window, cx);
        return true;
    case Kind::JumpStep:
        jump_step(ostrel, static_cast<int>(outcome.value), cx);
        return true;
    case Kind::JumpOpen:
        jump_open(ostrel, window, cx);
        return true;
    case Kind::OpenResult:
        // A selection past the end is harmless, since `open_file_search_result` checks the row and
        // does nothing.
        open_file_search_result(ostrel, ostrel.modal.menus.shown.selected, cx);
        focus_active_pane(ostrel, window);
        return true;
    case Kind::MoveResult:
        dialogs::move_find_result(ostrel.modal.menus.shown, static_cast<int>(outcome.value));
        cx.notify();
        return true;
    // Accept is shared by several dialogs. It is taken here for find files and archive creation,
    // and every other dialog's accept is returned unhandled.
    case Kind::Accept:
        if (ostrel.modal.surface.state && std::holds_alternative<dialogs::FindFilesModal>(*ostrel.modal.surface.state)) {
            start_file_search(ostrel, window, cx);
            return true;
        }
        if (ostrel.modal.surface.state && std::holds_alternative<dialogs::CreateArchiveModal>(*ostrel.modal.surface.state)) {
            accept_create_archive(ostrel, window, cx);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool menu_surface_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    // The archive dialog sees each action first, and what it handles never reaches the tests
    // below.
    if (archive_surface_action(ostrel, action, window, cx))
        return true;
    if (std::holds_alternative<dialogs::action::Dismiss>(action)) {
        // The side has to be recorded now, while the menu is still in the surface state;
        // `pane_menu_button` compares it and the time with the next click.
        if (const dialogs::PanelMenuModal* menu = open_panel_menu_state(ostrel))
            ostrel.modal.menus.closed_by_press = std::pair { menu->side, cx.app().now() };
        return false; // the surface dismisses it
    }
    if (const auto* row = std::get_if<dialogs::action::AcceptMenuRow>(&action)) {
        accept_menu_row(ostrel, row->row, row->new_tab, window, cx);
        return true;
    }
    if (const auto* step = std::get_if<dialogs::action::JumpStep>(&action)) {
        jump_step(ostrel, step->step, cx);
        return true;
    }
    if (std::holds_alternative<dialogs::action::ToggleJumpPattern>(action)) {
        // The switch is flipped before the step, because `jump_matches` reads `menu->pattern` from
        // the modal to choose its matches.
        dialogs::apply_surface_action(ostrel.modal.surface, action);
        jump_step(ostrel, 0, cx);
        cx.notify();
        return true;
    }
    if (std::holds_alternative<dialogs::action::FindSearch>(action)) {
        start_file_search(ostrel, window, cx);
        return true;
    }
    if (std::holds_alternative<dialogs::action::FindStop>(action)) {
        // Stopping only raises the flag. The search record stays, so reports still on their way,
        // including the one that ends it, are applied as usual.
        if (ostrel.modal.menus.search)
            ostrel.modal.menus.search->cancel.set();
        return true;
    }
    if (std::holds_alternative<dialogs::action::TrustReviewed>(action)) {
        // The edit goes to the workspace's settings, while the dialog draws from the window's
        // copy; `after_trust_edit` brings the two together.
        ostrel.modal.surface.trust_reviewed_folder(ostrel.workspace.borrow_mut()->settings(), settings::unix_now());
        after_trust_edit(ostrel, window, cx);
        return true;
    }
    if (const auto* remove = std::get_if<dialogs::action::RemoveTrust>(&action)) {
        const auto& folders = ostrel.settings.settings.trusted_folders;
        // The row may come from a list drawn before a folder went away. A row past the end removes
        // nothing.
        if (remove->row < folders.size()) {
            // A copy, not a reference: the list it comes from is replaced or changed when the
            // settings are.
            std::filesystem::path folder = folders[remove->row];
            ostrel.modal.surface.remove_trusted_folder(ostrel.workspace.borrow_mut()->settings(), settings::unix_now(),
                                                       folder);
        }
        after_trust_edit(ostrel, window, cx);
        return true;
    }
    if (std::holds_alternative<dialogs::action::ToggleDefinitionTrust>(action)) {
        const auto& state = ostrel.modal.surface.state;
        const auto* trust = state ? std::get_if<dialogs::WorkspaceTrustModal>(&*state) : nullptr;
        // The switch belongs to the trusted folder that contains the reviewed one. If `/a` is
        // trusted and `/a/b` is reviewed, it is the setting of `/a` that changes.
        if (const std::filesystem::path* root = trust ? trusted_root(ostrel, *trust) : nullptr) {
            std::filesystem::path folder = *root;
            const auto& usage = ostrel.settings.settings.trust_usage;
            auto found = usage.find(folder.string());
            // A folder without a usage record counts as off, so its first toggle turns the setting
            // on.
            bool on = found != usage.end() && found->second.follow_definitions;
            ostrel.modal.surface.set_definition_trust(ostrel.workspace.borrow_mut()->settings(), settings::unix_now(),
                                                      folder, !on);
        }
        after_trust_edit(ostrel, window, cx);
        return true;
    }
    if (const auto* open = std::get_if<dialogs::action::OpenResult>(&action)) {
        open_file_search_result(ostrel, open->row, cx);
        focus_active_pane(ostrel, window);
        return true;
    }
    return false;
}

void start_file_search(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    MenuWindow& menus = ostrel.modal.menus;
    std::string root = find_files_root(ostrel);
    // Checked before the running search is cancelled, so a refused start leaves the earlier search
    // and its results alone.
    if (root.empty()) {
        ostrel.show_error_string("Find Files searches local folders only");
        return;
    }
    // At most one name search is wanted at a time: the old walk is told to stop before its record
    // is replaced or dropped.
    if (menus.search)
        menus.search->cancel.set();
    std::string text = ostrel.modal.second_input ? ostrel.modal.second_input->read(cx.app()).value() : std::string();
    if (!text.empty()) {
        // A containing text: the text search's outcome goes to a results tab of its own.
        ++menus.searches;
        // With no record left, late reports of the cancelled name search are dropped by
        // `apply_file_search_event`.
        menus.search.reset();
        menus.shown = {};
        panels::TextSearchRequest request;
        request.root = std::move(root);
        request.pattern = std::string(prompts::trim_space(ostrel.modal.surface.input_text));
        request.text = std::move(text);
        request.skip_hidden = !ostrel.panes.layout.show_hidden;
        // The pattern was read from the surface's input text above, before the dialog is closed
        // here.
        ostrel.modal.surface.dismiss();
        // The hook may be unset, in which case the dialog closes and no search starts.
        if (auto start = room_parts().start_text_search)
            start(ostrel, std::move(request), window, cx);
        return;
    }
    // The relay wraps each report as an app event, so the walking thread never touches the window;
    // `handle_search_event` unpacks it on the other side.
    base::Sender<panels::FileSearchEvent> sender = app_event_relay<panels::FileSearchEvent>(
        ostrel.app_event_sender(),
        [](panels::FileSearchEvent event) { return AppEvent { AppEventKind::SearchEvent, std::move(event) }; });
    panels::FileSearchRequest request { .sender = std::move(sender),
                                        .root = std::move(root),
                                        .pattern = std::string(prompts::trim_space(ostrel.modal.surface.input_text)),
                                        .text = {} };
    request.skip_hidden = !ostrel.panes.layout.show_hidden;
    // The number ties reports to their search. If search 3 is replaced by search 4, a late report
    // numbered 3 no longer matches `menus.search->search` and is ignored.
    request.search = ++menus.searches;
    menus.search.emplace();
    menus.search->search = request.search;
    // The same flag is handed to the search record, the shown list and the surface, so setting it
    // through any of them reaches the walk. These copies must be taken before the request is moved
    // into the thread.
    menus.search->cancel = request.cancel;
    menus.shown = {};
    menus.shown.cancel = request.cancel;
    ostrel.modal.surface.file_search_cancel = request.cancel;
    // The walk reports through the channel only; its cancel flag is all it shares.
    std::thread([request = std::move(request)] { panels::run_file_search(request); }).detach();
    cx.notify();
}

// Cycles Tab through the text fields of a dialog. False means the key was not used, so the caller
// can let it go on to others.
bool find_files_field_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    ModalWindow& modal = ostrel.modal;
    const auto& state = modal.surface.state;
    if (!state || keystroke.key != "tab" || !modal.input || modal.surface.has_pending_prompt())
        return false;
    const auto& m = keystroke.modifiers;
    // Shift is left out of this test because it chooses the direction; with any other modifier the
    // press is not a field change.
    if (m.control || m.alt || m.platform)
        return false;
    std::vector<gui::FocusHandle> fields { modal.input->read(cx.app()).focus_handle() };
    // `second_input` survives from an earlier find-files opening, so its existence alone is not
    // enough: the open dialog is checked too.
    if (std::holds_alternative<dialogs::FindFilesModal>(*state) && modal.second_input)
        fields.push_back(modal.second_input->read(cx.app()).focus_handle());
    if (std::holds_alternative<dialogs::CreateArchiveModal>(*state))
        for (auto& handle : archive_field_handles(ostrel, cx.app()))
            fields.push_back(std::move(handle));
    // With a single field there is nowhere to go, and the key is left to others.
    if (fields.size() < 2)
        return false;
    // Tab goes to the next field, Shift+Tab to the previous one, round the ends.
    std::size_t at = 0;
    // If none of the fields has the focus, `at` stays 0 and Tab goes to the second field.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (window.input().is_focused(fields[i]))
            at = i;
    // With three fields, Shift+Tab on the first gives (0 + 3 - 1) % 3 = 2, the last, and Tab on
    // the last gives (2 + 1) % 3 = 0. Adding the size first keeps the unsigned subtraction from
    // going below zero.
    std::size_t next = m.shift ? (at + fields.size() - 1) % fields.size() : (at + 1) % fields.size();
    window.focus(fields[next]);
    cx.notify();
    return true;
}

// Returns whether anything changed, which the caller uses to decide on a redraw.
bool apply_file_search_event(Ostrel& ostrel, const panels::FileSearchEvent& event)
{
    MenuWindow& menus = ostrel.modal.menus;
    // Reports of a search that was replaced, or that come after its end, change nothing.
    if (!menus.search || menus.search->search != event.search || menus.search->finished)
        return false;
    auto failure = menus.search->apply(event);
    // The notice is pushed only while the find-files dialog is open; `shown.error` below keeps the
    // failure in either case.
    if (failure && ostrel.modal.surface.state
        && std::holds_alternative<dialogs::FindFilesModal>(*ostrel.modal.surface.state))
        ostrel.push_notice(notices::Notice { "File Search Failed", *failure }, "File Search Failed: " + *failure);
    // The dialog's list follows the search: new paths appended, the counts copied.
    const panels::FileSearchState& search = *menus.search;
    // Relies on the entries only ever growing at the end. With 40 paths shown and 55 found, rows
    // 40 to 54 are added and the first 40 stay as they are, so the selected row keeps its path.
    for (std::size_t i = menus.shown.results.size(); i < search.entries.size(); ++i)
        menus.shown.results.push_back(search.entries[i].path);
    menus.shown.match_count = search.count;
    menus.shown.finished = search.finished;
    menus.shown.error = search.error;
    return true;
}

void handle_search_event(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    // The pointer form of `any_cast` gives null for a payload of another type, which is then
    // ignored rather than thrown on.
    if (auto* event = std::any_cast<panels::FileSearchEvent>(&payload); event && apply_file_search_event(ostrel, *event))
        cx.notify();
}

void apply_mounted_drives(Ostrel& ostrel, std::vector<std::filesystem::path> drives)
{
    MenuWindow& menus = ostrel.modal.menus;
    // Kept even when no menu is open, so the next one starts with this list.
    menus.drives = std::move(drives);
    const dialogs::PanelMenuModal* menu = open_panel_menu_state(ostrel);
    // Only the plain menu shows drives. The redraw is left to the caller, as no context is passed
    // in.
    if (menu && menu->mode == 0)
        menus.rows = panel_menu_rows(ostrel, menu->side);
}

void open_file_search_result(Ostrel& ostrel, std::size_t row, gui::Context<Ostrel>& cx)
{
    MenuWindow& menus = ostrel.modal.menus;
    // The row is checked against the search's own entries, which also cover rows the shown list
    // was filled from.
    if (!menus.search || row >= menus.search->entries.size())
        return;
    // Copied, so that nothing below depends on the search record staying as it is.
    const panels::FileSearchState::Entry entry = menus.search->entries[row];
    ostrel.modal.surface.dismiss();
    std::size_t pane = ostrel.panes.layout.active_pane;
    std::filesystem::path path(entry.path);
    // A folder is opened itself, and so is a path with no parent part, for which there is no
    // folder to show it in. For a file such as `/srv/data/a.txt` the pane goes to `/srv/data` and
    // the cursor to `a.txt`.
    if (entry.folder || !path.has_parent_path()) {
        ostrel.navigate_folder(pane, panels::PanelLocation::local(path), cx);
        cx.notify();
        return;
    }
    ostrel.navigate_folder(pane, panels::PanelLocation::local(path.parent_path()), cx);
    if (panels::FolderView* view = ostrel.pane_folder_view(pane)) {
        // The listing may still be on its way: the cursor lands on the name when it comes.
        std::string name = base::utf8::lossy(path.filename().native());
        view->cursor_name = name;
        const auto& rows = *view->entries;
        // If the name is already among the rows, the index is set and scrolled into view at once;
        // otherwise the index is untouched and `cursor_name` alone carries the wish.
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) {
                view->cursor = i;
                state::PageGeometry page = ostrel.pane_page_geometry(pane);
                panels::keep_cursor_on_page(*view, { std::max<std::size_t>(1, page.rows),
                                                     std::max<std::size_t>(1, page.columns),
                                                     page.presentation == state::Presentation::Icons });
                break;
            }
    }
    cx.notify();
}

namespace {

// The location a tab stands for, as its context menu copies it.
std::optional<std::string> tab_resource_path(const state::PaneTab& tab)
{
    // A live folder list gives its current location, which may differ from the saved one, so it is
    // asked first. Tabs that are neither a live list nor a saved local folder have no path, and
    // their Copy Path item is disabled.
    if (tab.folder_list())
        return panels::location_list_current(*tab.folder_list()).location.to_display_string();
    if (const auto* folder = std::get_if<state::DirectoryTab>(&tab.saved))
        if (const auto* local = std::get_if<state::SavedLocation::Local>(&folder->path.value))
            return local->path;
    return std::nullopt;
}

} // namespace

void open_tab_in_new_window(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::App& app)
{
    if (pane > 1)
        return;
    auto index = ostrel.panes.panes[pane].index_of(tab_id);
    if (!index)
        return;
    // Both panes at their locations (their active tabs); the tab's pane starts with the tab.
    state::PaneModel shown = ostrel.panes;
    // The work is done on a copy of the panes, so this window keeps its tabs. With tabs A, B, C in
    // pane 0 and C chosen, the copy's pane 0 holds just C, and pane 1 just its active tab.
    for (std::size_t p = 0; p < 2; ++p) {
        state::Pane& target = shown.panes[p];
        std::size_t keep = p == pane ? *index : target.active;
        if (keep < target.tabs.size()) {
            // Copied out before `clear`, which destroys the original.
            state::PaneTab tab = target.tabs[keep];
            target.tabs.clear();
            target.tabs.push_back(std::move(tab));
        }
        // At most one tab is left, so the old index would no longer fit; an empty pane gets 0 as
        // well.
        target.active = 0;
    }
    state::WindowSession session = shown.snapshot(ostrel.workspace.borrow_mut()->next_window_id(), ostrel.session.placement);
    if (session.placement) {
        // The new window is shifted so that it does not cover this one exactly: a placement at
        // 100, 60 becomes 128, 88. It is not maximized, since the shift would then not show.
        session.placement->x += 28;
        session.placement->y += 28;
        session.placement->maximized = false;
    }
    // Opened once this update of the window object is over.
    app.defer([workspace = ostrel.workspace, session = std::move(session)](gui::App& a) mutable {
        auto opened = open_window(workspace, std::move(session), a);
        if (!opened)
            std::fprintf(stderr, "Could not open a new Ostrel window: %s\n", opened.error().chain().c_str());
    });
}

ui_components::menu::PopupMenu tab_context_menu(gui::WeakEntity<Ostrel> weak, ui_components::menu::PopupMenu menu,
                                                std::size_t pane, std::uint64_t tab_id, gui::App& app)
{
    using ui_components::menu::PopupMenuItem;
    auto strong = weak.upgrade();
    // If the window or the tab is gone, the menu is returned as it came, without items.
    if (!strong || pane > 1)
        return menu;
    const Ostrel& o = strong->read(app);
    const state::Pane& p = o.panes.panes[pane];
    auto index = p.index_of(tab_id);
    if (!index)
        return menu;
    const state::PaneTab& tab = p.tabs[*index];
    // Each item finds its tab again: it may have closed while the menu was open.
    auto with_tab = [weak, pane, tab_id](auto fn) {
        // The click handler holds a weak handle and the tab's id, never an index or a reference:
        // tabs can move or close before the click, and an open menu does not keep the window
        // alive.
        return [weak, pane, tab_id, fn](const ui_components::menu::MenuClick&, ui_components::menu::MenuHost&, gui::App& a) {
            if (auto entity = weak.upgrade())
                entity->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (self.panes.panes[pane].index_of(tab_id))
                        fn(self, c);
                });
        };
    };
    bool has_path = tab_resource_path(tab).has_value();
    return std::move(menu)
        .item(PopupMenuItem::item("Copy Path")
                  .set_disabled(!has_path)
                  .on_click(with_tab([pane, tab_id](Ostrel& self, gui::Context<Ostrel>& c) {
                      const state::Pane& in = self.panes.panes[pane];
                      // The index is dereferenced without a check because `with_tab` found the tab
                      // within this same update.
                      auto path = tab_resource_path(in.tabs[*in.index_of(tab_id)]);
                      // The item was enabled by the path at the time the menu was built; the tab
                      // may show something without a path by now.
                      if (!path)
                          return;
                      c.app().platform().write_to_clipboard(gui::ClipboardItem { *path });
                      self.notices.set_status_text("Path copied");
                      c.notify();
                  })))
        // A settings page is never restored in another window.
        .item(PopupMenuItem::item("Open in New Window")
                  .set_disabled(tab.settings_content())
                  .on_click(with_tab([pane, tab_id](Ostrel& self, gui::Context<Ostrel>& c) {
                      open_tab_in_new_window(self, pane, tab_id, c.app());
                  })))
        .item(PopupMenuItem::item("Close").on_click(with_tab([pane, tab_id](Ostrel& self, gui::Context<Ostrel>& c) {
            // A hook that is not set makes the item do nothing. Closing goes through a request, so
            // the owner of the tabs decides what happens.
            if (auto request = room_parts().request_close_tab)
                request(self, pane, tab_id, c);
        })))
        .item(PopupMenuItem::item("Close Other Tabs")
                  .set_disabled(p.tabs.size() < 2)
                  .on_click(with_tab([pane, tab_id](Ostrel& self, gui::Context<Ostrel>& c) {
                      if (auto request = room_parts().request_close_other_tabs)
                          request(self, pane, tab_id, c);
                      c.notify();
                  })));
}

// Maps each command id to its shown binding: one group per keystroke, each a list of key labels,
// so a binding of two keystrokes in sequence yields two groups.
std::map<std::string, std::vector<std::vector<std::string>>> palette_key_caps(const gui::App& app)
{
    std::map<std::string, std::vector<std::vector<std::string>>> caps;
    auto bindings = app.keymap().bindings();
    // Later bindings take precedence: the last one of an id is the one it shows.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        const auto* run = it->action.get_if<commands::RunCommand>();
        // The walk runs from the last binding to the first, so an id already present has its
        // winning binding and earlier ones are skipped, as are bindings to other actions.
        if (!run || caps.contains(run->id))
            continue;
        std::vector<std::vector<std::string>> groups;
        for (const gui::Keystroke& keystroke : it->keystrokes)
            groups.push_back(commands::key_cap_labels(keystroke, commands::KeyCapStyle::WordsSuper));
        caps.emplace(run->id, std::move(groups));
    }
    return caps;
}

} // namespace app::window
