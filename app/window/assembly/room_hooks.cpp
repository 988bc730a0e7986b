// The hooks of the rooms below filled in by the rooms above that know the answers
// (core/room_hooks.hpp).
#include "app/window/assembly/room_hooks.hpp"

#include "app/window/core/room_hooks.hpp"
#include "app/window/core/pane_hooks.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/data_transfers.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/editor/text_documents.hpp"
#include "app/window/extensions/custom_editors.hpp"
#include "app/window/extensions/extension_contributions.hpp"
#include "app/window/extensions/extension_panes.hpp"
#include "app/window/extensions/hooks.hpp"
#include "app/window/extensions/progress_notifications.hpp"
#include "app/window/extensions/status_items.hpp"
#include "app/window/extensions/extension_terminals.hpp"
#include "app/window/extensions/host_documents.hpp"
#include "app/window/extensions/host_will_saves.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/git/hooks.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/language/file_operation_servers.hpp"
#include "app/window/language/hooks.hpp"
#include "app/window/language/file_preparations.hpp"
#include "app/window/language/language_host_filesystems.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/language/language_reattach.hpp"
#include "app/window/language/language_restart.hpp"
#include "app/window/language/language_services.hpp"
#include "app/window/language/language_workspace_edits.hpp"
#include "app/window/operations/hooks.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/panes/collections.hpp"
#include "app/window/panes/drops.hpp"
#include "app/window/panes/resource_menus.hpp"
#include "app/window/panes/results.hpp"
#include "app/window/panes/temporary_commands.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/viewers/hooks.hpp"
#include "app/window/viewers/processes.hpp"
#include "app/window/viewers/viewers.hpp"
#include "gui/context.hpp"

namespace app::window {

namespace {

// Answers for the file operations: what follows a move, who prepares for it and who is told of it.
// Most hooks take a function as it is; a lambda stands where the arguments have to be reshaped
// first.
void fill_operations_hooks(OperationsHooks& hooks)
{
    hooks.follow_moved_editors = follow_moved_editors;
    hooks.follow_moved_references = follow_moved_references;
    hooks.prepares_for = window_prepares_for;
    hooks.preparation_handlers = file_preparation_handlers;
    // Repacks the move as items, from and to, and adds could_not_update_imports, so the operations
    // need not know that function.
    hooks.hold_moved_file_edits = [](const Ostrel& o, const core::RelocatedWithData& moved) {
        hold_prepared_file_edits(o, { moved.items, moved.from, moved.to }, could_not_update_imports);
    };
    hooks.apply_held_file_edits = apply_held_file_edits;
    // Turns each move into one Rename operation and hands them over in a single batch: two moves
    // give one call with two entries, in the same order. The list is local and is moved into the
    // call, so no reference to `moves` outlives the hook.
    hooks.tell_servers_of_moves = [](const std::vector<core::RelocatedWithData>& moves, gui::App& app) {
        std::vector<FileOperation> told;
        for (const core::RelocatedWithData& moved : moves)
            told.push_back({ language::FileOperationKind::Rename, moved.from, moved.to });
        tell_language_servers_later(std::move(told), app);
    };
    hooks.prompt_editors = prompt_editors;
    hooks.carry_out_editor_outcome = carry_out_editor_outcome;
    hooks.sync_editor_document = sync_editor_document;
    hooks.accept_collection_prompt = accept_collection_prompt;
    hooks.mark_processes_due = mark_processes_due;
    hooks.extension_install_running = extension_install_running;
    hooks.open_picture_viewer = open_picture_viewer;
}

// Lets the viewers open text documents and keep terminals in step with the extension hosts.
void fill_viewers_hooks(ViewersHooks& hooks)
{
    hooks.open_text_document = open_text_document;
    hooks.host_terminal_root = host_terminal_root;
    hooks.terminal_visible_to_host = terminal_visible_to_host;
    hooks.sync_extension_terminals = sync_extension_terminals;
}

void fill_git_hooks(GitHooks& hooks)
{
    hooks.vscode_context = vscode_context;
    hooks.extension_menu_entries = extension_menu_entries;
    // The return type is spelled out because a lambda without one returns by value: the documents
    // would be copied and the reference handed on would refer to a temporary.
    hooks.editor_documents = [](const Ostrel& o) -> const editor::EditorDocuments& { return o.editors.documents; };
    // Null as long as o.vscode is not set, so the caller has to test the pointer before it looks
    // up a route.
    hooks.extension_routes
        = [](const Ostrel& o) -> const hosts::CommandRoutes* { return o.vscode ? &o.vscode->routes : nullptr; };
}

// The largest table, since the editor asks the language, extension, git and pane rooms alike.
// Lambdas that read o.vscode mostly answer null or nullopt while no extension state exists.
void fill_editor_hooks(EditorHooks& hooks)
{
    // The same function answers the viewers' host_terminal_root hook, so editors and terminals get
    // one answer about a host's root.
    hooks.host_trusted_root = host_terminal_root;
    // Without extension state there are no comment rules to consult, which nullopt reports.
    hooks.host_comment_tokens = [](const Ostrel& o, std::string_view language) -> std::optional<base::json::Value> {
        if (!o.vscode)
            return std::nullopt;
        return host_comment_tokens(o.vscode->comment_rules, language);
    };
    hooks.workspace_scope = editor_workspace_scope;
    hooks.folder_settings = [](const Ostrel& o) -> const std::map<std::filesystem::path, language::Json>& {
        return o.language.folder_settings;
    };
    hooks.configuration_registry = configuration_registry;
    hooks.trusted_host_folder = trusted_host_folder;
    hooks.root_markers = [](const Ostrel& o) -> const language::WorkspaceRootMarkers& { return o.language.root_markers; };
    hooks.installed_manifests = installed_manifests;
    hooks.refresh_editor_languages = refresh_editor_languages;
    // Looks up by editor id and returns a copy of the language name. An editor without an entry
    // gives nullopt, which is different from an entry holding an empty name.
    hooks.language_override = [](const Ostrel& o, std::uint64_t id) -> std::optional<std::string> {
        auto set = o.language.language_overrides.find(id);
        return set == o.language.language_overrides.end() ? std::nullopt : std::optional<std::string>(set->second);
    };
    // Stores the place to show in the window's language state. There is one slot, so a second
    // request replaces one that is still waiting.
    hooks.reveal_after_open = [](Ostrel& o, std::filesystem::path path, ::text::Position position) {
        o.language.reveal = WindowLanguage::Reveal { std::move(path), ::text::ByteCount(0), position };
    };
    hooks.tree_location_of_uri = tree_location_of_uri;
    hooks.resource_menu_entries = resource_menu_entries;
    hooks.open_references_tab = open_references_tab;
    hooks.inspect_references = inspect_references;
    hooks.set_language = editor_set_language;
    hooks.hold_save_as_answer = [](Ostrel& o, const std::shared_ptr<hosts::HostSink>& sink, std::uint64_t request, std::uint64_t editor) {
        o.vscode->documents.save_as.push_back({ sink, request, editor });
    };
    hooks.host_save_scope = host_save_scope;
    hooks.next_listening_host = next_listening_host;
    hooks.ask_will_save = ask_will_save;
    hooks.will_save_answer = will_save_answer;
    hooks.extension_routes
        = [](const Ostrel& o) -> const hosts::CommandRoutes* { return o.vscode ? &o.vscode->routes : nullptr; };
    // A pointer rather than a reference, so that "no extension state" (null) stays distinct from
    // "no providers" (an empty list).
    hooks.transfer_providers = [](const Ostrel& o) -> const std::vector<HostTransferProviders>* {
        return o.vscode ? &o.vscode->transfer_providers : nullptr;
    };
    // Gives a changeable object out of a const window: the constness covers the smart pointer in
    // o.vscode and not what it points to.
    hooks.transfers = [](const Ostrel& o) -> EditorTransfers* { return o.vscode ? &o.vscode->transfers : nullptr; };
    // Creates the extension state only where it is missing, so existing state is never replaced.
    // After this call the `transfers` hook above no longer returns null.
    hooks.make_transfers = [](Ostrel& o) {
        if (!o.vscode)
            o.vscode = std::make_shared<VSCodeExtensions>();
    };
    hooks.hand_close_to_custom_editor = hand_close_to_custom_editor;
    hooks.describe_custom_editor_tab_save = describe_custom_editor_tab_save;
    hooks.custom_editors_unsaved = custom_editors_unsaved;
    hooks.editor_held_for_hosts = editor_held_for_hosts;
    // Tells whether an editor is one side of the host's comparison, and which. The title and value
    // are passed as pointers into o.vscode, so the answer must not be kept once the comparison is
    // replaced or cleared.
    hooks.comparison_side = [](const Ostrel& o, std::uint64_t editor) -> std::optional<ComparisonSide> {
        if (!o.vscode || !o.vscode->documents.comparison)
            return std::nullopt;
        const HostComparison& comparison = *o.vscode->documents.comparison;
        // With original 7 and modified 8, editor 9 gets nullopt here, while 7 and 8 go on to the
        // answer below.
        if (editor != comparison.original && editor != comparison.modified)
            return std::nullopt;
        // The last field is true for the original side: true for editor 7 and false for 8 in that
        // case.
        return ComparisonSide { &comparison.title, &comparison.value, editor == comparison.original };
    };
    hooks.language_status = editor_language_status;
    hooks.describe_language_capabilities = describe_language_capabilities;
    hooks.reattach_changed_languages = reattach_changed_languages;
    hooks.reattach_changed_trust = reattach_changed_trust;
    hooks.file_drag_references = file_drag_references;
    hooks.server_documents = [](const Ostrel& o) -> const ServerDocuments& { return o.language.documents; };
    hooks.retained_preview = retained_preview;
    hooks.document_reviews = render_document_reviews;
}

// Gives the language room the extension facts it works from, together with several inspect
// functions that describe window state.
void fill_language_hooks(LanguageHooks& hooks)
{
    hooks.installed_extensions
        = [](const Ostrel& o) -> const std::vector<hosts::HostExtension>* { return o.vscode ? &o.vscode->installed : nullptr; };
    // Hands out a share of the catalog, so a caller may go on reading it even if o.vscode takes
    // another one meanwhile.
    hooks.extension_catalog = [](const Ostrel& o) -> std::shared_ptr<const hosts::ExtensionCatalog> {
        return o.vscode ? o.vscode->catalog : nullptr;
    };
    // Sends the merged settings only when both the extension state and its registry exist;
    // otherwise the change is passed over without an error.
    hooks.tell_command_hosts_folder_configuration = [](Ostrel& o, const std::filesystem::path& folder, const base::json::Value& merged) {
        if (o.vscode && o.vscode->registry)
            broadcast_folder_configuration(*o.vscode->registry, o.vscode->workspace, folder, merged);
    };
    hooks.dispatch_host_window_event = dispatch_host_window_event;
    hooks.progress_notification_titles = progress_notification_titles;
    // Collects only the texts, in the order of the items; without items the result is an empty
    // array and not null.
    hooks.inspect_status_items = [](const Ostrel& o) {
        base::json::Value texts = base::json::Value::array();
        for (const auto& item : o.status_items.items)
            texts.push_back(item.text);
        return texts;
    };
    hooks.inspect_custom_editors = inspect_custom_editors;
    hooks.inspect_extension_pane = inspect_extension_pane;
}

// The extensions' questions to the rooms that own listings and results tabs.
void fill_extensions_hooks(ExtensionsHooks& hooks)
{
    hooks.open_listing_reference = open_listing_reference;
    hooks.describe_results_tab = describe_results_tab;
}

// These are pointers to members of Ostrel, not free functions, so each has to be called on a
// window object.
void fill_pane_hooks(PaneHooks& hooks)
{
    hooks.render = &Ostrel::panes_render;
    hooks.render_pane = &Ostrel::panes_render_pane;
    hooks.render_bottom_bar = &Ostrel::panes_render_bottom_bar;
    hooks.render_operation_dialog = &Ostrel::panes_render_operation_dialog;
    hooks.page_geometry = &Ostrel::panes_page_geometry;
    hooks.close_tab_now = &Ostrel::panes_close_tab_now;
    hooks.duplicate_tab = &Ostrel::panes_duplicate_tab;
    hooks.activate_entry = &Ostrel::panes_activate_entry;
    hooks.load_folder_view = &Ostrel::panes_load_folder_view;
}

} // namespace

// Fills one table per room. Each helper writes only to the table it is given and reads none of the
// others, so the calls may stand in any order.
void fill_room_hooks()
{
    fill_operations_hooks(hooks_to_fill<OperationsHooks>());
    fill_viewers_hooks(hooks_to_fill<ViewersHooks>());
    fill_git_hooks(hooks_to_fill<GitHooks>());
    fill_editor_hooks(hooks_to_fill<EditorHooks>());
    fill_language_hooks(hooks_to_fill<LanguageHooks>());
    fill_extensions_hooks(hooks_to_fill<ExtensionsHooks>());
    fill_pane_hooks(hooks_to_fill<PaneHooks>());
}

} // namespace app::window
