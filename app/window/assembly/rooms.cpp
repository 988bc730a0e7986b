// The one place that names every room of the window: each adds its parts to the core.
#include "app/window/assembly/assembly.hpp"

#include <typeinfo>

#include "app/language/extension_match.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/frame_parts.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/menus.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/window_assembly.hpp"
#include "app/window/assembly/room_hooks.hpp"
#include "app/window/editor/comments.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/editor_colouring.hpp"
#include "app/window/editor/editor_toggles.hpp"
#include "app/window/editor/editor_transfers.hpp"
#include "app/window/editor/frame_parts.hpp"
#include "app/window/editor/hover.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/editor/selection_ranges.hpp"
#include "app/window/editor/signature_help.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/extensions/desktop_updates.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/extensions/extension_panes.hpp"
#include "app/window/extensions/extension_updates.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/extensions/extensions_overview.hpp"
#include "app/window/extensions/frame_parts.hpp"
#include "app/window/extensions/host_reloads.hpp"
#include "app/window/extensions/installed_extensions.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/extensions/output.hpp"
#include "app/window/extensions/readme_view.hpp"
#include "app/window/extensions/view_item_menus.hpp"
#include "app/window/extensions/view_title_menus.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/git/frame_parts.hpp"
#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/source_control.hpp"
#include "app/window/git/timeline.hpp"
#include "app/window/language/frame_parts.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/language/workspace_settings_scan.hpp"
#include "app/window/operations/archive_passwords.hpp"
#include "app/window/operations/folder_sizes.hpp"
#include "app/window/operations/frame_parts.hpp"
#include "app/window/operations/operation_commands.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/operations/remote.hpp"
#include "app/window/operations/suggestions.hpp"
#include "app/window/panes/collections.hpp"
#include "app/window/panes/command_line.hpp"
#include "app/window/panes/frame_parts.hpp"
#include "app/window/panes/listing_filters.hpp"
#include "app/window/panes/listing_loads.hpp"
#include "app/window/panes/listing_menus.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/panes/resource_menus.hpp"
#include "app/window/panes/results.hpp"
#include "app/window/panes/temporary_commands.hpp"
#include "app/window/panes/type_to_find.hpp"
#include "app/window/viewers/frame_parts.hpp"
#include "app/window/viewers/processes.hpp"
#include "app/window/viewers/terminal.hpp"
#include "app/window/viewers/terminal_links.hpp"
#include "app/window/viewers/terminal_profiles.hpp"
#include "app/window/viewers/viewers.hpp"
#include "app/window/editor/held_records.hpp"
#include "app/window/extensions/held_records.hpp"
#include "app/window/git/held_records.hpp"
#include "app/window/language/held_records.hpp"
#include "app/window/operations/held_records.hpp"
#include "app/window/panes/held_records.hpp"
#include "app/window/viewers/held_records.hpp"

namespace app::window {

namespace {

// Adds the rooms' frame parts in the same room order in which assemble_window holds their records.
// A new room needs a line in both places.
void add_room_frame_parts()
{
    add_panes_frame_parts();
    add_operations_frame_parts();
    add_editor_frame_parts();
    add_language_frame_parts();
    add_git_frame_parts();
    add_viewers_frame_parts();
    add_extensions_frame_parts();
}

// The places keep the order the window's table was filled in before the rooms added theirs.
void add_room_entry_points()
{
    // The first argument is the place and the second the function that fills in the entries. The
    // places go up in tens to leave room: something that belongs after the editor's (140) and
    // before the language's (150) can take 145 without renumbering. 20, 30 and 250 are not given
    // out in this list.
    add_entry_points(10, fill_operation_entry_points);
    add_entry_points(40, fill_remote_entry_points);
    add_entry_points(50, fill_marketplace_entry_points);
    add_entry_points(60, fill_folder_size_entry_points);
    add_entry_points(70, fill_temporary_entry_points);
    add_entry_points(80, fill_processes_entry_points);
    add_entry_points(90, fill_extension_entry_points);
    add_entry_points(100, fill_vscode_entry_points);
    add_entry_points(110, fill_node_runtime_entry_points);
    add_entry_points(120, fill_extension_update_entry_points);
    add_entry_points(130, fill_desktop_update_entry_points);
    add_entry_points(140, fill_editor_entry_points);
    add_entry_points(150, fill_language_entry_points);
    add_entry_points(160, fill_language_command_entry_points);
    add_entry_points(170, fill_rename_entry_points);
    add_entry_points(180, fill_symbol_entry_points);
    add_entry_points(190, fill_signature_entry_points);
    add_entry_points(200, fill_selection_range_entry_points);
    add_entry_points(210, fill_comment_entry_points);
    add_entry_points(220, fill_colouring_entry_points);
    add_entry_points(230, fill_results_entry_points);
    add_entry_points(240, fill_source_control_entry_points);
    add_entry_points(260, fill_terminal_entry_points);
    add_entry_points(270, fill_command_line_entry_points);
    add_entry_points(280, fill_editor_toggle_entry_points);
    add_entry_points(290, fill_timeline_entry_points);
    add_entry_points(300, fill_review_entry_points);
    add_entry_points(310, fill_viewer_entry_points);
    add_entry_points(320, fill_quick_view_entry_points);
    add_entry_points(330, fill_custom_editor_entry_points);
}

// Hands the core what it asks of the rooms. Most fields are assigned, and an assigned list
// replaces what it held; modal_keys and tab_keys are appended to instead, because the core keeps
// an entry of its own among the tab keys. Lambdas mainly fit a room's function to the signature
// the core expects, dropping an argument it does not take or picking the part of the window it
// works on.
void add_room_parts(RoomParts& parts)
{
    fill_room_hooks();
    // Run for a window that has opened: the disk check of editors, and the viewers and editors
    // restored from earlier.
    parts.window_opened = { start_editor_disk_check, reopen_restored_viewers, reopen_restored_editors };
    // Pairs each kind of event with its handler. The payload travels as std::any, so nothing at
    // compile time ties a kind to the type its handler expects; whoever posts the event and
    // whoever handles it have to agree.
    parts.app_events = {
        { AppEventKind::IconThemeLoaded, handle_icon_theme_loaded },
        { AppEventKind::ColorThemeLoaded, handle_color_theme_loaded },
        { AppEventKind::LanguageEvent, handle_language_event },
        { AppEventKind::WorkspaceSettingsScanned,
            [](Ostrel& o, std::any event, gui::Window& w, gui::Context<Ostrel>&) {
                // This handler takes no context, which is the sole reason for the lambda around
                // it.
                handle_workspace_settings_scanned(o, std::move(event), w);
            } },
        { AppEventKind::MarketplaceResult, handle_marketplace_result },
        { AppEventKind::IconThemeSwapped, handle_icon_theme_swapped },
        { AppEventKind::ListingLoaded, handle_listing_loaded },
        { AppEventKind::TextReloaded, handle_text_reloaded },
        // Editors and viewers both open files; each takes the results of its own requests.
        { AppEventKind::OpenResult,
            [](Ostrel& o, std::any opened, gui::Window& w, gui::Context<Ostrel>& c) {
                // One event kind carries several result types, told apart by the exact type held
                // in the std::any. Whatever matches none of the three named types goes to
                // handle_bytes_opened, so a new result type needs its own branch before the final
                // else. The type is read before the payload is moved on.
                if (opened.type() == typeid(DocumentOpened))
                    handle_document_opened(o, std::move(opened), w, c);
                else if (opened.type() == typeid(HostDocumentOpened))
                    handle_host_document_opened(o, std::move(opened), w, c);
                else if (opened.type() == typeid(HostDocumentReloaded))
                    handle_host_document_reloaded(o, std::move(opened), w, c);
                else
                    handle_bytes_opened(o, std::move(opened), w, c);
            } },
        { AppEventKind::SaveResult, handle_save_result },
        { AppEventKind::HexSaveResult, handle_hex_save_result },
        { AppEventKind::FolderSizeScanned, handle_folder_size_scanned },
        { AppEventKind::SearchEvent, handle_search_event },
        { AppEventKind::NativeExtensionStarted, handle_native_extension_started },
        { AppEventKind::NativeExtensionReply, handle_native_extension_reply },
        { AppEventKind::HostReply, handle_host_reply },
        { AppEventKind::PromptQueued, handle_prompt_queued },
    };
    parts.sync_connections = sync_remote_connections;
    // Each of these can compare the settings from before the change with those now in o.settings,
    // or simply apply the new ones.
    parts.settings_applied = {
        // The runtime list follows the preference once the program has runtimes of its own.
        [](Ostrel& o, const settings::Settings& old, gui::App&) {
            // Reached when the preference differs from the old one or when no runtime is listed
            // yet. The flag takes the result of the folder test, so without the folder no refresh
            // is due. Changing an unrelated setting while runtimes are listed leaves the flag as
            // it was.
            if (old.vscode.node != o.settings.settings.vscode.node || o.node_runtimes.runtimes.empty())
                o.node_runtimes.refresh_due = node_runtimes_folder_exists(o);
        },
        apply_language_settings,
        [](Ostrel& o, const settings::Settings& old, gui::App&) { follow_update_preferences(o, old.vscode.updates); },
    };
    parts.clear_hover = [](Ostrel& o) { return o.hover.clear(); };
    parts.refresh_drafts = refresh_editor_drafts;
    parts.editor_cursors = editor_cursors;
    parts.guard_window_close = guard_window_close;
    parts.window_gone = { stop_language_servers };

    using Snapshot = commands::CommandStateSnapshot;
    // Each function adds to the same snapshot, which is passed by reference. The results and
    // custom editor functions need no app, so their lambdas leave it unnamed.
    parts.describe_active = {
        [](Ostrel& o, Snapshot& s, const gui::App& app) { describe_active_editor(o, s, app); },
        [](Ostrel& o, Snapshot& s, const gui::App& app) { describe_active_viewer(o, s, app); },
        [](Ostrel& o, Snapshot& s, const gui::App&) { describe_active_results(o, s); },
        [](Ostrel& o, Snapshot& s, const gui::App&) { describe_active_custom_editor(o, s); },
    };
    parts.describe_editors_for_close = describe_editors_for_close;
    parts.viewer_tab_kind = viewer_tab_kind;
    parts.extension_command_runnable = vscode_command_runnable;
    parts.connection_location = connection_location;
    parts.extension_scheme_served = extension_scheme_served;
    parts.extension_scheme_writable = extension_scheme_writable;
    parts.extension_key_context = vscode_key_context;
    // Both lambdas return a reference to the window's own optional, hence the written return
    // types; a deduced type would return a copy. The optional may be empty when the terminals or
    // the output have no focus handle.
    parts.below_pane_focus = {
        [](const Ostrel& o) -> const std::optional<gui::FocusHandle>& { return o.terminals.focus; },
        [](const Ostrel& o) -> const std::optional<gui::FocusHandle>& { return o.output.focus; },
    };
    // Needs both conditions: a terminal area that is shown but has no session counts as not
    // visible.
    parts.terminal_visible = [](const Ostrel& o) { return terminal_shown(o) && !o.terminals.sessions.empty(); };
    // Whether a tab has an entry in the map is itself the answer; the bar's contents are not
    // looked at.
    parts.tab_filter_shown
        = [](const Ostrel& o, std::uint64_t tab_id) { return o.listing_filters.bars.contains(tab_id); };
    // Gives two answers: the return value says whether an active editor document was found, and
    // `wraps` receives its soft wrap state. The caller may use `wraps` only after a true result.
    parts.active_editor_wrap = [](const Ostrel& o, const gui::App& app, bool& wraps) {
        const editor::EditorDocument* document = nullptr;
        // An active editor id may still have no document, in which case find gives null and the
        // outcome is the same as with no active editor.
        if (auto id = active_editor(o))
            document = o.editors.documents.find(*id);
        // Without a document `wraps` keeps whatever value the caller put there.
        if (document)
            wraps = document->view.read(app).soft_wrap();
        return document != nullptr;
    };
    parts.secret_question_open = unlock_question_open;
    parts.mnemonic_panel_showing = node_update_prompt_showing;

    // Calls the reload before each read and then returns a reference into the window, not a copy,
    // so the map may change under a caller that holds on to it across another call.
    parts.installed_extensions = [](Ostrel& o) -> const packages::InstalledMap& {
        reload_installed_extensions(o);
        return o.installed_extensions.map;
    };
    parts.open_window_prompt = open_window_prompt;
    // Finds the folder whose trust matters for a tab: for an editor the project around its file,
    // for source control and git comparisons the repository. Other tabs, and tabs whose record is
    // gone, have none.
    parts.tab_trust_folder = [](const Ostrel& o, const state::PaneTab& tab) -> std::optional<std::filesystem::path> {
        if (auto id = tab.editor_id()) {
            const editor::EditorDocument* document = o.editors.documents.find(*id);
            // A document with `member` set gets no folder, even though it has a path.
            if (!document || document->member)
                return std::nullopt;
            // When a language server serves the document, the root of that connection wins over a
            // search, so the answer matches the folder the server really works in. An entry can
            // exist with a null pointer; it is treated like no entry.
            if (auto served = o.language.documents.find(*id); served != o.language.documents.end() && served->second)
                return served->second->connection().root();
            // The search starts at the file's folder. For /work/app/src/main.c it starts at
            // /work/app/src; a root found at /work/app is the answer, and if none is found the
            // answer is /work/app/src itself. An editor tab therefore always leaves this branch
            // with a folder.
            return language::find_workspace_root(document->path.parent_path(), settings::default_home_folder())
                .value_or(document->path.parent_path());
        }
        // Both kinds look their record up by tab id. A tab not yet in the map falls through to the
        // nullopt at the end.
        if (tab.shows_source_control()) {
            if (auto view = o.source_control.views.find(tab.id); view != o.source_control.views.end())
                return view->second.repository;
        } else if (tab.shows_git_comparison()) {
            if (auto comparison = o.git_comparisons.tabs.find(tab.id); comparison != o.git_comparisons.tabs.end())
                return comparison->second.repository;
        }
        return std::nullopt;
    };
    parts.start_text_search = start_text_search;
    parts.request_close_other_tabs = request_close_other_tabs;
    parts.repository_action_available = scm_action_available;
    parts.open_new_terminal_menu = open_new_terminal_menu;
    // The core gets a function that makes the extension state, and below one that reads its
    // catalog, so it need not know what the type contains.
    parts.make_extensions = [] { return std::make_shared<VSCodeExtensions>(); };
    parts.extension_catalog = [](const VSCodeExtensions& extensions) { return extensions.catalog; };
    parts.open_editor_file
        = [](Ostrel& o, std::size_t pane, std::filesystem::path path, bool read_only, gui::Window& w,
              gui::Context<Ostrel>& c) { open_editor_file(o, pane, std::move(path), read_only, w, c); };
    parts.open_node_runtimes_dialog
        = [](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { open_node_runtimes_dialog(o, {}, {}, w, c); };
    parts.folder_configuration_written = apply_folder_configuration;
    parts.restart_language_servers = restart_language_servers;
    parts.request_close_tab = request_close_tab;
    parts.dismiss_hover = dismiss_hover;
    parts.run_extension_shortcut = run_vscode_key_binding;
    parts.run_resource_command = run_resource_command;

    parts.path_completion_open = path_suggestions_open;
    parts.reset_path_completion = reset_path_suggestions;
    // Gives null for an id with no document, as the lookups above also allow for.
    parts.editor_document = [](Ostrel& o, std::uint64_t id) { return o.editors.documents.find(id); };
    parts.editor_document_at
        = [](Ostrel& o, const std::filesystem::path& path) { return o.editors.documents.find_path(path, false); };
    parts.clear_signature_help = [](Ostrel& o) { return clear_signature_help(o.signature); };
    // True only for the location the current job is measuring; with no job it is false for every
    // location.
    parts.sizing_folder = [](const Ostrel& o, const panels::PanelLocation& location) {
        return o.folder_sizes.job && o.folder_sizes.job->location == location;
    };
    parts.cancel_folder_size = [](Ostrel& o) { cancel_folder_size(o.folder_sizes); };

    // The handlers' places again leave gaps: 20 and 80 are not used in this list. Entries are
    // appended, so anything the core has already put into modal_keys stays.
    parts.modal_keys.push_back({ 10, unlock_key_down, false });
    parts.modal_keys.push_back({ 30, node_runtimes_key_down, false });
    parts.modal_keys.push_back({ 40, marketplace_key_down, false });
    parts.modal_keys.push_back({ 50, extensions_overview_key_down, false });
    parts.modal_keys.push_back({ 60, timeline_key_down, false });
    parts.modal_keys.push_back({ 70, path_suggestion_key, false });
    parts.modal_keys.push_back({ 90, remote_dialog_key, false });
    // All four hear of text changes in a dialog. The first two do without the context, so lambdas
    // drop it.
    parts.modal_text_changed = {
        [](Ostrel& o, gui::Context<Ostrel>&) { path_suggestions_text_changed(o); },
        [](Ostrel& o, gui::Context<Ostrel>&) { vscode_quick_input_text(o); },
        marketplace_query_changed,
        refresh_symbol_picker,
    };
    // Joins two counters into one number that changes when either of them does. The second is
    // shifted into the upper 32 bits so that equal steps do not cancel out: revisions 3 and 2 give
    // 8589934595, while a plain XOR would give 1, and 0 for any equal pair. Without extension
    // state the upper half is 0. The number is only good for comparing with an earlier one.
    parts.extensions_revision = [](const Ostrel& o) -> std::uint64_t {
        return o.extensions.revision ^ ((o.vscode ? o.vscode->revision : 0) << 32);
    };
    // Fills the two lists of extension commands separately, replacing what `sources` held in those
    // two fields and leaving its other fields alone.
    parts.palette_sources = [](const Ostrel& o, const gui::App& app, commands::PaletteSources& sources) {
        sources.manifest_commands = extension_palette_entries(o);
        sources.vscode_commands = vscode_palette_entries(o, app);
    };
    parts.run_extension_command = run_extension_command;
    // The Extensions page's pictures and video go once the page no longer shows.
    parts.modal_render_begins = { [](Ostrel& o) {
        // Both tests count: the first keeps the media while the page is open, the second avoids a
        // release on every later render once nothing is held.
        if (!marketplace_page_open(o) && holds_page_media(o))
            release_page_resources(o);
    } };
    // Passes on the address of the object that window_icon_pictures returns by reference, so no
    // copy is made and the caller does not own it.
    parts.icon_pictures = [](Ostrel& o, gui::Context<Ostrel>& c) { return &window_icon_pictures(o, c); };
    // Four dialogs offer a body, but only the runtimes and the overview have a footer as well; the
    // marketplace and the timeline add none.
    parts.modal_bodies = { node_runtimes_body, marketplace_body, extensions_overview_body, timeline_body };
    parts.modal_footers = { node_runtimes_footer, extensions_overview_footer };
    parts.title_actions = view_title_actions;
    parts.row_actions = set_view_row_actions;
    // The suggestions need neither window nor app to fill in their part of the view data; the
    // remote dialog's function already has the full signature.
    parts.modal_view_fills = {
        [](Ostrel& o, dialogs::SurfaceViewData& data, gui::Window&, gui::App&) { fill_suggestion_view_data(o, data); },
        fill_remote_dialog_view,
    };
    parts.path_field_pressed = path_field_pressed;
    parts.modal_actions = {
        { 10,
            [](Ostrel& o, const dialogs::SurfaceAction& action, gui::Window& w, gui::Context<Ostrel>& c) {
                // The action is a variant, and get_if gives null when it holds another kind. An
                // ApplySuggestion for row 2 applies that row and returns true; anything else
                // returns false, which marks the action as not taken here.
                const auto* apply = std::get_if<dialogs::action::ApplySuggestion>(&action);
                if (apply)
                    apply_path_suggestion(o, apply->row, w, c);
                return apply != nullptr;
            } },
        { 30, remote_dialog_action },
    };
    parts.accept_prompt = accept_window_prompt;
    parts.answer_conflict = answer_window_conflict;
    parts.answer_external_change = answer_external_change;
    parts.accept_unlock = accept_unlock;
    // Each of these accepts a pick for its own kind of question. A new picker needs its function
    // in this list, as the core knows none of them by name.
    parts.accept_option_pick = {
        accept_collection_pick,
        accept_symbol_list_row,
        accept_auto_fetch_answer,
        accept_vscode_message,
        accept_transfer_choice,
        accept_terminal_profile,
        accept_terminal_link,
        accept_desktop_update_answer,
    };
    parts.accept_quick_input = accept_vscode_quick_input;

    parts.title_menu_holds_keys = view_title_menu_has_keys;
    parts.title_menu_key = view_title_menu_key;
    parts.snippet_escape_key = snippet_escape_key;
    // The places keep the order the window tried these keys in; the settings page's Tab keys
    // are the core's, at 70.
    parts.tab_keys.push_back({ 10, listing_filter_key, true });
    // The row menu and the resource menu below take no window, so a lambda drops it and passes
    // their result on unchanged; that result tells whether the key was used.
    parts.tab_keys.push_back({ 20,
        [](Ostrel& o, const gui::Keystroke& k, gui::Window&, gui::Context<Ostrel>& c) {
            return listing_row_menu_key(o, k, c);
        },
        true });
    parts.tab_keys.push_back({ 30,
        [](Ostrel& o, const gui::Keystroke& k, gui::Window&, gui::Context<Ostrel>& c) {
            return resource_menu_key(o, k, c);
        },
        true });
    // These go in by append like the ones before, which leaves the core's entry at 70 in the list,
    // between the git comparison at 60 and the extension panes at 80.
    parts.tab_keys.push_back({ 40, results_tab_key, false });
    parts.tab_keys.push_back({ 50, source_control_key, false });
    parts.tab_keys.push_back({ 60, git_comparison_key, false });
    parts.tab_keys.push_back({ 80, extension_pane_key, false });
    parts.tab_keys.push_back({ 90, type_to_find_key, false });
}

} // namespace

// First has each of the seven rooms hold its records, then hands over the three functions above.
// They are passed and not called here, so none of their work happens until the core runs them.
void assemble_window()
{
    hold_panes_records();
    hold_operations_records();
    hold_editor_records();
    hold_language_records();
    hold_git_records();
    hold_viewers_records();
    hold_extensions_records();
    // The three go in by position: frame parts, entry points, then room parts.
    set_window_assembly({ add_room_frame_parts, add_room_entry_points, add_room_parts });
}

} // namespace app::window
