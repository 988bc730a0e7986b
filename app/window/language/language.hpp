// The window's language servers: each editor of a local file whose language has a server
// gets a document on that server's connection (one connection per server and workspace
// root, kept in the window's registry), synced every frame; the server's diagnostics reach
// the editor's underlines, and its completion, hover, definitions and code actions serve the
// editor's providers. A definition in another file opens that file in an editor at its place.
// Closing an editor closes its document; closing the window stops every server.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/commands/availability.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/editor/documents.hpp"
#include "app/hosts/diagnostics_exchange.hpp"
#include "app/language/documents.hpp"
#include "app/language/registry.hpp"
#include "app/window/editor/server_documents.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language_commands.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/language/language_services.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/language/workspace_settings_scan.hpp"
#include "gui/context.hpp"
#include "gui/executor.hpp"

namespace app::window {

class Ostrel;

struct WindowLanguage {
    std::unique_ptr<language::LanguageServerRegistry> registry;
    // The server document of each editor (by editor document id) that has one.
    ServerDocuments documents;
    // The documents of the extensions that serve an editor beside that one (a linter beside a
    // language client or the built-in server), by editor document id: their diagnostics show
    // with the first one's, its providers alone serve the editor.
    std::map<std::uint64_t, language::SyncedDocuments> additional;
    // Editors already looked at, with or without a server for their language.
    std::set<std::uint64_t> considered;
    // A definition in another file: where its editor's caret goes once the file is open.
    struct Reveal {
        std::filesystem::path path; // an archive member's display text for a member
        ::text::ByteCount offset;
        // A protocol position instead of the offset, placed once the file's text is there.
        std::optional<::text::Position> position {};
    };
    std::optional<Reveal> reveal;
    // The workspace settings last applied to each folder (its second layer), by folder.
    std::map<std::filesystem::path, language::Json> folder_settings;
    // The background look at those files for changes made outside the window.
    WorkspaceSettingsScan settings_scan;
    // What the inspection file last held (test builds only).
    std::string inspected;
    // The workspace-root markers: the built-in manifest's, then those of the profile's
    // declarative extensions (set by the extension rescan).
    language::WorkspaceRootMarkers root_markers = language::builtin_workspace_manifest();
    // Which service serves which document: tree services, the trust prompt, refusals.
    LanguageServices services;
    // Per editor with a server document: what it types, watched for on-type formatting.
    std::map<std::uint64_t, gui::Subscription> typed_triggers;
    // The language hosts' messages waiting for the user, and the one shown.
    HostMessages host_messages;
    // The language command whose answer is awaited.
    LanguageCommandState commands;
    // The language set for an editor (by editor id) instead of the one its path names.
    std::map<std::uint64_t, std::string> language_overrides;
    // Per editor: the connection and document version its semantic tokens were last asked
    // at. Emptied when settings change, so that every editor asks again.
    struct SemanticTokenRequest {
        std::uint64_t generation { 0 };
        std::int32_t version { 0 };
    };
    std::map<std::uint64_t, SemanticTokenRequest> semantic_tokens;
    // The diagnostics the extension hosts see, and what each was last told.
    hosts::DiagnosticsExchange host_diagnostics;
    // The language hosts' quick inputs, routing handles and virtual documents.
    LanguageHostWindow host_window;
    // The rules that give documents a projection for the TypeScript server.
    WindowProjection projection;
    // The connections (by generation) the window ended on purpose, as a host that makes way
    // for a trusted one: their end is no failure to tell the user of.
    std::set<std::uint64_t> retired;
};

// Every server document of the editor `id`: the first one, then those beside it.
language::SyncedDocuments editor_server_documents(const Ostrel& ostrel, std::uint64_t id);

// The workspace scope that serves the editor's file now: the nearest root its language marks,
// else its folder for this file alone; trusted as that folder is.
language::WorkspaceScope editor_workspace_scope(const Ostrel& ostrel, const editor::EditorDocument& document);
// The server and scope that would serve the editor now; none without one. Asking puts no
// trust prompt forward.
std::optional<language::ServerKey> editor_service_key(Ostrel& ostrel, const editor::EditorDocument& document);
// The language the editor has when nothing changes it: the one set for it, else the one its
// path names.
std::string editor_detected_language(const Ostrel& ostrel, const editor::EditorDocument& document);

// Frame duty: starts servers for new editors, syncs every document's text (O(1) when it
// did not change), closes the documents of editors that went, moves a pending reveal's caret.
bool sync_language_documents(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The language host of the installed extension `identity` for `folder` with that trust: the
// one that runs, else started as for the folder's documents; kept past the idle time, as what
// it is started for (an activation, a restored panel, a link) holds no document. None when the
// extension is not installed.
std::shared_ptr<language::LanguageConnection> start_extension_language_host(Ostrel& ostrel, std::string_view identity,
    const std::filesystem::path& folder, bool trusted);

// The handler of the `LanguageEvent` app events: providers, readiness, diagnostics, failures.
void handle_language_event(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

// The id of the code-action provider of one language connection (by its generation): one
// provider per connection serving the editor, so the chosen action goes back to the
// connection that listed it.
inline constexpr std::string_view code_action_provider_prefix = "ostrel-lsp-";
inline std::string code_action_provider_id(std::uint64_t generation)
{
    return std::string(code_action_provider_prefix) + std::to_string(generation);
}

// The language facts of the command conditions for the editor `id`: formatting (44) and
// range formatting (45) when its server offers them.
void describe_language_capabilities(const Ostrel& ostrel, std::uint64_t id, commands::CommandStateSnapshot& snapshot);

// "format-document" and "format-selection": the server's edits applied to the active editor
// while its text is still the one they were made for.
void fill_language_entry_points(commands::EntryPoints& entries);

// A folder's workspace settings changed: the language hosts serving that folder are told,
// and the TypeScript servers get their configuration again. The same settings twice send
// nothing.
void apply_folder_configuration(Ostrel& ostrel, const std::filesystem::path& folder, const language::Json& settings);

// The one place an editor's language changes (none: detected from its path again): its
// server document is closed, and the next frame opens it again for the editor's language
// and file (after a Save as, under the new name).
void editor_set_language(Ostrel& ostrel, std::uint64_t id, std::optional<std::string> language, gui::App& app);

// The editor's server document goes (its language stays); the next frame attaches it again.
void detach_language_document(Ostrel& ostrel, std::uint64_t id, gui::App& app);

// Stops every server of the window; the editors that had servers are attached again by the
// next frame, to new servers.
void reset_language_servers(Ostrel& ostrel, gui::App& app);

// Stops every server of the window and waits (bounded) until each is reaped.
void stop_language_servers(Ostrel& ostrel);

} // namespace app::window
