/*
 * Checks the table of marker files that decides a workspace's root folder: how manifests are
 * validated and merged into it, and how the search uses it. The tests start from the built-in
 * table, and parse_workspace_manifest adds to it in place or reports an error. The search then
 * walks up from a folder until it finds a marker file for the given language.
 */
#include <gtest/gtest.h>

#include "app/language/root_markers.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::language;

// Turns the result into one string so that success and each error can stand in the same column of
// a table. On success `markers` has been changed.
std::string outcome(WorkspaceRootMarkers& markers, const char* manifest)
{
    auto added = parse_workspace_manifest(markers, Json::parse(manifest));
    return added ? "ok" : added.error().message();
}

TEST(RootMarkers, ManifestsAreValidatedBeforeAnythingIsAdded)
{
    // Structs are accepted as objects or as arrays with their members in order, so `[1, []]` is a
    // whole manifest. Languages are checked before files: the rule with no languages and the file
    // `../x` reports the languages.
    struct Case {
        const char* manifest;
        const char* outcome;
    } cases[] = {
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["typescript"],"files":["deno.json","*.json"]}],"id":"x"})", "ok" },
        { R"([1, []])", "ok" },
        { R"({"api_version":2,"workspaceRootMarkers":[{"languages":["ts"],"files":["a"]}]})", "Unsupported extension API version" },
        { R"({"api_version":"1","workspaceRootMarkers":[]})", "invalid type: string \"1\", expected u32" },
        { R"({"workspaceRootMarkers":[]})", "missing field `api_version`" },
        { R"([1])", "invalid length 1, expected struct Manifest with 2 elements" },
        { R"({"api_version":1,"workspaceRootMarkers":[[["ts"]]]})", "invalid length 1, expected struct Rule with 2 elements" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":[],"files":["../x"]}]})", "Expected language IDs for workspace markers" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":[""],"files":["a"]}]})", "Expected language IDs for workspace markers" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["ts"],"files":[]}]})", "Workspace markers must be literal file names" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["a"],"files":["ok.json"]},{"languages":["ts"],"files":["src/tsconfig.json"]}]})", "Workspace markers must be literal file names" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["ts"],"files":["C:tsconfig.json"]}]})", "Workspace markers must be literal file names" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["ts"],"files":[".."]}]})", "Workspace markers must be literal file names" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["ts"],"files":[""]}]})", "Workspace markers must be literal file names" },
        { R"({"api_version":1,"workspaceRootMarkers":[{"languages":["ts"],"files":["a\\b"]}]})", "Workspace markers must be literal file names" },
    };
    for (const auto& c : cases) {
        // Each case gets a fresh table, so what an accepted manifest adds cannot affect the next
        // one.
        WorkspaceRootMarkers markers = builtin_workspace_manifest();
        auto before = markers.by_language;
        EXPECT_EQ(outcome(markers, c.manifest), c.outcome) << c.manifest;
        // This matters most for the manifest whose first rule is valid and whose second is not:
        // the first rule's `ok.json` must not stay behind.
        if (std::string(c.outcome) != "ok") {
            EXPECT_EQ(markers.by_language, before) << "a failed manifest added something: " << c.manifest;
        }
    }
}

TEST(RootMarkers, TheBuiltInTableAndLaterManifestsKeepFirstOrder)
{
    WorkspaceRootMarkers markers = builtin_workspace_manifest();
    EXPECT_EQ(markers.markers_for("astro"),
        (std::vector<std::string> { "astro.config.mjs", "astro.config.ts", "astro.config.js", "tsconfig.json", "package.json" }));
    for (const char* id : { "javascript", "javascriptreact", "typescript", "typescriptreact", "svelte" })
        EXPECT_EQ(markers.markers_for(id), (std::vector<std::string> { "tsconfig.json", "package.json" })) << id;
    EXPECT_TRUE(markers.markers_for("python").empty());
    // `package.json` is already listed and keeps its place, so only `deno.json` is added, at the
    // end. A later manifest can extend the list but not reorder it.
    ASSERT_EQ(outcome(markers, R"({"api_version":1,"workspaceRootMarkers":[{"languages":["typescript"],"files":["deno.json","package.json"]}]})"), "ok");
    EXPECT_EQ(markers.markers_for("typescript"), (std::vector<std::string> { "tsconfig.json", "package.json", "deno.json" }));
    // Two rules of one manifest may name the same language. Their files are joined, and the
    // repeated `b` is kept once.
    ASSERT_EQ(outcome(markers, R"({"api_version":1,"workspaceRootMarkers":[{"languages":["x"],"files":["a","b"]},{"languages":["x"],"files":["b","c"]}]})"), "ok");
    EXPECT_EQ(markers.markers_for("x"), (std::vector<std::string> { "a", "b", "c" }));
}

TEST(RootMarkers, TheNearestFolderWithAMarkerIsTheRoot)
{
    base::testing::TempDir dir;
    dir.write("app/package.json", "{}");
    dir.write("app/src/deep/a.ts", "");
    dir.write("app/src/tsconfig.json/placeholder", ""); // a folder of that name is no marker
    WorkspaceRootMarkers markers = builtin_workspace_manifest();
    // The walk starts in `deep`, passes `src`, where `tsconfig.json` is a folder, and stops at
    // `app` for its `package.json`.
    EXPECT_EQ(find_workspace_root(markers, "typescript", dir / "app/src/deep"), dir / "app");
    dir.write("app/src/deep/tsconfig.json", "{}");
    // The nearer folder wins as soon as it has a marker, although `app` still has one too.
    EXPECT_EQ(find_workspace_root(markers, "typescript", dir / "app/src/deep"), dir / "app/src/deep");
    // No markers are known for this language, so there is no root, even with marker files of other
    // languages in the same folder.
    EXPECT_FALSE(find_workspace_root(markers, "python", dir / "app/src/deep"));
}

} // namespace
