// What the window reads from the answers of whole-document language commands: the small
// instruction a language host answers a command with (go to a location, or a status text),
// the source action an import clean-up applies, and the TypeScript project status line.
// Pure readers; the window (app/window/language_commands) sends, waits and applies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/language/records.hpp"
#include "base/result.hpp"

namespace app::language {

struct GoToLocation {
    ProtocolLocation location;
    bool operator==(const GoToLocation&) const = default;
};
struct StatusResult {
    std::string message;
    bool operator==(const StatusResult&) const = default;
};
using LanguageCommandResult = std::variant<GoToLocation, StatusResult>;

struct LanguageCommandAnswer {
    LanguageCommandResult result;
    // The document version the answer was computed for, when the reply names one as a
    // JSON integer that fits 64 signed bits.
    std::optional<std::int64_t> document_version;
    bool operator==(const LanguageCommandAnswer&) const = default;
};

// None for a `null` reply; otherwise the variant tagged by `type` ("goToLocation",
// "status"), other members ignored, with the record reader's own error texts.
base::Result<std::optional<LanguageCommandAnswer>> read_language_command_reply(const Json& reply);

inline constexpr std::string_view language_commands_channel = "VS Code commands";
inline constexpr std::string_view language_command_notice_title = "VS Code Extension";
inline constexpr std::string_view language_disconnected = "Language server disconnected";

// "ostrel/executeCommand" for the editor's primary selection, in the form the language host
// reads: the document, the selection's anchor and caret (protocol positions), the command
// name and its arguments.
Json execute_command_params(std::string_view command, std::string_view uri, const ProtocolPosition& anchor,
    const ProtocolPosition& active, Json arguments = Json::array());

// The whole-document import clean-ups and the action of a code-action reply they use: the
// first whose kind is the requested one or lies under it ("source.organizeImports.ts" for
// "source.organizeImports"). None when no action fits; "Missing workspace edits" when the
// one that fits carries no edit. A language host lists its actions without their edits (it
// keeps them and performs the action itself): with `host_performs`, such an action is chosen
// with the host's `data` to perform it by.
bool kind_in_section(std::string_view kind, std::string_view section);
struct ChosenSourceAction {
    std::string title;
    Json edit;
    std::optional<Json> host_action;
};
base::Result<std::optional<ChosenSourceAction>> choose_source_action(const Json& reply, std::string_view kind,
    bool host_performs = false);

inline constexpr std::string_view source_action_title = "Source Action";
inline constexpr std::string_view no_import_changes = "No import changes";
inline constexpr std::string_view language_provider_changed = "Language provider changed";
inline constexpr std::string_view source_document_changed = "Document changed. Run the command again.";
inline constexpr std::string_view missing_workspace_edits = "Missing workspace edits";
inline constexpr std::string_view project_status_title = "TypeScript project";
inline constexpr std::string_view typescript_restart_status = "Bundled TypeScript restart requested";

// "Bundled TypeScript #{connection} · {configuration or "Inferred project"} · {n} open · {root}"
// from a "custom/projectInfo" reply.
std::string project_status_text(std::uint64_t connection, const Json& reply, std::size_t open_documents,
    const std::filesystem::path& root);

} // namespace app::language
