#include "app/git/tests/git_fixture.hpp"

#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

namespace app::git::testing {

namespace fs = std::filesystem;

namespace {

fs::path find_git_program()
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / "git").c_str(), X_OK) == 0)
            return fs::path(folder) / "git";
    }
    return fs::path("/usr/bin/git");
}

// Found before any test puts a stand-in git first on PATH.
const fs::path real_git = find_git_program();

fs::path git_program() { return real_git; }

} // namespace

GitSandbox::GitSandbox()
    : m_path(fs::canonical(m_dir.path()))
{
    fs::create_directories(m_path / "home");
}

std::vector<std::pair<std::string, std::string>> GitSandbox::environment() const
{
    return {
        { "HOME", (m_path / "home").string() },
        { "XDG_CONFIG_HOME", (m_path / "home" / ".config").string() },
        { "GIT_CONFIG_NOSYSTEM", "1" },
        { "GIT_AUTHOR_NAME", "Test Author" },
        { "GIT_AUTHOR_EMAIL", "author@example.com" },
        { "GIT_COMMITTER_NAME", "Test Author" },
        { "GIT_COMMITTER_EMAIL", "author@example.com" },
        { "GIT_AUTHOR_DATE", "2024-01-01T00:00:00Z" },
        { "GIT_COMMITTER_DATE", "2024-01-01T00:00:00Z" },
        { "LC_ALL", "C" },
    };
}

base::testing::ProcessResult GitSandbox::git_result(const fs::path& cwd, const std::vector<std::string>& args) const
{
    base::testing::ProcessOptions options;
    for (auto& [name, value] : environment())
        options.env[name] = value;
    options.cwd = cwd;
    options.timeout = std::chrono::seconds(120);
    return base::testing::run_process(git_program(), args, options);
}

std::string GitSandbox::git(const fs::path& cwd, const std::vector<std::string>& args) const
{
    base::testing::ProcessResult result = git_result(cwd, args);
    std::string line;
    for (const auto& a : args)
        line += " " + a;
    EXPECT_EQ(result.exit_code, 0) << "git" << line << "\n" << result.out << result.err;
    return result.out;
}

fs::path GitSandbox::init(const fs::path& relative, std::initializer_list<std::string> extra) const
{
    fs::path root = m_path / relative;
    fs::create_directories(root);
    std::vector<std::string> args { "init", "-q", "-b", "main" };
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(root.string());
    git(m_path, args);
    return root;
}

void GitSandbox::write(const fs::path& file, const std::string& bytes) const
{
    fs::path full = file.is_absolute() ? file : m_path / file;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
}

std::string GitSandbox::read(const fs::path& file) const
{
    fs::path full = file.is_absolute() ? file : m_path / file;
    std::ifstream in(full, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string porcelain(const GitSandbox& sandbox, const fs::path& repo)
{
    return sandbox.git(repo, { "status", "--porcelain=v2", "--untracked-files=all" });
}

} // namespace app::git::testing
