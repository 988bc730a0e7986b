#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_workspace_edits.hpp"

#include <filesystem>

#include "app/language/connection.hpp"
#include "app/language/documents.hpp"
#include "app/language/registry.hpp"
#include "app/window/editor/host_workspace_edits.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"

namespace app::window {

namespace fs = std::filesystem;
using language::Json;

std::optional<fs::path> trusted_host_folder(const Ostrel& ostrel, std::uint64_t generation)
{
    if (!ostrel.language.registry)
        return std::nullopt;
    for (const auto& [key, connection] : ostrel.language.registry->servers()) {
        if (connection->generation() != generation)
            continue;
        if (!key.scope.trusted || ostrel.is_restricted(panels::PanelLocation::local(key.scope.folder)))
            return std::nullopt;
        return key.scope.folder;
    }
    return std::nullopt;
}

namespace {

constexpr std::string_view source_changed = "The command or source document changed";

bool host_is_running(const Ostrel& ostrel, std::uint64_t generation)
{
    if (!ostrel.language.registry)
        return false;
    for (const auto& [key, connection] : ostrel.language.registry->servers())
        if (connection->generation() == generation)
            return connection->running();
    return false;
}

// Answers the host with the {uri, version, text} of its documents in the editors at `paths`,
// once their texts have gone to it. The host's session says which version that is: it may
// have sent several of an editor's changes as one, and a host that heard the editor's own
// count would take what follows for older text and drop it.
void answer_changed_documents(Ostrel& ostrel, std::uint64_t generation, const std::vector<fs::path>& paths,
    const language::event::HostAnswer& answer, gui::App& app)
{
    std::vector<std::uint64_t> keys;
    language::LanguageConnection* connection = nullptr;
    for (const fs::path& path : paths) {
        for (auto& [id, document] : ostrel.editors.documents) {
            std::error_code ec;
            if (document.member || fs::canonical(document.path, ec) != path || ec)
                continue;
            auto served = ostrel.language.documents.find(id);
            if (served == ostrel.language.documents.end() || served->second->connection().generation() != generation)
                continue;
            served->second->sync_text(document.view.read(app).document());
            keys.push_back(id);
            connection = &served->second->connection();
        }
    }
    // Sent now rather than after the typing pause: the host's next edit in the same command
    // names the version of this answer, which the session must have sent by then.
    if (!connection || !connection->send(language::message::Flush { std::move(keys), [answer](Json told) { answer.send(std::move(told)); } }))
        answer.send(Json::array());
}

} // namespace

void apply_language_host_workspace_edit(Ostrel& ostrel, const language::event::WorkspaceEdit& event, gui::Window& window,
    gui::Context<Ostrel>& cx)
{
    auto refuse = [&](std::string_view text) { event.answer.send(Json { { "error", text } }); };
    // A command's document that closed since cannot be the one the command edits.
    if (!host_is_running(ostrel, event.generation) || (!event.rename && !ostrel.editors.documents.find(event.key))) {
        refuse(source_changed);
        return;
    }
    std::vector<fs::path> folders;
    if (auto folder = trusted_host_folder(ostrel, event.generation))
        folders.push_back(*folder);
    auto changed = apply_workspace_changes(ostrel, std::move(folders), event.files, window, cx);
    // The host fails the extension's action or applyEdit with the text; the user hears of it
    // from there.
    if (!changed) {
        refuse(changed.error().message());
        return;
    }
    answer_changed_documents(ostrel, event.generation, *changed, event.answer, cx.app());
    cx.notify();
}

} // namespace app::window
