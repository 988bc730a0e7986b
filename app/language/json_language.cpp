/*
 * Settles a document's language in two steps: it finds a candidate id from the path and the schema
 * patterns, then lets an extension that serves the path take the document away. An explicit
 * language id from the editor bypasses both steps.
 */
#include "app/language/json_language.hpp"

#include "base/utf8.hpp"

namespace app::language {

namespace {

bool is_folder_settings(std::string_view path) { return path == ".vscode/settings.json" || path.ends_with("/.vscode/settings.json"); }

std::string_view extension_of(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    // A leading dot belongs to the name: ".json" has no extension, while "a.b.json" has "json".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

} // namespace

std::optional<std::string> json_document_language(const JsonDocumentQuestion& q)
{
    if (q.language_id) {
        if (*q.language_id == "json" || *q.language_id == "jsonc")
            return std::string(*q.language_id);
        return std::nullopt;
    }
    bool patterns = q.schema_patterns && path_matches_pattern_groups(*q.schema_patterns, q.path);
    std::string_view extension = extension_of(q.path);
    std::optional<std::string> language;
    if (is_folder_settings(q.path) || base::utf8::equals_ignoring_ascii_case(extension, "jsonc"))
        language = "jsonc";
    else if (base::utf8::equals_ignoring_ascii_case(extension, "json") || patterns)
        language = "json";
    if (!language)
        return std::nullopt;
    // Tested before extension_serves, so these files keep their language whatever the extensions
    // say. Being profile settings gives no language by itself; one must have been found above.
    if (q.is_profile_settings || is_folder_settings(q.path) || patterns)
        return language;
    if (q.extension_serves && q.extension_serves(q.path))
        return std::nullopt;
    return language;
}

} // namespace app::language
