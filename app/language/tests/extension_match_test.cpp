// Which installed extension serves a document: language ids of paths, match kinds from
// contributions and activation events, the choice among enabled extensions, the folder a
// language host serves and the folder that must be trusted first.
#include <gtest/gtest.h>

#include <fstream>

#include "app/language/extension_match.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::language;
namespace fs = std::filesystem;
using K = LanguageMatchKind;

// Callers name only what a case depends on. With the defaults an extension contributes no
// languages and is Unsupported, so a test that leaves the last argument out gets an extension that
// needs a trusted folder.
LanguageExtension extension(std::string id, std::vector<std::string> events, std::vector<ContributedLanguage> languages = {},
    UntrustedSupport support = UntrustedSupport::Unsupported)
{
    // The braces fill LanguageExtension by position, id first and support last, so a change in the
    // order of its fields must be matched here. The display name is the same for every extension,
    // so tests tell them apart by id or index only.
    return { std::move(id), "Display", std::move(events), std::move(languages), support };
}

TEST(ExtensionMatch, PathsGetTheLanguageIdsExtensionsSelectBy)
{
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    };
    // The base is the language the program itself gives the path. A specific one such as python is
    // kept, or refined by the file's extension as javascript is to javascriptreact for .jsx. With
    // text, the name and folder decide, and plaintext is the fallback. Case is ignored in
    // extensions (B.TSX, greet.HPP). The two files named done show that the name alone is not
    // enough: only the one under .git/rebase-merge is git-rebase.
    const Case cases[] = {
        { "a/B.TSX", "typescriptreact", "typescriptreact" },
        { "a/b.jsx", "javascript", "javascriptreact" },
        { "a/b.Astro", "text", "astro" },
        { "a/b.py", "python", "python" },
        { "a/notes.txt", "text", "plaintext" },
        { "a/README", "text", "plaintext" },
        { "repo/.git/COMMIT_EDITMSG", "text", "git-commit" },
        { "repo/.git/rebase-merge/git-rebase-todo", "text", "git-rebase" },
        { "repo/.git/rebase-merge/done", "text", "git-rebase" },
        { "repo/done", "text", "plaintext" },
        { "repo/.git/info/exclude", "text", "ignore" },
        { "repo/.gitignore", "text", "ignore" },
        { "repo/Program.cs", "text", "csharp" },
        // Without a grammar of the program's own, VS Code's id of the extension.
        { "src/main.cpp", "text", "cpp" },
        { "src/greet.HPP", "text", "cpp" },
        { "src/a.cc", "text", "cpp" },
        { "lib/x.rb", "text", "ruby" },
        { "a/unknown.zzz", "text", "plaintext" },
        // The program's own names for shell scripts and JSON with comments are not the ones
        // extensions select by.
        { "bin/build.sh", "bash", "shellscript" },
        { "home/.zshrc.zsh", "bash", "shellscript" },
        { "a/tsconfig.JSONC", "json", "jsonc" },
        { "a/package.json", "json", "json" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_id_for_path(c.path, c.base), c.expected) << c.path;
    EXPECT_EQ(git_file_language("a/x.gitignore_global"), (std::pair<std::string, std::string>("ignore", "source.ignore")));
    EXPECT_EQ(git_file_language("a/b.txt"), std::nullopt);
    // The name ends in .gitignore but begins with byte 0xff, which cannot occur in UTF-8. Such a
    // name must give no language instead of throwing.
    EXPECT_EQ(git_file_language(fs::path("a") / std::string("\xff.gitignore")), std::nullopt);
}

TEST(ExtensionMatch, ContributionsAndLanguageEventsGiveTheKindOfMatch)
{
    const ContributedLanguage cpp { "cpp", {}, { ".cpp", ".hpp" } };
    struct Case {
        const char* name;
        LanguageExtension extension;
        const char* language;
        std::optional<K> expected;
    };
    // Dedicated means that all language events stay within one family: typescript with javascript
    // qualifies, and adding python or the bare onLanguage turns it into Shared. Contributing an
    // unrelated language has the same effect, as cpp does beside the python event. The bare
    // onLanguage alone gives AnyLanguage, and contributing the language itself outranks whatever
    // the events say.
    const Case cases[] = {
        { "TypeScript and JavaScript only", extension("a.ts", { "onLanguage:typescript", "onLanguage:javascript" }), "typescript", K::DedicatedLanguage },
        { "also Python", extension("a.ts", { "onLanguage:typescript", "onLanguage:javascript", "onLanguage:python" }), "typescript",
            K::SharedLanguage },
        { "also any language", extension("a.ts", { "onLanguage:typescript", "onLanguage" }), "typescript", K::SharedLanguage },
        { "a Python event and no languages", extension("a.py", { "onLanguage:python" }), "python", K::DedicatedLanguage },
        { "a Python event and another language", extension("a.py", { "onLanguage:python" }, { cpp }), "python", K::SharedLanguage },
        { "any language", extension("a.any", { "onLanguage", "onCommand:x" }), "rust", K::AnyLanguage },
        { "contributed whatever the events", extension("a.cpp", { "onCommand:x" }, { cpp }), "cpp", K::ContributedLanguage },
        { "an event of another language", extension("a.go", { "onLanguage:go", "workspaceContains:go.mod" }), "python", std::nullopt },
        { "a prefix of the id is not the id", extension("a.type", { "onLanguage:typescriptreact" }), "typescript", std::nullopt },
    };
    for (const auto& c : cases) {
        auto match = language_activation_events(c.extension, c.language);
        // Wrapping the kind in an optional lets a missing match be compared with the expected
        // nullopt, so a case that should match but does not is reported without dereferencing an
        // empty result.
        EXPECT_EQ(match ? std::optional(match->kind) : std::nullopt, c.expected) << c.name;
        if (match) {
            EXPECT_EQ(match->language_id, c.language) << c.name;
        }
    }
}

TEST(ExtensionMatch, AContributedFileNameOrExtensionWinsOverThePathsLanguage)
{
    // Both contributed languages claim .mk, so the order of declaration matters: GNU.MK goes to
    // first. The file name Makefile belongs to the second language alone and is compared without
    // regard to case, which is why /w/makefile finds it.
    auto make = extension("a.make", { "onLanguage:plaintext" },
        { { "first", {}, { ".mk" } }, { "makefile", { "Makefile" }, { ".mk", ".make" } } });
    EXPECT_EQ(extension_language_match(make, "/w/GNU.MK", "plaintext"), (LanguageMatch { K::ContributedLanguage, "first" }));
    EXPECT_EQ(extension_language_match(make, "/w/makefile", "plaintext"), (LanguageMatch { K::ContributedLanguage, "makefile" }));
    EXPECT_EQ(extension_language_match(make, "/w/rules.make", "plaintext"), (LanguageMatch { K::ContributedLanguage, "makefile" }));
    // Not one of its files: its events for the path's own language.
    EXPECT_EQ(extension_language_match(make, "/w/notes.txt", "plaintext"), (LanguageMatch { K::SharedLanguage, "plaintext" }));
    // Neither contribution covers .py and the only event is for plaintext, so nothing is left to
    // match python with.
    EXPECT_EQ(extension_language_match(make, "/w/a.py", "python"), std::nullopt);
}

// GoogleTest builds a new fixture for each test, so changes to markers, allowed or trusted do not
// reach the next one. The order of the members counts: repo is computed from dir and must be
// declared after it. B.Second is spelled with capitals while the lists use b.second, so enabling
// has to ignore case. Nothing is trusted at first.
struct Choice : ::testing::Test {
    base::testing::TempDir dir;
    WorkspaceRootMarkers markers;
    std::vector<std::string> allowed { "a.first", "B.Second", "c.shared", "a.files", "a.strict", "a.limited", "a.py" };
    std::vector<fs::path> trusted;
    fs::path repo = dir.path() / "repo";

    Choice()
    {
        // This folder makes repo a workspace root, while src has no marker of its own and resolves
        // to repo.
        fs::create_directories(repo / ".git");
        fs::create_directories(repo / "src");
    }
    std::optional<ChosenExtension> choose(const LanguageDocument& document, const std::vector<LanguageExtension>& list,
        RequireUntrustedSupport require = RequireUntrustedSupport::No)
    {
        // The context is put together anew on each call, so a test can assign trusted or markers
        // between two calls and the second one sees the change.
        return choose_language_extension(document, list, { allowed, trusted, markers, dir.path() }, require);
    }
};

TEST_F(Choice, TheStrongestEnabledMatchWinsAndTheFirstAmongEquals)
{
    // c.shared comes first but is only a shared match, because it also contributes another
    // language. a.first and b.second are both dedicated, so the earlier one wins with index 1.
    // z.disabled contributes python itself, yet it is not in allowed and is not considered.
    const std::vector<LanguageExtension> list {
        extension("c.shared", { "onLanguage:python" }, { { "other", {}, { ".other" } } }),
        extension("a.first", { "onLanguage:python" }),
        extension("b.second", { "onLanguage:python" }),
        extension("z.disabled", { "onLanguage:python" }, { { "python", {}, { ".py" } } }),
    };
    // The fields are the path, a language set explicitly, the language of the path, and a flag
    // that is true for the TypeScript documents. The file is not created: choosing works from the
    // path alone.
    LanguageDocument python { repo / "src" / "a.py", std::nullopt, "python", false };
    auto chosen = choose(python, list);
    // ASSERT ends the test here if nothing was chosen, before the lines below dereference the
    // optional.
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->index, 1u);
    EXPECT_EQ(chosen->match, (LanguageMatch { K::DedicatedLanguage, "python" }));
    EXPECT_EQ(chosen->root.folder, repo);
    EXPECT_EQ(chosen->root.single_file, std::nullopt);

    // For Python a shared match serves when nothing stronger does; for TypeScript never.
    EXPECT_EQ(choose(python, { list[0] })->index, 0u);
    auto shared_ts = extension("c.shared", { "onLanguage:typescript", "onLanguage:python" });
    EXPECT_FALSE(choose({ repo / "a.ts", std::nullopt, "typescript", true }, { shared_ts }));
    EXPECT_TRUE(choose({ repo / "a.py", std::nullopt, "python", false }, { shared_ts }));
}

TEST_F(Choice, AnExplicitLanguageIsMatchedByEventsAlone)
{
    const std::vector<LanguageExtension> list {
        extension("a.files", {}, { { "ini", {}, { ".txt" } } }),
        extension("b.second", { "onLanguage:markdown" }),
    };
    // The contributed .txt makes this document ini although its path's language is plaintext. With
    // markdown set explicitly the same path no longer counts, and a.files, which has no events,
    // drops out.
    LanguageDocument by_path { repo / "notes.txt", std::nullopt, "plaintext", false };
    EXPECT_EQ(choose(by_path, list)->match, (LanguageMatch { K::ContributedLanguage, "ini" }));
    LanguageDocument set { repo / "notes.txt", "markdown", "plaintext", false };
    auto chosen = choose(set, list);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->index, 1u);
    EXPECT_EQ(chosen->match.language_id, "markdown");
}

TEST_F(Choice, RequiringUntrustedSupportLeavesOutWhatCannotRunUntrusted)
{
    // Both are dedicated matches, so the order alone would pick a.strict. Index 1 can only come
    // from the requirement leaving it out.
    const std::vector<LanguageExtension> list {
        extension("a.strict", { "onLanguage:python" }, {}, UntrustedSupport::Unsupported),
        extension("a.limited", { "onLanguage:python" }, {}, UntrustedSupport::Limited),
    };
    LanguageDocument python { repo / "a.py", std::nullopt, "python", false };
    EXPECT_EQ(choose(python, list)->index, 0u);
    EXPECT_EQ(choose(python, list, RequireUntrustedSupport::Yes)->index, 1u);
    EXPECT_FALSE(workspace_support_ok(list[0], false));
    EXPECT_TRUE(workspace_support_ok(list[0], true));
    EXPECT_TRUE(workspace_support_ok(list[1], false));
}

TEST_F(Choice, TheUntrustedFolderIsTheRootOrTheDocumentsFolder)
{
    const std::vector<LanguageExtension> list { extension("a.py", { "onLanguage:python" }) };
    LanguageDocument python { repo / "src" / "a.py", std::nullopt, "python", false };
    std::ofstream(python.path) << "";
    // With nothing trusted an extension is still chosen, and the result names the folder to trust:
    // the service root repo, not the src folder that holds the file.
    auto untrusted = choose(python, list);
    EXPECT_EQ(untrusted->untrusted_folder, repo);
    EXPECT_FALSE(untrusted->root.trusted);
    trusted = { repo };
    auto served = choose(python, list);
    EXPECT_EQ(served->untrusted_folder, std::nullopt);
    EXPECT_TRUE(served->root.trusted);
    // The root trusted while the document lies in no trusted folder (a link out of it).
    fs::create_directories(dir.path() / "elsewhere");
    // By its path linked lies inside repo, but its target is outside. The root is therefore
    // trusted while the document's real location is not, and the folder reported is the link as
    // the document spells it, not the target.
    fs::create_symlink(dir.path() / "elsewhere", repo / "linked");
    std::ofstream(repo / "linked" / "b.py") << "";
    auto linked = choose({ repo / "linked" / "b.py", std::nullopt, "python", false }, list);
    EXPECT_TRUE(linked->root.trusted);
    EXPECT_EQ(linked->untrusted_folder, repo / "linked");
}

TEST_F(Choice, TheServiceRootIsTheMarkedFolderTheRepositoryOrTheDocumentAlone)
{
    std::ofstream(repo / "src" / "pyproject.toml") << "";
    // The marker is registered for python only. From the same pkg folder a.py stops at src, while
    // a.rs walks on to repo and its .git.
    markers.by_language["python"] = { "pyproject.toml" };
    fs::create_directories(repo / "src" / "pkg");
    fs::create_directories(dir.path() / "plain" / "deep");
    fs::create_directories(dir.path() / "configured" / ".vscode");
    std::ofstream(dir.path() / "configured" / ".vscode" / "settings.json") << "{}";
    fs::create_directories(dir.path() / "configured" / "sub");
    struct Case {
        fs::path path;
        std::string language;
        WorkspaceScope expected;
    };
    // The third case is marked by .vscode/settings.json. In the last one no folder above is
    // marked, so the root is the document's own folder and single_file names the document.
    const Case cases[] = {
        { repo / "src" / "pkg" / "a.py", "python", { repo / "src", std::nullopt } },
        { repo / "src" / "pkg" / "a.rs", "rust", { repo, std::nullopt } },
        { dir.path() / "configured" / "sub" / "a.rs", "rust", { dir.path() / "configured", std::nullopt } },
        { dir.path() / "plain" / "deep" / "a.rs", "rust", { dir.path() / "plain" / "deep", dir.path() / "plain" / "deep" / "a.rs" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(language_service_root(markers, c.path, c.language, dir.path()), c.expected) << c.path;
    // A relative path has no root, not even a single-file one.
    EXPECT_EQ(language_service_root(markers, "a.rs", "rust", dir.path()), std::nullopt);
}

TEST_F(Choice, ExtensionsBesideTheFirstServiceAreTheWeakerOnesForTypeScript)
{
    allowed.push_back("d.any");
    const std::vector<LanguageExtension> list {
        extension("a.first", { "onLanguage:typescript" }),                           // dedicated: the provider choice's
        extension("c.shared", { "onLanguage:typescript", "onLanguage:markdown" }, {}, UntrustedSupport::Supported),
        extension("z.disabled", { "onLanguage:typescript", "onLanguage:markdown" }),
        extension("a.files", {}, { { "typescript", {}, { ".ts" } }, { "astro", {}, { ".astro" } } }), // contributed
        extension("d.any", { "onLanguage" }, {}, UntrustedSupport::Limited),
        extension("a.strict", { "onLanguage:typescript", "onLanguage:python" }),     // needs trust
        extension("a.py", { "onLanguage:python" }),
    };
    fs::path file = repo / "src" / "a.ts";
    std::ofstream(file) << "";
    // Each result becomes the id plus a sign for the trust of its root, such as c.shared+ or
    // d.any-. Capturing by reference makes every call use the value trusted has at that moment.
    auto names = [&](const LanguageDocument& document, std::vector<std::string> attached, bool projected) {
        std::vector<std::string> out;
        for (const auto& found : additional_language_extensions(document, list, { allowed, trusted, markers, dir.path() }, attached, projected))
            out.push_back(list[found.index].identity + (found.root.trusted ? "+" : "-"));
        return out;
    };
    using Names = std::vector<std::string>;
    LanguageDocument ts { file, std::nullopt, "typescript", true };
    LanguageDocument markdown { repo / "src" / "a.md", std::nullopt, "markdown", false };
    LanguageDocument projected { repo / "src" / "a.astro", std::nullopt, "astro", false };
    trusted = { repo };
    struct Case {
        const LanguageDocument& document;
        std::vector<std::string> attached;
        bool projected;
        Names expected;
    };
    // For ts, a.first (dedicated) and a.files (contributed) are left out as the provider choice's,
    // and a.py does not match. That leaves the shared and any-language matches, in list order.
    const Case cases[] = {
        { ts, {}, false, { "c.shared+", "d.any+", "a.strict+" } },
        // An extension already serving the editor is not opened twice.
        { ts, { "c.shared" }, false, { "d.any+", "a.strict+" } },
        // Not TypeScript: a dedicated or contributed match serves beside too.
        { markdown, { "a.first" }, false, { "c.shared+", "d.any+" } },
        // A projected document keeps contributed matches off.
        { projected, {}, false, { "a.files+", "d.any+" } },
        { projected, {}, true, { "d.any+" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(c.document, c.attached, c.projected), c.expected) << c.document.path;
    // Untrusted: what needs trust stays off, the rest runs restricted.
    trusted = {};
    EXPECT_EQ(names(ts, {}, false), (Names { "c.shared-", "d.any-" }));
    // The document's folder trusted while the root above it is not.
    trusted = { repo / "src" };
    // Trust is judged by the service root, here repo, so trusting src alone changes nothing:
    // a.strict stays off.
    EXPECT_EQ(names(ts, {}, false), (Names { "c.shared-", "d.any-" }));
}

TEST(ExtensionMatch, TheWorkspaceRootWalkNeverLooksAtHome)
{
    base::testing::TempDir dir;
    fs::path home = dir.path() / "home";
    fs::create_directories(home / ".git");
    fs::create_directories(home / "project" / "src");
    // The walk from src passes project and ends before home, so the .git in home is not found.
    EXPECT_EQ(find_workspace_root(home / "project" / "src", home), std::nullopt);
    EXPECT_EQ(find_workspace_root(home, home), home); // the start folder itself is looked at
    fs::create_directories(home / "project" / ".vscode" / "settings.json"); // a folder, not a file
    EXPECT_EQ(find_workspace_root(home / "project" / "src", home), std::nullopt);
    // A .git that is a plain file marks a root as well; Git writes one in linked worktrees and
    // submodules.
    std::ofstream(home / "project" / "src" / ".git") << "gitdir: elsewhere";
    EXPECT_EQ(find_workspace_root(home / "project" / "src", home), home / "project" / "src");
    // A start folder that does not exist gives no root instead of an error.
    EXPECT_EQ(find_workspace_root(home / "missing", home), std::nullopt);
}

} // namespace
