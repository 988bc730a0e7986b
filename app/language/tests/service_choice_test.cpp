// The built-in services' choices: the provider setting and trust gate of local TypeScript,
// the folder a document needs trusted, the trust prompt once per folder, the JSON service's
// root and profile test.
#include <gtest/gtest.h>

#include <fstream>

#include "app/language/service_choice.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::language;
namespace fs = std::filesystem;

// Each row runs the setting through typescript_provider_choice and hands the result to
// choose_local_typescript. A missing setting, the number 3 and the wrongly cased "Bundled" all
// count as "bundled", so a typing mistake does not switch TypeScript off. The last value of the
// decision is true just in the two rows where missing trust is the obstacle; "disabled" in an
// untrusted folder reports the setting instead.
TEST(ServiceChoice, TheProviderSettingAndTrustDecideLocalTypeScript)
{
    struct Case {
        Json setting;
        bool trusted;
        LocalTypeScriptDecision expected;
    };
    const Case cases[] = {
        { nullptr, true, { true, std::nullopt, false } },
        { "bundled", true, { true, std::nullopt, false } },
        { 3, true, { true, std::nullopt, false } },
        { "Bundled", true, { true, std::nullopt, false } },
        { "bundled", false, { false, "Bundled TypeScript requires workspace trust", true } },
        { nullptr, false, { false, "Bundled TypeScript requires workspace trust", true } },
        { "external", true, { false, "No matching TypeScript extension enabled. Install or enable one in F11.", false } },
        { "disabled", false, { false, "TypeScript language services disabled", false } },
    };
    for (const auto& c : cases) {
        // A null in the table stands for a setting that is absent, which the function takes as a
        // null pointer.
        const Json* value = c.setting.is_null() ? nullptr : &c.setting;
        EXPECT_EQ(choose_local_typescript(typescript_provider_choice(value), c.trusted), c.expected) << c.setting.dump() << c.trusted;
    }
    EXPECT_EQ(typescript_language_id("javascriptreact"), "javascriptreact");
    // A language outside TypeScript and JavaScript has no id here, which is how a caller can tell
    // that the service does not apply.
    EXPECT_EQ(typescript_language_id("json"), std::nullopt);
}

// The order of calls matters: put_forward takes a folder while none is pending, and settle ends
// the pending one but keeps it remembered.
TEST(ServiceChoice, AFolderIsPutForwardForTrustOnceAndOneAtATime)
{
    TrustPrompts prompts;
    EXPECT_TRUE(prompts.put_forward("/w/a"));
    EXPECT_FALSE(prompts.put_forward("/w/b")); // one pending at a time
    prompts.settle();
    // The trailing slash makes a different path text, so folders have to be compared in a normal
    // form or the user would be asked twice.
    EXPECT_FALSE(prompts.put_forward("/w/a/")); // the same folder again
    // The earlier refusal of /w/b came from /w/a being pending and did not use up its one turn.
    EXPECT_TRUE(prompts.put_forward("/w/b"));
    EXPECT_EQ(prompts.pending(), fs::path("/w/b"));
}

TEST(ServiceChoice, TheUntrustedFolderIsTheRootOutsideTrustElseTheDocumentsFolderOutsideTrust)
{
    // Trust goes by real folders, so the tree exists.
    base::testing::TempDir dir;
    // The temporary directory may itself be reached through a link. Expected paths are built on
    // the canonical one because the function answers with real folders.
    const fs::path w = fs::canonical(dir.path()) / "w";
    fs::create_directories(w / "repo" / "src");
    fs::create_directories(w / "other");
    fs::create_directories(w / "elsewhere");
    // This folder lies beside w, not in it, and serves as a trusted entry that does not match, so
    // that the search has to go on to the next one.
    fs::create_directories(dir.path() / "elsewhere");
    const fs::path document = w / "repo" / "src" / "a.ts";
    std::ofstream(document) << "let a = 1;\n";
    // Rows give the trusted folders, the service's root and the folder to ask about. The root is
    // tested first: with w/repo trusted, the root w/repo/../elsewhere begins with the trusted path
    // as text but resolves to w/elsewhere, which is outside it. When the root passes, the
    // document's own folder is tested, as in the last row, where w/other is trusted but the answer
    // is w/repo/src.
    struct Case {
        std::vector<fs::path> trusted;
        fs::path root;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        { {}, w / "repo", w / "repo" },
        { { w / "repo" / "src" }, w / "repo", w / "repo" }, // a trusted subfolder of an untrusted root
        { { w / "repo" }, w / "repo", std::nullopt },
        { { w }, w / "repo" / "src", std::nullopt },
        { { w / "rep" }, w / "repo", w / "repo" }, // whole components only
        { { w / "repo" }, w / "repo" / ".." / "elsewhere", w / "elsewhere" },
        { { fs::canonical(dir.path()) / "elsewhere", w / "" }, w / "repo", std::nullopt },
        // A root that does not hold the document: trusted, but the document is not.
        { { w / "other" }, w / "other", w / "repo" / "src" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(untrusted_folder_for(document, c.trusted, c.root), c.expected) << c.root << " " << c.trusted.size();
}

TEST(ServiceChoice, TheJsonServiceWorksInTheDocumentsWorkspace)
{
    base::testing::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::path repo = home / "repo";
    fs::create_directories(repo / ".git");
    fs::create_directories(repo / "src" / ".vscode");
    fs::create_directories(home / "loose");
    EXPECT_EQ(json_service_root(repo / "src" / "a.json", std::nullopt, home), repo);
    // A file inside .vscode belongs to the folder that holds .vscode, so the answer is src and not
    // the repository above it. For src/a.json the same .vscode folder does not count, and the
    // search goes up to .git.
    EXPECT_EQ(json_service_root(repo / "src" / ".vscode" / "settings.json", std::nullopt, home), repo / "src");
    // A workspace root that is passed in wins, even though it does not contain the document.
    EXPECT_EQ(json_service_root(repo / "a.json", fs::path("/elsewhere"), home), fs::path("/elsewhere"));
    // The home folder is no workspace, however it looks.
    fs::create_directories(home / ".git");
    // With .git now in home, the upward search from loose would end there. It falls back to the
    // document's own folder instead.
    EXPECT_EQ(json_service_root(home / "loose" / "a.json", std::nullopt, home), home / "loose");
    // A relative path gives no folder to start from, so there is no root.
    EXPECT_EQ(json_service_root("a.json", std::nullopt, home), std::nullopt);
}

TEST(ServiceChoice, TheProfileSettingsFileIsKnownByPathOrThroughALink)
{
    base::testing::TempDir dir;
    fs::path config = dir.path() / "config";
    fs::create_directories(config);
    fs::create_directories(dir.path() / "real");
    std::ofstream(dir.path() / "real" / "settings.json") << "{}";
    // The profile's settings file is a link to a file kept elsewhere, so the two paths differ
    // while the file is the same.
    fs::create_symlink(dir.path() / "real" / "settings.json", config / "settings.json");
    EXPECT_TRUE(is_profile_settings_file(config / "settings.json", config));
    EXPECT_TRUE(is_profile_settings_file(dir.path() / "real" / "settings.json", config));
    // Sharing a folder with the link's target is not enough; the file itself has to match.
    EXPECT_FALSE(is_profile_settings_file(dir.path() / "real" / "other.json", config));
}

TEST(ServiceChoice, TheJsonServiceOptionsKeepTheirOrder)
{
    Json options = json_service_options(profile_settings_associations(Json { { "type", "object" } }), { "file:///x" }, true);
    // Comparing the dumped text makes key order part of the check. The expected order is not
    // alphabetical, so an object type that sorts its keys would fail here.
    EXPECT_EQ(options.dump(),
        R"({"schemas":[{"uri":"ostrel://schemas/settings","fileMatch":["*"],"schema":{"type":"object"}}],"extensionRoots":["file:///x"],"trusted":true})");
    Json folder = folder_settings_associations(Json::array({ Json { { "uri", "file:///s.json" }, { "fileMatch", Json::array({ "*.x.json" }) } } }),
        Json::object());
    // One association goes in and two come out: the folder settings' own entry follows those
    // passed in. The size is asserted first because the next line indexes the second element.
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(folder[1]["uri"], "vscode://schemas/settings/folder");
}

} // namespace
