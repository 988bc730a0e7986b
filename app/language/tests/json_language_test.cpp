/*
 * Checks which JSON flavour, if either, the program serves for a document itself. Each case sets a
 * path, an optional explicit language id, a profile flag and whether an extension takes JSON
 * files, and shares one pattern list.
 */
#include "app/language/json_language.hpp"

#include <gtest/gtest.h>

using namespace app::language;

namespace {

TEST(JsonDocumentLanguage, ServesJsonDocumentsThatNoExtensionTakes)
{
    PatternList patterns { { *FilePattern::compile("**/*.schema-data", PatternKind::Including) } };
    // Stands for an installed extension that claims JSON files. It takes plain JSON away, but not
    // the profile's settings or a path matched by the pattern.
    auto json_extension = [](std::string_view path) { return path.ends_with(".json") || path.ends_with(".JSON"); };
    struct Case {
        const char* what;
        std::string path;
        std::optional<std::string_view> language_id;
        bool profile;
        bool extension_for_json;
        std::optional<std::string> language;
    };
    const Case cases[] = {
        { "folder settings", "/p/.vscode/settings.json", std::nullopt, false, true, "jsonc" },
        { "jsonc by extension", "/p/a.JSONC", std::nullopt, false, false, "jsonc" },
        { "json by extension", "/p/data.JSON", std::nullopt, false, false, "json" },
        { "json taken by an extension", "/p/data.JSON", std::nullopt, false, true, std::nullopt },
        { "profile settings stays ours", "/c/settings.json", std::nullopt, true, true, "json" },
        { "schema pattern", "/p/x.schema-data", std::nullopt, false, true, "json" },
        { "not json", "/p/a.ts", std::nullopt, false, false, std::nullopt },
        { "explicit jsonc", "/p/a.txt", "jsonc", false, true, "jsonc" },
        { "explicit other", "/p/a.json", "yaml", false, false, std::nullopt },
        { "a dot file is no extension", "/p/.json", std::nullopt, false, false, std::nullopt },
    };
    for (const auto& c : cases) {
        // The question holds a pointer to the patterns, so they must outlive it. Without an
        // extension the function is empty, not one that answers false.
        JsonDocumentQuestion q { c.path, c.language_id, &patterns, c.profile,
            c.extension_for_json ? std::function<bool(std::string_view)>(json_extension) : nullptr };
        EXPECT_EQ(json_document_language(q), c.language) << c.what;
    }
}

} // namespace
