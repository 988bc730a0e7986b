// Asks the real Git which paths of a scratch repository its ignore files ignore: the oracle
// of the glob and ignore-rule tables.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"

namespace search::testing {

inline const std::filesystem::path git_program = "/usr/bin/git";

class GitRepository {
public:
    GitRepository()
    {
        m_options.cwd = m_repo.path();
        // Neither the user's nor the system's configuration may add excludes.
        m_options.env = { { "GIT_CONFIG_GLOBAL", "/dev/null" }, { "GIT_CONFIG_NOSYSTEM", "1" },
                          { "HOME", m_repo.path().string() } };
        auto init = base::testing::run_process(git_program, { "init", "-q", "." }, m_options);
        m_ready = init.exit_code == 0;
        if (!m_ready)
            m_error = init.err;
    }

    bool ready() const { return m_ready; }
    const std::string& error() const { return m_error; }
    const base::testing::TempDir& dir() const { return m_repo; }

    // The paths among `paths` (relative, "/"-separated) that `git check-ignore` reports.
    std::set<std::string> ignored(const std::vector<std::string>& paths)
    {
        base::testing::ProcessOptions options = m_options;
        for (const auto& path : paths)
            options.input += path + '\0';
        auto check = base::testing::run_process(git_program, { "check-ignore", "--no-index", "-z", "--stdin" }, options);
        if (check.exit_code != 0 && check.exit_code != 1)
            m_error = check.err;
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
    bool m_ready { false };
    std::string m_error;
};

} // namespace search::testing
