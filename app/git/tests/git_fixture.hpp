// Real repositories for the Git tests, made and checked with the system git: each test gets
// its own temporary folder with a private HOME, so no configuration of the machine leaks in.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::git::testing {

class GitSandbox {
public:
    GitSandbox();

    // The canonical temporary folder (libgit2 reports canonical work directories).
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return m_path / child; }

    // Runs git in `cwd` with the sandbox's environment; the test fails on a non-zero exit.
    std::string git(const std::filesystem::path& cwd, const std::vector<std::string>& args) const;
    // The same, returning the whole result for tests that expect git to fail.
    base::testing::ProcessResult git_result(const std::filesystem::path& cwd, const std::vector<std::string>& args) const;

    // A new repository (branch "main") at `relative`, returned as its full path.
    std::filesystem::path init(const std::filesystem::path& relative, std::initializer_list<std::string> extra = {}) const;

    void write(const std::filesystem::path& file, const std::string& bytes) const;
    std::string read(const std::filesystem::path& file) const;

    // The variables the sandbox's git runs with (HOME, identity, no system configuration).
    std::vector<std::pair<std::string, std::string>> environment() const;

private:
    base::testing::TempDir m_dir;
    std::filesystem::path m_path;
};

// `git http-backend` on 127.0.0.1 for the repositories under `project_root`, served by a
// small Python CGI server that the test starts and stops; every path under "/private/"
// answers 401 instead, as a remote that wants a password.
class LoopbackGitServer {
public:
    explicit LoopbackGitServer(const GitSandbox& sandbox, const std::filesystem::path& project_root);
    ~LoopbackGitServer();
    LoopbackGitServer(const LoopbackGitServer&) = delete;
    LoopbackGitServer& operator=(const LoopbackGitServer&) = delete;

    // "http://127.0.0.1:<port>/git/" + name, or the password-wanting address.
    std::string url(const std::string& name) const;
    std::string private_url(const std::string& name) const;
    bool running() const { return m_port != 0; }

private:
    int m_pid { -1 };
    int m_port { 0 };
};

// `git status --porcelain=v2` of the repository, for comparing with our reading.
std::string porcelain(const GitSandbox& sandbox, const std::filesystem::path& repo);

} // namespace app::git::testing
