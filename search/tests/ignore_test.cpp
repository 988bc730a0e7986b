#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "search/ignore.hpp"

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
        m_options.cwd = m_repo.path();
        // Neither the user's nor the system's configuration may add excludes.
        m_options.env = { { "GIT_CONFIG_GLOBAL", "/dev/null" }, { "GIT_CONFIG_NOSYSTEM", "1" },
                          { "HOME", m_repo.path().string() } };
        auto init = base::testing::run_process("/usr/bin/git", { "init", "-q", "." }, m_options);
        EXPECT_EQ(init.exit_code, 0) << init.err;
        for (const auto& name : names) {
            if (name.ends_with('/'))
                std::filesystem::create_directories(m_repo / name);
            else
                m_repo.write(name, "");
            m_options.input += (name.ends_with('/') ? name.substr(0, name.size() - 1) : name) + '\0';
        }
    }

    std::set<std::string> ignored(const std::string& rules)
    {
        m_repo.write(".gitignore", rules);
        auto check = base::testing::run_process("/usr/bin/git", { "check-ignore", "--no-index", "-z", "--stdin" },
                                                m_options);
        EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 1) << check.err;
        std::set<std::string> out;
        for (std::size_t pos = 0; pos < check.out.size();) {
            std::size_t end = check.out.find('\0', pos);
            out.insert(check.out.substr(pos, end - pos));
            pos = end == std::string::npos ? check.out.size() : end + 1;
        }
        return out;
    }

private:
    base::testing::TempDir m_repo;
    base::testing::ProcessOptions m_options;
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
