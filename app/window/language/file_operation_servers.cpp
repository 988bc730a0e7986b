/*
 * Gathers the connections concerned by each file operation from all windows, then notifies them.
 * Gathering also syncs the open documents, so it has to finish in every window before the first
 * message goes out.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/language/file_operation_servers.hpp"

#include "app/window/core/window_records.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

void collect_file_operation_connections(language::FileOperationKind kind, const std::filesystem::path& old_path,
    const std::filesystem::path& new_path, language::ChosenConnections& chosen, Ostrel& ostrel, gui::App& app)
{
    // Without a registry nothing is chosen, yet the documents below are still synced.
    if (ostrel.language.registry) {
        std::vector<std::shared_ptr<language::LanguageConnection>> connections;
        for (const auto& [key, connection] : ostrel.language.registry->servers())
            connections.push_back(connection);
        language::choose_file_operation_connections(kind, old_path, new_path, connections, chosen);
    }
    for (const auto& [id, synced] : ostrel.language.documents)
        if (editor::EditorDocument* document = ostrel.editors.documents.find(id))
            synced->sync_text(document->view.read(app).document());
}

void tell_language_servers_later(std::vector<FileOperation> operations, gui::App& app)
{
    if (operations.empty())
        return;
    // The closure owns the operations, since the caller's vector may be gone when it runs.
    app.defer([operations = std::move(operations)](gui::App& a) {
        auto windows = ostrel_windows(a);
        for (const FileOperation& operation : operations) {
            // Fresh for each operation, so connections chosen for one are not told of the next,
            // but shared by all windows, so a server and root found in two windows is told once.
            language::ChosenConnections chosen;
            for (OstrelWindow& window : windows)
                window.ostrel.update(a, [&](Ostrel& ostrel, gui::Context<Ostrel>&) {
                    collect_file_operation_connections(operation.kind, operation.old_path, operation.new_path, chosen, ostrel, a);
                });
            for (auto& [key, connection] : chosen)
                language::send_file_operation(*connection, operation.kind, operation.old_path, operation.new_path);
        }
    });
}

} // namespace app::window
