#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "search/ignore.hpp"
#include "search/tests/git_oracle.hpp"

using search::EntryKind;
using search::IgnoreMatch;
using search::IgnoreRules;

TEST(IgnoreRules, RuleTable)
{
    struct Row {
        const char* rules;
        const char* path;
        EntryKind kind;
        IgnoreMatch expected;
    };
    const auto F = EntryKind::File;
    const auto D = EntryKind::Directory;
    const Row rows[] = {
        { "*.o", "a.o", F, IgnoreMatch::Ignore },
        { "*.o", "deep/er/a.o", F, IgnoreMatch::Ignore }, // unanchored: any level
        { "*.o", "a.c", F, IgnoreMatch::None },
        { "# comment\n\n*.o", "a.o", F, IgnoreMatch::Ignore },
        { "\\#hash", "#hash", F, IgnoreMatch::Ignore },
        { "*.log\n!keep.log", "keep.log", F, IgnoreMatch::Whitelist },
        { "!keep.log\n*.log", "keep.log", F, IgnoreMatch::Ignore }, // last rule wins
        { "\\!bang", "!bang", F, IgnoreMatch::Ignore },
        { "build/", "build", D, IgnoreMatch::Ignore },
        { "build/", "build", F, IgnoreMatch::None }, // folder-only
        { "build/", "src/build", D, IgnoreMatch::Ignore },
        { "/build", "build", F, IgnoreMatch::Ignore },
        { "/build", "src/build", F, IgnoreMatch::None }, // anchored
        { "doc/*.txt", "doc/a.txt", F, IgnoreMatch::Ignore },
        { "doc/*.txt", "x/doc/a.txt", F, IgnoreMatch::None }, // a middle slash anchors
        { "**/logs", "a/b/logs", D, IgnoreMatch::Ignore },
        { "**/logs/debug.log", "x/logs/debug.log", F, IgnoreMatch::Ignore },
        { "a/**/b", "a/x/y/b", F, IgnoreMatch::Ignore },
        { "a/**/b", "a/b", F, IgnoreMatch::Ignore },
        { "trailing   ", "trailing", F, IgnoreMatch::Ignore },
        { "space\\ ", "space ", F, IgnoreMatch::Ignore },
        { "crlf\r\n", "crlf", F, IgnoreMatch::Ignore },
        { "[unclosed\n*.tmp", "x.tmp", F, IgnoreMatch::Ignore }, // a bad line is skipped
        { "Foo", "foo", F, IgnoreMatch::None },                 // case-sensitive
    };
    for (const auto& row : rows) {
        auto rules = IgnoreRules::parse(row.rules);
        EXPECT_EQ(rules.match(row.path, row.kind), row.expected) << "rules " << row.rules << " path " << row.path;
    }
}

namespace {

// A scratch repository holding exactly `names` (files, or folders when they end in "/"),
// which asks Git which of them an ignore file's rules ignore.
class GitOracle {
public:
    explicit GitOracle(const std::vector<std::string>& names)
    {
        EXPECT_TRUE(m_git.ready()) << m_git.error();
        for (const auto& name : names) {
            if (name.ends_with('/'))
                std::filesystem::create_directories(m_git.dir() / name);
            else
                m_git.dir().write(name, "");
            m_paths.push_back(name.ends_with('/') ? name.substr(0, name.size() - 1) : name);
        }
    }

    std::set<std::string> ignored(const std::string& rules)
    {
        m_git.dir().write(".gitignore", rules);
        auto out = m_git.ignored(m_paths);
        EXPECT_TRUE(m_git.error().empty()) << m_git.error();
        return out;
    }

private:
    search::testing::GitRepository m_git;
    std::vector<std::string> m_paths;
};

} // namespace

TEST(IgnoreRules, AgreesWithGitOnPatternsAndNames)
{
    if (!std::filesystem::exists("/usr/bin/git"))
        GTEST_SKIP() << "git is not installed";
    // Names are relative to the ignore file's folder; a trailing "/" makes a folder. None
    // starts with ":", which Git would read as pathspec magic.
    const std::vector<std::string> names = {
        "a.x", "b.x", "{a,b}.x", "c.x", "foo{", "foo", "5.txt", "a.txt", "x.txt", "Q.txt", "_.txt", "b\xFE.raw",
        "B.raw", "\xC3\xA9.raw", "-", "[", "]", "\\", "ab", "bom", "space ", "space", "#hash", "!bang", "trail",
        "build/", "src/build/", "doc/a.txt", "doc/sub/a.txt", "x/doc/a.txt", "m/x/y/b", "m/b", "{x}",
    };
    const char* patterns[] = {
        // Braces are literal characters.
        "{a,b}.x", "foo{", "{x}", "*.{x,txt}",
        // POSIX bracket classes, alone and combined.
        "[[:digit:]].txt", "[[:alpha:]].txt", "[[:upper:]].txt", "[[:punct:]].txt", "[a-c[:digit:]x-z].txt",
        "[![:alpha:]].txt", "[[:bogus:]].txt", "[[:alpha:]", "[[:digit:]",
        // Bytes, not characters.
        "[a-z]*.raw", "?.raw", "??.raw", "*.raw", "[!a-z].raw",
        // Bracket edge cases.
        "[[-\\]]", "[[::]ab]", "[]]", "[!]]", "[]-]", "[\\]]", "[a-]", "[:]", "[[]", "[!a-c].x", "[", "[\\",
        // Escapes and trailing backslashes, blanks, comments and negation.
        "trail\\", "\\", "ab\\", "\\[", "\\#hash", "#hash", "\\!bang", "space\\ ", "space ", "space\\\\ ",
        "*.x\n!b.x", "!a.x\n*.x",
        // Anchoring, folders and "**".
        "build/", "/build", "src/build", "doc/*.txt", "**/a.txt", "doc/**", "doc/**/a.txt", "m/**/b", "m**b",
        "*/a.txt", "doc/*", "/*.x", "**", "*", "?", "a?x",
        // A byte-order mark and carriage returns.
        "\xEF\xBB\xBF" "bom", "bom\r\n", "\xEF\xBB\xBF" "#bom\nbom",
    };
    GitOracle git(names);
    for (const char* pattern : patterns) {
        auto want = git.ignored(pattern);
        auto rules = IgnoreRules::parse(pattern);
        for (const auto& name : names) {
            bool folder = name.ends_with('/');
            std::string path = folder ? name.substr(0, name.size() - 1) : name;
            // An entry inside an ignored folder is ignored with it, as the walker never enters it.
            bool ours = false;
            for (std::size_t slash = 0; !ours;) {
                slash = path.find('/', slash);
                std::string prefix = path.substr(0, slash);
                bool is_folder = slash != std::string::npos || folder;
                ours = rules.match(prefix, is_folder ? EntryKind::Directory : EntryKind::File) == IgnoreMatch::Ignore;
                if (slash == std::string::npos)
                    break;
                ++slash;
            }
            EXPECT_EQ(ours, want.contains(path)) << "pattern \"" << pattern << "\" name \"" << name << "\"";
        }
    }
}
