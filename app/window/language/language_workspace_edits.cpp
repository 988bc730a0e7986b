#include "app/window/language/language_workspace_edits.hpp"

#include <filesystem>
#include <set>

#include "app/language/connection.hpp"
#include "app/language/documents.hpp"
#include "app/language/registry.hpp"
#include "app/window/extensions/host_workspace_edits.hpp"
#include "app/window/core/ostrel.hpp"
#include "text/rope_ext.hpp"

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

// The {uri, version, text} of the host's documents in the editors at `paths`, once each
// editor's text has gone to its server.
Json changed_documents(Ostrel& ostrel, std::uint64_t generation, const std::vector<fs::path>& paths, gui::App& app)
{
    Json out = Json::array();
    std::set<std::string> told;
    for (const fs::path& path : paths) {
        for (auto& [id, document] : ostrel.editors.documents) {
            std::error_code ec;
            if (document.member || fs::canonical(document.path, ec) != path || ec)
                continue;
            auto served = ostrel.language.documents.find(id);
            if (served == ostrel.language.documents.end() || served->second->connection().generation() != generation)
                continue;
            served->second->sync_text(document.view.read(app).document());
            // Sent now rather than after the typing pause: the host's next edit in the same
            // command names the version of this answer, which the session must have sent by then.
            (void)served->second->connection().send(language::message::Flush { id });
            if (!told.insert(served->second->uri()).second)
                continue;
            out.push_back(Json { { "uri", served->second->uri() }, { "version", served->second->version() },
                { "text", ::text::rope_to_string(served->second->text()) } });
        }
    }
    return out;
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
    event.answer.send(changed_documents(ostrel, event.generation, *changed, cx.app()));
    cx.notify();
}

} // namespace app::window
