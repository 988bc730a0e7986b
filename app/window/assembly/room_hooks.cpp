// The hooks of the rooms below filled in by the rooms above that know the answers
// (core/room_hooks.hpp).
#include "app/window/core/room_hooks.hpp"

#include "app/window/core/ostrel.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/editor/text_documents.hpp"
#include "app/window/extensions/extension_terminals.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/git/hooks.hpp"
#include "app/window/language/file_operation_servers.hpp"
#include "app/window/language/file_preparations.hpp"
#include "app/window/language/language_host_filesystems.hpp"
#include "app/window/operations/hooks.hpp"
#include "app/window/panes/collections.hpp"
#include "app/window/panes/resource_menus.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "app/window/viewers/hooks.hpp"
#include "app/window/viewers/processes.hpp"
#include "app/window/viewers/viewers.hpp"
#include "gui/context.hpp"

namespace app::window {

namespace {

void fill_operations_hooks(OperationsHooks& hooks)
{
    hooks.follow_moved_editors = follow_moved_editors;
    hooks.follow_moved_references = follow_moved_references;
    hooks.prepares_for = window_prepares_for;
    hooks.preparation_handlers = file_preparation_handlers;
    hooks.hold_moved_file_edits = [](const Ostrel& o, const core::RelocatedWithData& moved) {
        hold_prepared_file_edits(o, { moved.items, moved.from, moved.to }, could_not_update_imports);
    };
    hooks.apply_held_file_edits = apply_held_file_edits;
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
    hooks.editor_documents = [](const Ostrel& o) -> const editor::EditorDocuments& { return o.editors.documents; };
    hooks.extension_routes
        = [](const Ostrel& o) -> const hosts::CommandRoutes* { return o.vscode ? &o.vscode->routes : nullptr; };
}

void fill_editor_hooks(EditorHooks& hooks)
{
    hooks.host_trusted_root = host_terminal_root;
}

} // namespace

void fill_room_hooks()
{
    fill_operations_hooks(hooks_to_fill<OperationsHooks>());
    fill_viewers_hooks(hooks_to_fill<ViewersHooks>());
    fill_git_hooks(hooks_to_fill<GitHooks>());
    fill_editor_hooks(hooks_to_fill<EditorHooks>());
}

} // namespace app::window
