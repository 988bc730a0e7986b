/*
 * Checks how an extension manifest becomes display rows, each with a group, subgroup, label,
 * detail and support level. Two tests hand a JSON value straight to manifest_features, while the
 * third goes through scan_release_features, which reads a folder's files first and can fail.
 * Expected rows mostly stand in tables, and find_row fetches the matching row for comparison.
 * Node.js requirements are checked apart from the rows, because they are an optional list on the
 * result itself.
 */
#include "app/packages/release_features.hpp"

#include <gtest/gtest.h>

#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::packages;
using base::json::Value;
using base::testing::TempDir;

// Uses find rather than operator[], since f is const and a missing group must give nullptr, not an
// empty entry. The pointer leads into f, so it is valid only while f lives unchanged. When a label
// occurs twice in a group, the first row wins, whatever its subgroup.
const FeatureRow* find_row(const ReleaseFeatures& f, const std::string& group, const std::string& label)
{
    auto it = f.groups.find(group);
    if (it == f.groups.end())
        return nullptr;
    for (const auto& row : it->second)
        if (row.label == label)
            return &row;
    return nullptr;
}

TEST(ReleaseFeatures, DeclaredItemsBecomeRowsWithTheirSupport)
{
    auto manifest = Value::parse(R"({
      "name": "tool", "displayName": "Tool", "main": "./out/main.js",
      "activationEvents": ["onCommand:x", "onView:y"],
      "contributes": {
        "commands": [{"command": "a.b", "title": "Run", "category": "Tools"}],
        "themes": [{"label": "Dark", "path": "./dark.json"}],
        "jsonValidation": [{"fileMatch": ["*.foo", "*.bar"], "url": "./schema.json"}],
        "menus": {"view/title": [{"command": "a.b"}], "editor/context": [{"command": "a.c"}], "tool.sub": [{"command": "a.d"}]},
        "submenus": [{"id": "tool.sub", "label": "Sub"}],
        "keybindings": [{"command": "a.b", "key": "ctrl+k", "when": "editorFocus"}],
        "configuration": {"title": "Tool", "properties": {
          "tool.lineWidth": {"description": "plain", "markdownDescription": "*marked*"},
          "tool.quiet": {"description": "%unresolved%"}}},
        "configurationDefaults": {"[go]": {"editor.tabSize": 4}},
        "productIconThemes": [{"id": "icons", "label": "Icons"}]
      }})");
    ReleaseFeatures f = manifest_features(manifest);

    struct Case {
        const char* group;
        const char* label;
        const char* detail;
        const char* subgroup;
        FeatureSupport support;
    };
    // Labels and details are derived, not copied. A category prefixes the command title, so "Run"
    // in "Tools" gives "Tools: Run"; the two fileMatch patterns are joined with a comma; a key
    // binding joins key and when clause; "tool.lineWidth" loses its prefix and is split into "Line
    // Width". The markdown description beats the plain one, and the unresolved "%unresolved%"
    // leaves an empty detail.
    const Case cases[] = {
        { "Commands", "Tools: Run", "a.b", "", FeatureSupport::Supported },
        { "Themes", "Dark", "./dark.json", "Color Themes", FeatureSupport::Supported },
        { "Themes", "Icons", "icons", "Product Icon Themes", FeatureSupport::Unsupported },
        { "Json Validation", "*.foo, *.bar", "./schema.json", "", FeatureSupport::Supported },
        { "Activation Events", "onCommand:x", "", "", FeatureSupport::Supported },
        { "Activation Events", "onView:y", "", "", FeatureSupport::Unsupported },
        { "Keybindings", "a.b", "ctrl+k · editorFocus", "", FeatureSupport::Partial },
        { "Settings", "Line Width", "*marked*", "Tool", FeatureSupport::Partial },
        { "Settings", "Quiet", "", "Tool", FeatureSupport::Partial },
        { "Configuration Defaults", "[go]", R"({"editor.tabSize":4})", "", FeatureSupport::Supported },
        { "Extension Host", "./out/main.js", "", "Main", FeatureSupport::Partial },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " / " + c.label);
        const FeatureRow* row = find_row(f, c.group, c.label);
        // ASSERT leaves the whole test at the first missing row, because the lines below
        // dereference the pointer.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->detail, c.detail);
        EXPECT_EQ(row->subgroup, c.subgroup);
        EXPECT_EQ(row->support, c.support);
    }
    // The result is dereferenced unchecked because the loop above has already asserted that this
    // row exists.
    EXPECT_TRUE(find_row(f, "Settings", "Line Width")->markdown);
    EXPECT_EQ(find_row(f, "Settings", "Line Width")->note, "tool.lineWidth");

    // Menus: another view's menu is unsupported, the editor's and the extension's own submenu partial.
    std::map<std::string, FeatureSupport> menus;
    // Keyed by subgroup, so a second row of one menu would overwrite the first; the manifest gives
    // each menu a single item.
    for (const auto& row : f.groups.at("Menus"))
        menus[row.subgroup] = row.support;
    EXPECT_EQ(menus.at("view/title"), FeatureSupport::Unsupported);
    EXPECT_EQ(menus.at("editor/context"), FeatureSupport::Partial);
    EXPECT_EQ(menus.at("tool.sub"), FeatureSupport::Partial);

    // Rows within a group come ordered by subgroup.
    const auto& themes = f.groups.at("Themes");
    EXPECT_TRUE(std::is_sorted(themes.begin(), themes.end(), [](auto& a, auto& b) { return a.subgroup < b.subgroup; }));
    // The optional is set because the manifest has a main, and its list is empty because no
    // engines.node is declared. It must be asserted before the dereference below.
    ASSERT_TRUE(f.node_requirements);
    EXPECT_TRUE(f.node_requirements->empty()) << "main without engines.node";
}

TEST(ReleaseFeatures, EngineRequirementAgainstTheAdvertisedVersion)
{
    struct Case {
        const char* requirement;
        FeatureSupport support;
        const char* detail_start;
    };
    // A caret range runs up to the next major version: ^1.90.0 admits 1.105.0, as minor 105 is
    // above 90 when compared as numbers, while ^1.106.0 starts just above it. Text that is no
    // range still yields a row, marked Partial.
    const Case cases[] = {
        { "^1.90.0", FeatureSupport::Supported, "Ostrel advertises 1.105.0, within" },
        { "^1.106.0", FeatureSupport::Partial, "Version mismatch." },
        { "not a range", FeatureSupport::Partial, "Could not interpret this requirement." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requirement);
        Value manifest = { { "name", "x" }, { "engines", { { "vscode", c.requirement } } } };
        auto f = manifest_features(manifest);
        const FeatureRow* row = find_row(f, "Extension Host", std::string("engines.vscode ") + c.requirement);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->subgroup, "Compatibility");
        EXPECT_EQ(row->support, c.support);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test; any other outcome is npos.
        EXPECT_EQ(row->detail.rfind(c.detail_start, 0), 0u) << row->detail;
        EXPECT_FALSE(f.node_requirements) << "no main, no Node.js requirements";
    }
}

TEST(ReleaseFeatures, InstalledFolderIsReadLocalisedAndCapped)
{
    TempDir dir;
    dir.write("ext/package.json", R"({"name":"x","main":"m.js","engines":{"node":">=20"},
        "contributes":{"commands":[{"command":"x.go","title":"%go.title%"}]}})");
    dir.write("ext/package.nls.json", R"({"go.title":"Go Now"})");
    // The entry stays at its defaults, so what is found below comes from the folder.
    app::state::Entry entry;
    auto f = scan_release_features(entry, dir / "ext", "en");
    ASSERT_TRUE(f) << f.error().chain();
    EXPECT_NE(find_row(*f, "Commands", "Go Now"), nullptr);
    EXPECT_EQ(f->node_requirements, std::vector<std::string> { ">=20" });

    // A manifest of exactly the cap reads; one byte more is refused before it is parsed.
    const std::string exact = "{\"name\":\"" + std::string(feature_manifest_limit - 11, 'a') + "\"}";
    // The text around the name takes 11 bytes, 9 before it and 2 after it, which is what the limit
    // is reduced by.
    ASSERT_EQ(exact.size(), feature_manifest_limit);
    dir.write("exact/package.json", exact);
    auto read = scan_release_features(entry, dir / "exact", "en");
    EXPECT_TRUE(read) << read.error().chain();
    // A trailing space is valid JSON, so size alone can cause the refusal.
    dir.write("big/package.json", exact + " ");
    auto big = scan_release_features(entry, dir / "big", "en");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().chain(), "Registry response exceeds the size limit");
    // With neither a folder nor anything in the entry to read from, the scan reports an error
    // instead of an empty list.
    auto none = scan_release_features(entry, std::nullopt, "en");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain(), "The registry did not provide a feature manifest for this release");
}

} // namespace
