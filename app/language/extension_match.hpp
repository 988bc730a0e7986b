// Which installed VS Code extension serves a document, decided before anything starts: the
// language id of a path, how strongly an extension serves a language (contributed, dedicated,
// shared, any), the extension chosen among the enabled ones, the folder its language host
// works in and the folder that must be trusted first. The window's language wiring opens the
// document in the chosen extension's language host.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/language/root_markers.hpp"
#include "app/language/session.hpp"

namespace app::hosts {
struct HostExtension;
}

namespace app::language {

// Weakest first; kinds compare by their values.
enum class LanguageMatchKind : unsigned char { AnyLanguage = 0, SharedLanguage = 1, DedicatedLanguage = 2, ContributedLanguage = 3 };

struct LanguageMatch {
    LanguageMatchKind kind { LanguageMatchKind::AnyLanguage };
    std::string language_id;
    bool operator==(const LanguageMatch&) const = default;
};

// The manifest's `capabilities.untrustedWorkspaces.supported`: true, "limited", else not.
enum class UntrustedSupport : unsigned char { Supported = 0, Limited = 1, Unsupported = 2 };

struct ContributedLanguage {
    std::string id;
    std::vector<std::string> file_names;
    std::vector<std::string> extensions; // with their dot, as manifests write them
};

// What the matching reads of one installed extension.
struct LanguageExtension {
    std::string identity; // publisher.name
    std::string display_name;
    std::vector<std::string> activation_events;
    std::vector<ContributedLanguage> languages; // in contribution order
    UntrustedSupport untrusted_support { UntrustedSupport::Unsupported };
};

LanguageExtension language_extension_of(const hosts::HostExtension& extension);

// The VS Code language id of a path: "astro", "jsx", "tsx" and "jsonc" first, then `base_id`
// (what the program's extension table answered, "text" for what it does not know) with
// "bash" as "shellscript", for "text" the Git message and ignore files, else "plaintext".
std::string language_id_for_path(const std::filesystem::path& path, std::string_view base_id);

// (language id, TextMate scope) of Git message files, ignore files and a few extensions.
std::optional<std::pair<std::string, std::string>> git_file_language(const std::filesystem::path& path);

// How the extension serves language `language_id` by its contributions and "onLanguage" events.
std::optional<LanguageMatch> language_activation_events(const LanguageExtension& extension, std::string_view language_id);

// How the extension serves the file at `path`: a contributed language that names the file or
// its extension, else by the events for `path_language` (`language_id_for_path` of the path).
std::optional<LanguageMatch> extension_language_match(const LanguageExtension& extension, const std::filesystem::path& path,
    std::string_view path_language);

// Whether the extension may serve a document of that trust.
bool workspace_support_ok(const LanguageExtension& extension, bool trusted);

// The first folder from `start` upwards that holds ".git" or a regular ".vscode/settings.json";
// the file-system root and `home` end the walk unchecked unless one is `start` itself.
std::optional<std::filesystem::path> find_workspace_root(const std::filesystem::path& start, const std::filesystem::path& home);

// The folder an extension's language host serves the document from: the nearest folder with a
// marker of the language (a repository ends the walk and is the root), else the workspace root
// above the document's folder; without one, the document's folder for this document alone.
// None for a path without a parent folder.
std::optional<WorkspaceScope> language_service_root(const WorkspaceRootMarkers& markers, const std::filesystem::path& path,
    const std::string& language_id, const std::filesystem::path& home);

// A document as the choice sees it.
struct LanguageDocument {
    std::filesystem::path path;
    std::optional<std::string> explicit_language; // set by the user or an extension
    std::string path_language;                    // `language_id_for_path` of the path
    bool typescript { false };                    // a TypeScript or JavaScript document
};

struct ExtensionChoiceContext {
    std::span<const std::string> allowed;                 // the enabled-extension patterns
    std::span<const std::filesystem::path> trusted_folders;
    const WorkspaceRootMarkers& markers;
    std::filesystem::path home;
};

enum class RequireUntrustedSupport : bool { No, Yes };

struct ChosenExtension {
    std::size_t index { 0 }; // in the installed list
    LanguageMatch match;
    WorkspaceScope root;     // its `trusted` says whether the root lies in a trusted folder
    std::optional<std::filesystem::path> untrusted_folder;
};

// The extension that serves the document: the strongest acceptable match among the allowed
// ones (the first in the list among equals); a match at most `SharedLanguage` is acceptable
// only for a document that is not TypeScript or JavaScript.
std::optional<ChosenExtension> choose_language_extension(const LanguageDocument& document, std::span<const LanguageExtension> extensions,
    const ExtensionChoiceContext& context, RequireUntrustedSupport require);

// An extension that serves the document beside its first service (a linter beside a language
// client or the built-in TypeScript server).
struct AdditionalExtension {
    std::size_t index { 0 }; // in the installed list
    LanguageMatch match;
    WorkspaceScope root;     // `trusted`: the root and the document both lie in trusted folders
};

// The allowed extensions, in list order, that serve the document too: those not in `attached`
// (identities) that match it, and for a TypeScript or JavaScript document only by a shared or
// any-language match (a stronger one is the provider choice's); for a projected document only
// up to a shared match. Each runs only where it supports the document's trust. `document.path`
// is the document's real path.
std::vector<AdditionalExtension> additional_language_extensions(const LanguageDocument& document,
    std::span<const LanguageExtension> extensions, const ExtensionChoiceContext& context, std::span<const std::string> attached,
    bool projected);

inline constexpr std::string_view restricted_mode_unavailable = "{} unavailable in Restricted Mode";

} // namespace app::language
