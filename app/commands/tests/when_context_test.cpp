// The when-clause context keys, folder tests and document selectors.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands/when_context.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::commands;
using json = nlohmann::json;

// Checks the values that when-clauses are evaluated against, plus the folder, configuration and
// document selector tests around them. Most context tests fill a WhenInputs, call
// build_when_context, and read keys from the resulting JSON object; some then change one input and
// build again to show what that input decides. The cache test at the end counts builds instead of
// looking at real context keys.
TEST(WhenContext, FixedKeysWinAndResourceKeysDescribeThePath)
{
    base::testing::TempDir dir;
    auto file = dir.write("src/Makefile", "all:");
    WhenInputs in;
    // isLinux collides with a built-in key and loses, so it reads true below; myExt.ready collides
    // with nothing and is kept.
    in.global_keys = json { { "isLinux", false }, { "myExt.ready", true } };
    in.resource = file;
    in.resource_language_id = "makefile";
    in.trusted_folders = { dir.path().string() };
    in.configuration = { { "myExt.level", 3 } };
    auto context = build_when_context(in);
    EXPECT_EQ(context["isLinux"], true);
    EXPECT_EQ(context["myExt.ready"], true);
    EXPECT_EQ(context["resourceFilename"], "Makefile");
    // A name without a dot has an empty extension, not a null one.
    EXPECT_EQ(context["resourceExtname"], "");
    EXPECT_EQ(context["resourceDirname"], (dir.path() / "src").string());
    EXPECT_EQ(context["resourceLangId"], "makefile");
    EXPECT_EQ(context["resourceScheme"], "file");
    // Trusted because the file lies below the listed temporary directory.
    EXPECT_EQ(context["isWorkspaceTrusted"], true);
    EXPECT_EQ(context["config.myExt.level"], 3);
    EXPECT_EQ(context["editorTextFocus"], false);
    // With no editor the focus key is still there as false, but the language key is absent.
    EXPECT_FALSE(context.contains("editorLangId"));

    // The root has no parent, so its directory name is null, and it lies in no trusted folder.
    in.resource = "/";
    context = build_when_context(in);
    EXPECT_TRUE(context["resourceDirname"].is_null());
    EXPECT_EQ(context["isWorkspaceTrusted"], false);
}

TEST(WhenContext, EditorKeysAndFocus)
{
    WhenInputs in;
    WhenEditor editor;
    editor.host_keys = { json { { "a", 1 } }, json { { "a", 2 } } };
    editor.language_id = "python";
    editor.input_focused = true;
    editor.has_selection = true;
    in.editor = editor;
    auto context = build_when_context(in);
    EXPECT_EQ(context["a"], 2); // later hosts write over earlier ones
    // No code action kinds give an empty string; several are joined with a space, as shown further
    // down.
    EXPECT_EQ(context["supportedCodeAction"], "");
    EXPECT_EQ(context["editorLangId"], "python");
    EXPECT_EQ(context["editorTextFocus"], true);
    EXPECT_EQ(context["editorHasSelection"], true);
    // The editor still says its input is focused, but a showing overlay takes the focus keys away.
    in.overlay_showing = true;
    EXPECT_EQ(build_when_context(in)["editorFocus"], false);
    in.palette_editor_focus = true; // opened from the editor: its focus counts
    EXPECT_EQ(build_when_context(in)["textInputFocus"], true);
    in.editor->code_action_kinds = { "quickfix", "refactor" };
    // A file from a file system provider is not trusted even though active_location_trusted is set
    // next.
    in.editor->from_file_system_provider = true;
    in.active_location_trusted = true;
    auto provider = build_when_context(in);
    EXPECT_EQ(provider["supportedCodeAction"], "quickfix refactor");
    EXPECT_EQ(provider["isWorkspaceTrusted"], false);

    // Works on the context built first, where the editor had focus. A selection of 3 sets
    // listMultiSelection, and the menu target takes the focus from the editor.
    apply_resource_menu_keys(context, MenuTargetKind::Explorer, true, 3);
    EXPECT_EQ(context["explorerResourceIsFolder"], true);
    EXPECT_EQ(context["listMultiSelection"], true);
    EXPECT_EQ(context["editorFocus"], false);
}

TEST(WhenContext, FolderAndListTests)
{
    // The list holds /home/u/project twice. The deepest folder containing the path wins, and of
    // equal ones the last, so the answer below is 3, not 1 or 0.
    std::vector<std::string> folders { "/home/u", "/home/u/project", "relative", "/home/u/project" };
    EXPECT_TRUE(path_in_folder("/home/u", "/home/u/a.txt"));
    EXPECT_TRUE(path_in_folder("/home/u/", "/home/u"));
    // Folders are compared by whole path components: /home/user begins with the text /home/u but
    // is not inside it.
    EXPECT_FALSE(path_in_folder("/home/u", "/home/user/a.txt"));
    // A relative folder contains nothing, not even a path that begins with it.
    EXPECT_FALSE(path_in_folder("relative", "relative/a"));
    EXPECT_EQ(find_containing_folder(folders, "/home/u/project/x"), 3u);
    EXPECT_EQ(find_containing_folder(folders, "/home/u/other"), 0u);
    EXPECT_EQ(find_containing_folder(folders, "/etc"), std::nullopt);
    std::vector<std::string> ids { "Publisher.Ext", "ärger" };
    EXPECT_TRUE(contains_ignoring_ascii_case(ids, "publisher.ext"));
    // Only ASCII letters are folded, so Ä and ä remain different.
    EXPECT_FALSE(contains_ignoring_ascii_case(ids, "ÄRGER"));
    EXPECT_FALSE(contains_ignoring_ascii_case({}, "x"));

    base::testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "trusted");
    std::filesystem::create_symlink(dir.path() / "trusted", dir.path() / "link");
    // The directory is made canonical because the temporary path may itself run through a symlink.
    std::vector<std::string> trusted { (std::filesystem::canonical(dir.path()) / "trusted").string() };
    // The link is followed to its target before comparing. A path that does not exist is refused,
    // even though its text lies below the trusted folder.
    EXPECT_TRUE(path_in_folder_list(trusted, dir.path() / "link"));
    EXPECT_FALSE(path_in_folder_list(trusted, dir.path() / "trusted" / "missing"));
}

TEST(WhenContext, ConfigurationLayersMergeObjects)
{
    // The second layer overrides b and leaves a in place.
    auto merged = merge_configuration_layers(json { { "a", 1 }, { "b", 2 } }, json { { "b", 3 } });
    EXPECT_EQ(*merged, (json { { "a", 1 }, { "b", 3 } }));
    EXPECT_EQ(*merge_configuration_layers(json::object(), json { { "b", 3 } }), (json { { "b", 3 } }));
    // A single layer is returned as it is, even if it is no object; with no layers there is no
    // result.
    EXPECT_EQ(*merge_configuration_layers(json(1), std::nullopt), json(1));
    EXPECT_EQ(merge_configuration_layers(std::nullopt, std::nullopt), std::nullopt);
}

TEST(DocumentSelector, MatchesLanguageSchemeAndPatterns)
{
    DocumentFacts doc { "typescript", "file", "/w/src/a.ts" };
    struct Case {
        const char* selector;
        bool matches;
    };
    // A string names a language, and an array matches if one of its members does. In an object all
    // given fields must fit, so typescript with scheme untitled fails, and an empty object matches
    // nothing. A pattern with a base is applied below that base, and a malformed pattern counts as
    // no match.
    const Case cases[] = {
        { R"("typescript")", true },
        { R"("*")", true },
        { R"("python")", false },
        { R"(["python", "typescript"])", true },
        { R"({"scheme": "file"})", true },
        { R"({"language": "*"})", true },
        { R"({})", false },
        { R"({"language": "typescript", "scheme": "untitled"})", false },
        { R"({"pattern": "**/*.ts"})", true },
        { R"({"pattern": "**/*.js"})", false },
        { R"({"pattern": {"base": "/w", "pattern": "src/*.ts"}})", true },
        { R"({"pattern": {"base": "/other", "pattern": "**"}})", false },
        { R"({"pattern": "[unclosed"})", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(document_selector_matches(json::parse(c.selector), doc), c.matches) << c.selector;
}

TEST(WhenContextCache, RebuildsOnlyWhenAnInputChanges)
{
    WhenContextCache cache;
    int built = 0;
    // Returns its own call number, so the value read from the cache tells which build it came
    // from.
    auto build = [&] {
        ++built;
        return json { { "n", built } };
    };
    WhenContextCache::Key key { 1, 0, 7, true, false, true };
    cache.get(key, build);
    cache.get(key, build);
    EXPECT_EQ(built, 1);
    // One changed field is enough to make the key different, so the second build's value comes
    // back.
    key.active_tab = 8;
    EXPECT_EQ(cache.get(key, build)["n"], 2);
}

} // namespace
