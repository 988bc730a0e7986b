// The manifests of "node" extensions read from real folders: which schemes they get, and the
// problem line of each refusal, with nothing registered for a refused manifest.
#include <gtest/gtest.h>

#include <fstream>

#include "app/window/extensions/extensions.hpp"
#include "app/window/operations/providers.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;

// Writes one package folder. Each stream is a temporary that closes at the end of its statement,
// so the files are complete on disk before a scan reads them. Declarative manifests pass false
// because they name no entry point.
void extension(const fs::path& folder, const std::string& manifest, bool with_main = true)
{
    fs::create_directories(folder);
    std::ofstream(folder / "extension.json") << manifest;
    if (with_main)
        std::ofstream(folder / "main.mjs") << "export function readDirectory() { return []; }\n";
}

// The protocols text is pasted between the brackets as it stands, so callers pass JSON strings
// with their quotes and commas, and an empty text gives an empty array.
std::string node(const std::string& id, const std::string& protocols, const std::string& main = "main.mjs",
                 int api = 1)
{
    return "{ \"id\": \"" + id + "\", \"api_version\": " + std::to_string(api) + ", \"main\": \"" + main
        + "\", \"filesystems\": [" + protocols + "], \"runtime\": \"node\" }";
}

TEST(NodeExtensions, ManifestsAreCheckedBeforeAnySchemeIsRegistered)
{
    base::testing::TempDir dir;
    const fs::path root = dir.path() / "extensions";
    // The letter prefixes fix the order by folder name, which is the order the problems are
    // expected in. This package has to come before "d-again" so that the later claim on "memo" is
    // the refused one.
    extension(root / "a-memo", node("memo", "\"memo\", \"memo2\""));
    // "foo" would pass alone, but the bad "Foo" beside it refuses the whole manifest, so neither
    // may show up among the schemes.
    extension(root / "b-capital", node("capital", "\"foo\", \"Foo\""));
    // No package here claims "s3" before this one, and the scheme is not in the scanned registry
    // either, yet it counts as taken.
    extension(root / "c-remote", node("remote", "\"s3\""));
    extension(root / "d-again", node("again", "\"memo\""));
    // The target really exists, written by the first package, so the refusal is about where it
    // lies and not about a missing file.
    extension(root / "e-escape", node("escape", "\"esc\"", "../a-memo/main.mjs"));
    extension(root / "f-folder", node("folder", "\"fold\"", "."));
    extension(root / "g-version", node("version", "\"ver\"", "main.mjs", 2));
    extension(root / "h-none", node("none", ""));
    // Written out by hand because node() always adds a "main" field.
    extension(root / "i-missing", R"({ "id": "missing", "api_version": 1, "filesystems": ["mis"], "runtime": "node" })");
    extension(root / "j-file", node("file", "\"file\""));
    // Without a "runtime" field the manifest is passed over: it gives neither a scheme nor a
    // problem line.
    extension(root / "k-quickjs", R"({ "id": "q", "name": "Q", "version": "1.0.0", "api_version": 1, "main": "main.js" })");
    // Were the link loaded as a package of its own, "memo" would be claimed twice and an "l-link"
    // line would join the problems.
    fs::create_directory_symlink(root / "a-memo", root / "l-link");

    ProviderScan scan = scan_node_extensions(root, std::nullopt, dir.path());
    std::vector<std::string> schemes;
    for (const auto& [scheme, provider] : scan.registry)
        schemes.push_back(scheme);
    // "bundled" is there without any extension declaring it, while "ext-logs" is absent because
    // this scan is given no logs.
    EXPECT_EQ(schemes, (std::vector<std::string> { "bundled", "memo", "memo2" })) << "one provider for both, none of the refused";
    EXPECT_EQ(scan.registry.at("memo"), scan.registry.at("memo2"));

    // A problem line starts with the full path of the package folder, then a colon and the reason.
    auto line = [&](const char* folder, const std::string& text) { return (root / folder).string() + ": " + text; };
    const std::vector<std::string> expected {
        line("b-capital", "Invalid filesystem protocol: Foo"),
        line("c-remote", "Filesystem protocol is already registered: s3"),
        line("d-again", "Filesystem protocol is already registered: memo"),
        line("e-escape", "Filesystem extension entry point must be inside its package"),
        line("f-folder", "Filesystem extension entry point must be inside its package"),
        line("g-version", "Invalid filesystem extension manifest"),
        line("h-none", "Filesystem extension has no protocols"),
        line("i-missing", "missing field `main` at line 1 column 1"),
        line("j-file", "Invalid filesystem protocol: file"),
    };
    EXPECT_EQ(scan.problems, expected) << "the link to a loaded package loads nothing again, and QuickJS ones are not here";
}

TEST(NodeExtensions, TheBundledSchemeIsTheProgramsOwn)
{
    base::testing::TempDir dir;
    const fs::path root = dir.path() / "extensions";
    extension(root / "a-bundled", node("bundled", "\"bundled\""));
    ProviderScan scan = scan_node_extensions(root, std::nullopt, dir.path());
    EXPECT_EQ(scan.problems, (std::vector<std::string> { (root / "a-bundled").string() + ": Filesystem protocol is already registered: bundled" }));
    // The refusal alone would not show who serves the scheme. Listing its root, the empty path,
    // and finding "libs" shows that the program's provider is still in place.
    auto listed = scan.registry.at("bundled")->list_directory({ "bundled", {} });
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "libs");
    EXPECT_TRUE((*listed)[0].directory);
}

} // namespace

namespace {

TEST(DeclarativeExtensions, AddWorkspaceRootMarkersAfterTheBuiltInOnesAndReportWhatDoesNotRead)
{
    base::testing::TempDir dir;
    const fs::path root = dir.path() / "extensions";
    // "tsconfig.json" is already a built-in marker for typescript, so only "deno.json" is appended
    // and ends up last. Gleam has no markers before this, so it takes both names in manifest
    // order.
    extension(root / "a-deno", R"({ "id": "deno", "api_version": 1, "runtime": "declarative",
        "workspaceRootMarkers": [ { "languages": ["typescript", "gleam"], "files": ["deno.json", "tsconfig.json"] } ] })",
              false);
    // The slash makes this a path and not a bare file name, which is enough to refuse it.
    extension(root / "b-glob", R"({ "id": "glob", "api_version": 1, "runtime": "declarative",
        "workspaceRootMarkers": [ { "languages": ["gleam"], "files": ["config/gleam.toml"] } ] })", false);
    extension(root / "c-version", R"({ "id": "v2", "api_version": 2, "runtime": "declarative", "workspaceRootMarkers": [] })", false);
    // A valid manifest of the other runtime is skipped here without a problem line.
    extension(root / "d-node", node("memo", "\"memo\""));

    std::vector<std::string> problems;
    auto markers = declarative_root_markers(root, problems);
    const auto& typescript = markers.markers_for("typescript");
    // Stops the test on an empty list, since back() needs at least one element.
    ASSERT_FALSE(typescript.empty());
    EXPECT_EQ(typescript.back(), "deno.json") << "added after the built-in ones, tsconfig.json once";
    EXPECT_EQ(std::count(typescript.begin(), typescript.end(), "tsconfig.json"), 1);
    EXPECT_EQ(markers.markers_for("gleam"), (std::vector<std::string> { "deno.json", "tsconfig.json" }))
        << "a refused manifest adds nothing";
    EXPECT_EQ(problems, (std::vector<std::string> {
                            (root / "b-glob").string() + ": Workspace markers must be literal file names",
                            (root / "c-version").string() + ": Unsupported extension API version",
                        }));
}

// "ext-logs": a folder per log source with its "output.log", and an accepted extension's
// folder there before it writes.
TEST(NodeExtensions, TheExtensionLogsAreAFolderPerSource)
{
    base::testing::TempDir dir;
    const fs::path root = dir.path() / "extensions";
    extension(root / "a-memo", node("memo", "\"memo\""));
    auto logs = std::make_shared<app::state::ExtensionLogs>();
    // Logged before the scan, yet readable through the provider afterwards.
    app::state::log_channel_line(app::state::ostrel_log_channel(logs), "program line");
    // The slash in the name keeps this source out of the root listing expected below.
    app::state::log_memory_line(app::state::open_log_channel(logs, "bad/name", "x"), "no folder for it");
    ProviderScan scan = scan_node_extensions(root, std::nullopt, dir.path(), logs);
    ASSERT_TRUE(scan.registry.contains("ext-logs"));
    const FileSystemProvider& provider = *scan.registry.at("ext-logs");
    // Dereferences the result without checking it, so each caller asserts success first. Folders
    // get a trailing slash to tell them from files.
    auto names = [](const base::Result<std::vector<app::panels::ProviderEntry>>& listed) {
        std::vector<std::string> out;
        for (const auto& entry : *listed)
            out.push_back(entry.name + (entry.directory ? "/" : ""));
        return out;
    };
    auto root_listing = provider.list_directory({ "ext-logs", {} });
    ASSERT_TRUE(root_listing);
    EXPECT_EQ(names(root_listing), (std::vector<std::string> { "memo/", "ostrel/" }));
    auto memo = provider.list_directory({ "ext-logs", { "memo" } });
    ASSERT_TRUE(memo);
    ASSERT_EQ(names(memo), (std::vector<std::string> { "output.log" }));
    // The accepted extension has written nothing, yet its log file is listed, with size zero.
    EXPECT_EQ((*memo)[0].size, 0u);
    auto text = provider.read_file({ "ext-logs", { "ostrel", "output.log" } }, 1 << 20);
    ASSERT_TRUE(text);
    // Only the end of the text is compared, so whatever precedes the channel tag is left open, but
    // nothing may follow the message, not even a newline.
    EXPECT_TRUE(text->ends_with("[Ostrel] program line")) << *text;
    // The operation picks the message: listing speaks of a folder even when the path is the
    // existing "memo/output.log", and reading speaks of a file even when the folder "nobody" is
    // what is missing.
    struct Refused {
        std::vector<std::string> path;
        bool read;
        const char* message;
    } refused[] = {
        { { "nobody" }, false, "Extension log folder does not exist" },
        { { "memo", "output.log" }, false, "Extension log folder does not exist" },
        { { "nobody", "output.log" }, true, "Extension log file does not exist" },
        { { "memo", "other.log" }, true, "Extension log file does not exist" },
    };
    // Each row must be a refused path with at least one segment, because the error is taken
    // directly and front() labels a failure.
    for (const auto& r : refused) {
        app::locations::ProviderPath path { "ext-logs", r.path };
        std::string message = r.read ? provider.read_file(path, 1 << 20).error().message() : provider.list_directory(path).error().message();
        EXPECT_EQ(message, r.message) << r.path.front();
    }
}

} // namespace
