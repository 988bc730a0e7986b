// The catalog of what installed extensions contribute, from real extension folders: viewers,
// languages with their comment tokens, JSON validation addresses, settings with their
// defaults and restrictions, and configuration defaults through the schema's gate.
#include <gtest/gtest.h>

#include <fstream>

#include "app/hosts/extension_catalog.hpp"
#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::hosts;
using base::json::Value;
namespace fs = std::filesystem;

// The manifest is written to disk and also returned parsed, so both forms agree. Creating a folder
// that already exists does no harm, which lets a test put other files there first.
CatalogExtension write_extension(const fs::path& root, const std::string& identifier, const char* manifest)
{
    fs::create_directories(root);
    std::ofstream(root / "package.json") << manifest;
    return { identifier, root, base::json::parse(manifest).value() };
}

TEST(ExtensionCatalog, ContributionsAreReadAndMalformedOnesSkippedAlone)
{
    base::testing::TempDir dir;
    fs::path one = dir.path() / "acme.one";
    fs::path two = dir.path() / "zed.two";
    // Also creates the extension's folder itself, which must exist before the streams below can
    // open files in it.
    fs::create_directories(one / "schemas");
    // Comments, a trailing comma and a byte-order mark are all allowed in a language's configuration.
    std::ofstream(one / "language.json") << "\xEF\xBB\xBF{ // line comments\n \"comments\": { \"lineComment\": \"#\", }, }";
    // The file exists and holds a valid token, so its absence from the catalog can only come from
    // its place outside the extension's folder.
    std::ofstream(dir.path() / "outside.json") << R"({ "comments": { "lineComment": "!" } })";
    // Supplies the text for "%name%" in the manifest, which the schema later shows as the title
    // "First One".
    std::ofstream(one / "package.nls.json") << R"({ "name": "First One" })";
    // Valid and malformed entries are mixed so that one bad entry can be seen not to spoil its
    // neighbours: the number 7 among the extensions, a language without an id, a schema path
    // leaving the folder and an ftp address.
    auto first = write_extension(one, "acme.one", R"({
      "name": "one", "displayName": "%name%",
      "capabilities": { "untrustedWorkspaces": { "supported": "limited", "restrictedConfigurations": ["one.path"] } },
      "contributes": {
        "ostrelViewer": { "label": "Markdown View", "extensions": ["MD", 7, "mdx"] },
        "ostrelVirtualDocuments": [{ "scheme": "one", "script": "docs.js" }],
        "languages": [
          { "id": "conf", "extensions": [".CONF"], "filenames": ["Confile"], "configuration": "./language.json" },
          { "id": "escapee", "configuration": "../outside.json" },
          { "extensions": [".nothing"] }
        ],
        "jsonValidation": [
          { "fileMatch": "one.json", "url": "./schemas/one.schema.json" },
          { "fileMatch": ["*.two.json", 3], "url": "https://example.invalid/two.json" },
          { "fileMatch": "x.json", "url": "../escape.json" },
          { "fileMatch": "y.json", "url": "ftp://example.invalid/y.json" }
        ],
        "configuration": { "title": "One", "properties": {
          "one.path": { "type": "string", "default": "/usr" },
          "one.secret": { "type": "string", "restricted": true },
          "one.machine": { "type": "number", "default": 1, "scope": "machine" }
        } }
      }})");
    // "configuration" is not an object here, yet the same manifest's configuration defaults must
    // still take effect.
    auto second = write_extension(two, "zed.two", R"({
      "name": "two",
      "contributes": {
        "ostrelViewer": { "label": "Other View", "extensions": ["md"] },
        "configuration": 5,
        "configurationDefaults": {
          "one.path": "/opt",
          "one.machine": 2,
          "unknown.key": true,
          "[conf]": { "one.path": "/etc", "unknown.key": 1 },
          "[empty]": { "unknown.key": 1 },
          "[bad]": 3
        }
      }})");
    // The order of the list matters, because both extensions claim "md" and the earlier one keeps
    // it.
    ExtensionCatalog catalog = build_extension_catalog({ first, second }, "en");

    // The two are "md", lowered from "MD", and "mdx".
    ASSERT_EQ(catalog.viewer_providers.size(), 2u);
    EXPECT_EQ(catalog.viewer_providers.at("md").identifier, "acme.one") << "the first extension keeps a file extension";
    EXPECT_EQ(catalog.viewer_providers.at("md").label, "Markdown View");
    EXPECT_EQ(catalog.virtual_documents.at("acme.one").value[0]["script"], "docs.js");

    // A refused configuration file costs "escapee" its comment tokens only; the language itself
    // stays.
    EXPECT_EQ(catalog.language_ids, (std::set<std::string> { "conf", "escapee" }));
    // File extensions and names are stored in lower case: ".CONF" is found as ".conf" and
    // "Confile" as "confile".
    EXPECT_EQ(catalog.file_extensions.at(".conf"), "conf");
    EXPECT_EQ(catalog.file_names.at("confile"), "conf");
    EXPECT_EQ(catalog.comment_tokens.at("conf")["lineComment"], "#");
    EXPECT_FALSE(catalog.comment_tokens.contains("escapee")) << "a configuration outside the folder is not read";

    // Four entries were given; the escaping path and the ftp address are dropped.
    ASSERT_EQ(catalog.json_schema_associations.size(), 2u);
    // The expected path is canonical because the temporary folder may be reached through a
    // symbolic link. The schema file is never created, so an association does not depend on its
    // existence.
    auto local = base::path_to_file_uri(fs::canonical(one) / "schemas" / "one.schema.json");
    EXPECT_EQ(catalog.json_schema_associations[0]["uri"], *local);
    EXPECT_EQ(catalog.json_schema_associations[0]["fileMatch"], Value::array({ "one.json" })) << "one string is a list of one";
    EXPECT_EQ(catalog.json_schema_associations[1]["fileMatch"], Value::array({ "*.two.json" }));
    EXPECT_TRUE(catalog.allowed_local_schemas.contains(fs::canonical(one) / "schemas" / "one.schema.json"));
    ASSERT_EQ(catalog.json_validation.size(), 2u);
    EXPECT_TRUE(catalog.json_validation[1].patterns[0].matches("a.two.json"));

    // Settings: the extension's section in the schema, its defaults, what untrusted folders may not set.
    ASSERT_TRUE(catalog.settings_schema.properties.contains("one.path"));
    EXPECT_EQ(catalog.settings_schema.properties.at("one.path").source_title, "First One");
    // "one.path" is named in the manifest's list of restricted configurations, while "one.secret"
    // carries its own flag. "one.machine" has neither and stays out, despite its scope.
    EXPECT_EQ(catalog.restricted_settings, (std::set<std::string> { "one.path", "one.secret" }));
    EXPECT_EQ(catalog.default_values["one.path"], "/opt") << "a configuration default replaces the contributed one";
    // A string setting without a default gets the empty string.
    EXPECT_EQ(catalog.default_values["one.secret"], "");
    EXPECT_EQ(catalog.default_values["one.machine"], 1) << "a machine setting takes no configuration default";
    EXPECT_FALSE(catalog.default_values.contains("unknown.key"));
    // Inside a language block unknown keys are removed one by one, and the known key survives.
    EXPECT_EQ(catalog.default_values["[conf]"], (Value { { "one.path", "/etc" } }));
    // Its only key was unknown, and a block left with nothing is dropped as a whole.
    EXPECT_FALSE(catalog.default_values.contains("[empty]"));
    EXPECT_FALSE(catalog.default_values.contains("[bad]"));
    // Names the extension whose value is in force, not the one that declared the setting.
    EXPECT_EQ(catalog.default_contributors.at("one.path"), "zed.two");
    EXPECT_EQ(catalog.language_override_keys, (std::set<std::string> { "[conf]" }));
    EXPECT_TRUE(catalog.settings_schema.properties.contains("[conf]"));
}

} // namespace
