// Which built-in service serves a local editor document, before anything is started: the
// TypeScript provider setting and the trust gate of the built-in TypeScript server, the root
// folder and trust of the JSON language service, and what that service is told at start.
// The window turns the answers into launches (window/language_services).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/framing.hpp"

namespace app::language {

// The effective `editor.typescriptProvider` of a folder.
enum class TypeScriptProviderChoice : unsigned char { Unset = 0, Bundled = 1, External = 2, Disabled = 3 };

// "bundled", "external" and "disabled" name their choice; anything else (no value, another
// type, another string) is `Unset`.
TypeScriptProviderChoice typescript_provider_choice(const Json* value);

// The id itself when it is "typescript", "typescriptreact", "javascript" or
// "javascriptreact"; none otherwise.
std::optional<std::string> typescript_language_id(std::string_view id);

inline constexpr std::string_view external_typescript_missing = "No matching TypeScript extension enabled. Install or enable one in F11.";
inline constexpr std::string_view typescript_disabled = "TypeScript language services disabled";
inline constexpr std::string_view bundled_typescript_needs_trust = "Bundled TypeScript requires workspace trust";
// The server id of the bundled TypeScript server's connections.
inline constexpr std::string_view bundled_typescript_server = "ostrel.typescript";

// The decision for a TypeScript or JavaScript document of a local folder when no installed
// extension serves it: the built-in server, or the status line that says why not (with the
// folder put forward for trust when trusting it would help).
struct LocalTypeScriptDecision {
    bool builtin { false };
    std::optional<std::string> status;
    bool ask_trust { false };
    bool operator==(const LocalTypeScriptDecision&) const = default;
};
LocalTypeScriptDecision choose_local_typescript(TypeScriptProviderChoice choice, bool trusted);

// The folder that must be trusted before `document`, found under the workspace folder
// `root`, may be served: the root while it lies outside every trusted folder; else the
// document's own folder when the document lies in none; none when it is trusted.
std::optional<std::filesystem::path> untrusted_folder_for(const std::filesystem::path& document,
    std::span<const std::filesystem::path> trusted_folders, const std::filesystem::path& root);

// The one folder each window puts forward for a trust prompt at a time, never the same
// folder twice.
class TrustPrompts {
public:
    // True when `folder` becomes the pending one.
    bool put_forward(const std::filesystem::path& folder);
    const std::optional<std::filesystem::path>& pending() const { return m_pending; }
    // The prompt was answered or dismissed: another folder may come forward.
    void settle() { m_pending.reset(); }

private:
    std::optional<std::filesystem::path> m_pending;
    std::vector<std::filesystem::path> m_offered;
};

// ---- The JSON language service ----------------------------------------------------------

inline constexpr std::string_view profile_json_server = "ostrel.profile-json";
inline constexpr std::string_view json_language_server = "ostrel.json-language";
inline constexpr std::string_view json_service_label = "JSON Language Service";
inline constexpr std::string_view json_node_missing = "JSON language support requires Node.js 22.15 or newer";

// The folder a JSON document's server works in: the editor's workspace folder; else, for
// ".vscode/settings.json", the folder holding ".vscode"; else the workspace root above the
// document's folder; else that folder. None for a path without a parent.
std::optional<std::filesystem::path> json_service_root(const std::filesystem::path& document,
    const std::optional<std::filesystem::path>& workspace_folder, const std::filesystem::path& home);

// Whether the profile's settings file is `document`: the same path, or the same name and the
// real path of the profile's file.
bool is_profile_settings_file(const std::filesystem::path& document, const std::filesystem::path& configuration_folder);

// The initialization options of a JSON service, members in this order: "schemas",
// "extensionRoots", "trusted".
Json json_service_options(Json schemas, const std::vector<std::string>& extension_roots, bool trusted);
// The one association of the profile's settings file.
Json profile_settings_associations(Json settings_schema);
// The extensions' associations, then the folder settings schema for ".vscode/settings.json".
Json folder_settings_associations(Json extension_associations, Json folder_schema);

} // namespace app::language
