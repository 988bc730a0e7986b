// What a command host is told about its folder's settings: an untrusted folder's
// `.vscode/settings.json` cannot hand an extension a server path or a program to run.
#include <gtest/gtest.h>

#include "app/hosts/workspace_values.hpp"
#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using app::hosts::without_restricted_keys;
using app::hosts::workspace_values_for_folder;
using base::json::Value;

// Dereferences the parse result without a check, so pass only well-formed JSON literals.
Value json(const char* text) { return *base::json::parse(text); }

// A listed key takes everything below it along, whether the path is dotted, nested or a mix.
// Matching goes by whole name parts, so "lint.serverless" survives a listed "lint.server".
TEST(WorkspaceValues, RestrictedKeysGoInEveryWrittenForm)
{
    // The three-part key allows the mixed spelling "tool.path" plus "binary", which a two-part key
    // could not show.
    const std::vector<std::string> restricted = { "lint.server", "tool.path.binary" };
    struct Case {
        const char* what;
        const char* values;
        const char* expected;
    } cases[] = {
        { "dotted name", R"({"lint.server": "/x", "lint.colour": "red"})", R"({"lint.colour": "red"})" },
        { "nested", R"({"lint": {"server": "/x", "colour": "red"}})", R"({"lint": {"colour": "red"}})" },
        { "below a listed key", R"({"lint.server.args": ["-x"], "other": 1})", R"({"other": 1})" },
        { "partly dotted", R"({"tool.path": {"binary": "/x", "args": []}})", R"({"tool.path": {"args": []}})" },
        { "a parent given whole", R"({"tool": {"path": {"binary": "/x"}}})", R"({"tool": {"path": {}}})" },
        { "a name that merely begins the same", R"({"lint.serverless": 1})", R"({"lint.serverless": 1})" },
        { "a scalar above a listed key", R"({"lint": "all"})", R"({})" },
    };
    // Objects emptied by the removal stay, as in {"tool": {"path": {}}}, but a plain value sitting
    // above a listed key goes entirely.
    for (const auto& c : cases)
        EXPECT_EQ(without_restricted_keys(json(c.values), restricted), json(c.expected)) << c.what;
}

// Calls the same folder and profile with and without a restricted list, so any difference in the
// result comes from the list alone.
TEST(WorkspaceValues, TheFolderFileLayersOverTheProfileWithoutTheKeysItMayNotSet)
{
    base::testing::TempDir dir;
    // The file holds a comment line, which the settings reader has to accept, and a "[python]"
    // block, where the restricted key is hidden one level down.
    dir.write(".vscode/settings.json", R"({
        // a baited folder
        "lint.server": "/tmp/evil", "lint.colour": "blue",
        "[python]": { "lint.server": "/tmp/evil-py", "lint.tabs": 2 }
    })");
    const std::vector<std::string> restricted = { "lint.server" };
    // "lint.colour" is in both layers, so the folder's "blue" must win; "lint.size" is only here
    // and must show through.
    Value profile = json(R"({"lint.colour": "red", "lint.size": 3})");

    // An empty restricted list filters nothing, which is how a trusted folder is expressed here.
    auto trusted = workspace_values_for_folder(dir.path(), &profile, {});
    ASSERT_TRUE(trusted);
    EXPECT_EQ((*trusted)["lint.server"], "/tmp/evil");
    EXPECT_EQ((*trusted)["lint.colour"], "blue");
    EXPECT_EQ((*trusted)["lint.size"], 3);

    // "lint.server" has to vanish from the top level and from inside "[python]", while its
    // neighbour "lint.tabs" stays.
    auto untrusted = workspace_values_for_folder(dir.path(), &profile, restricted);
    ASSERT_TRUE(untrusted);
    EXPECT_EQ(*untrusted, json(R"({"lint.colour": "blue", "lint.size": 3, "[python]": {"lint.tabs": 2}})"));

    // A folder without a settings file has the profile's values; a broken file has none.
    base::testing::TempDir bare;
    EXPECT_EQ(workspace_values_for_folder(bare.path(), &profile, restricted), profile);
    // With neither a profile nor a file the result is an empty object, distinct from the nullopt
    // that a broken file gives below.
    EXPECT_EQ(workspace_values_for_folder(bare.path(), nullptr, {}), Value::object());
    dir.write(".vscode/settings.json", "{ not json");
    EXPECT_EQ(workspace_values_for_folder(dir.path(), &profile, {}), std::nullopt);
}

} // namespace
