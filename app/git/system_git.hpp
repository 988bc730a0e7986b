// Everything that talks to a remote or moves HEAD goes through the system git, not libgit2:
// fetch, pull, push, switching and creating branches, stashing and committing. One routine
// starts git (argument vectors only, never a shell), and one turns a repository-menu action
// into a checked command line after reading the repository again, refusing an action that
// was chosen on a view that is no longer true.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/git/repository.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"

namespace app::git {

// `NonInteractive` runs (automatic fetch) can never wait for a password: no helper may ask.
enum class GitInteraction : std::uint8_t { Interactive, NonInteractive };

// Runs git in `folder` with `args` to its end; its trimmed output (standard output, then
// standard error), or "Git operation failed (…)" with what git printed. Remote addresses in
// both lose their user information. A set `cancel` kills git (and whatever it started).
base::Result<std::string> run_system_git(const std::filesystem::path& folder, const std::vector<std::string>& args,
    GitInteraction interaction, const core::CancelFlag* cancel = nullptr);

enum class StashOperation : std::uint8_t { Apply, Pop, Drop };

struct CreateBranch {
    std::string name;
};
struct SwitchBranch {
    std::string branch;
};
struct TrackBranch {
    std::string remote_branch;
};
struct Fetch {
    RepositoryRemote remote;
};
struct Pull {
    RepositoryRemote remote;
};
struct Push {
    RepositoryRemote remote;
};
struct Stash {
    std::string message;
    bool include_untracked { false };
};
struct StashEntryAction {
    StashEntry stash;
    StashOperation operation { StashOperation::Apply };
};
using RepositoryAction
    = std::variant<CreateBranch, SwitchBranch, TrackBranch, Fetch, Pull, Push, Stash, StashEntryAction>;

// The git arguments for `action` against the repository as `overview` shows it now, or the
// refusal. `expected_branch` is the current branch of the view the action was chosen on.
base::Result<std::vector<std::string>> repository_action_args(
    const RepositoryOverview& overview, const RepositoryAction& action, const std::optional<std::string>& expected_branch);

// Reads the repository again, checks the action against it and runs it; git's output.
base::Result<std::string> git_action_args(const std::filesystem::path& folder, const RepositoryAction& action,
    const std::optional<std::string>& expected_branch, const core::CancelFlag* cancel = nullptr);

// Commits what is staged with `message` as typed (hooks run); refuses an empty message,
// unresolved conflicts and an empty index, in that order.
base::Result<void> git_commit(
    const std::filesystem::path& folder, const std::string& message, const core::CancelFlag* cancel = nullptr);

} // namespace app::git
