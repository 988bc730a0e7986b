// Which local documents the JSON language service serves, and under which language id:
// "json" and "jsonc" documents by their explicit language, their name or the extensions'
// schema patterns, unless an installed extension serves the file itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/language/pattern_groups.hpp"

namespace app::language {

struct JsonDocumentQuestion {
    std::string_view path;
    // The editor's explicit language id, when it has one.
    std::optional<std::string_view> language_id;
    // The extensions' `jsonValidation` file patterns.
    const PatternList* schema_patterns { nullptr };
    bool is_profile_settings { false };
    // Whether an installed extension serves this path.
    std::function<bool(std::string_view path)> extension_serves;
};

// "json", "jsonc", or none when the JSON service does not serve the document.
std::optional<std::string> json_document_language(const JsonDocumentQuestion& question);

} // namespace app::language
