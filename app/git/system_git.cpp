/*
 * Runs the system git as a child process and builds checked argument lists for repository actions.
 * `git_action_args` reads the repository's current state, lets `repository_action_args` compare
 * the action with it and turn it into arguments, and passes those to `run_system_git`.
 * `git_commit` makes its own checks on a fresh status and ends in the same runner. Environment,
 * cancellation and the redaction of output are handled in `run_system_git` alone, so a new git
 * command should go through it.
 */
#include "app/git/system_git.hpp"

#include <chrono>
#include <cstdlib>

#include <git2.h>

#include "app/git/libgit2_handles.hpp"
#include "app/git/repository_state.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

namespace app::git {

namespace fs = std::filesystem;

namespace {

bool has_text(std::string_view text) { return !base::utf8::trim_ascii_space(text).empty(); }

std::string describe(const base::ExitStatus& status)
{
    if (status.signal != 0)
        return "signal: " + std::to_string(status.signal);
    return "exit status: " + std::to_string(status.code);
}

// Whether the user chose how git reaches ssh, in the environment or the configuration.
bool own_ssh_command(const fs::path& folder)
{
    // A variable that is set but empty counts as no choice. The answer matters because git prefers
    // GIT_SSH_COMMAND to both GIT_SSH and `core.sshCommand`: setting it in `run_system_git` would
    // silently override the user's own command. A folder that cannot be opened as a repository
    // counts as no choice too.
    for (const char* name : { "GIT_SSH_COMMAND", "GIT_SSH" }) {
        if (const char* value = std::getenv(name); value && *value)
            return true;
    }
    auto repo = lg::open_exact(folder);
    if (!repo)
        return false;
    auto configured = lg::config_string(repo->get(), "core.sshCommand");
    return configured && *configured;
}

} // namespace

base::Result<std::string> run_system_git(
    const fs::path& folder, const std::vector<std::string>& args, GitInteraction interaction, const core::CancelFlag* cancel)
{
    base::SpawnOptions options;
    options.program = "git";
    options.cwd = folder;
    // A session of its own: no controlling terminal, so ssh cannot open /dev/tty and wait
    // on a prompt nobody sees, and a cancel reaches every helper git started.
    options.group = base::ProcessGroup::NewSession;
    // Inherited from the parent process, these three would direct git to another repository, work
    // tree or index than the one in `folder`.
    options.env["GIT_DIR"] = std::nullopt;
    options.env["GIT_WORK_TREE"] = std::nullopt;
    options.env["GIT_INDEX_FILE"] = std::nullopt;
    options.env["GIT_TERMINAL_PROMPT"] = "0";
    // With nobody there to answer, each way of asking is closed: askpass programs, the credential
    // manager and ssh itself, which in batch mode fails instead of asking for a password. The C
    // locale keeps git's messages in English, so that their text can be matched.
    if (interaction == GitInteraction::NonInteractive) {
        options.env["LC_ALL"] = "C";
        options.env["GIT_ASKPASS"] = "";
        options.env["SSH_ASKPASS_REQUIRE"] = "never";
        options.env["GCM_INTERACTIVE"] = "never";
        if (!own_ssh_command(folder))
            options.env["GIT_SSH_COMMAND"] = "ssh -o BatchMode=yes";
        // `-c` is an option of git itself and has to stand before the subcommand, so it is placed
        // first and the caller's `args` are appended.
        options.args = { "-c", "credential.interactive=false" };
    }
    options.args.insert(options.args.end(), args.begin(), args.end());

    // Without a flag `stop` stays empty. The lambda keeps the bare pointer, so the flag must
    // outlive the run.
    std::function<bool()> stop;
    if (cancel)
        stop = [cancel] { return cancel->is_set(); };
    // No time limit of our own: a fetch of a large repository may take long; the user can
    // cancel it instead.
    constexpr auto no_limit = std::chrono::hours(24 * 365);
    auto captured = base::run_captured(std::move(options), {}, no_limit, stop);
    if (!captured)
        return base::fail(base::Error(captured.error().messages().back()).context("Could not start system Git"));
    // Tested before the exit status: a git that was stopped has not succeeded either, and would
    // otherwise be reported as a failed operation instead of a cancelled one.
    if (captured->stopped)
        return base::fail(base::Error::cancelled("Git operation cancelled"));
    // Redaction comes before the branch on success, so the error text and the returned output are
    // both covered.
    std::string output = redact_remote_urls_in_text(base::utf8::lossy(captured->out) + base::utf8::lossy(captured->err));
    if (!captured->status.success())
        return base::fail("Git operation failed (" + describe(captured->status) + ")\n" + output);
    return std::string(base::utf8::trim_ascii_space(output));
}

base::Result<std::vector<std::string>> repository_action_args(
    const RepositoryOverview& overview, const RepositoryAction& action, const std::optional<std::string>& expected_branch)
{
    // Comes before the checks of each action, since arguments such as `HEAD:` in a push mean
    // something else on another branch. Two empty values match, so having no current branch is
    // accepted if the view showed none either.
    if (overview.current_branch != expected_branch)
        return base::fail("The active branch changed. Refresh and try again.");
    auto contains = [](const std::vector<std::string>& list, const std::string& value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    // The remote as the view showed it must still be there with the same branch and flag.
    auto current_remote = [&](const RepositoryRemote& remote) -> base::Result<void> {
        bool same = std::any_of(overview.remotes.begin(), overview.remotes.end(), [&](const RepositoryRemote& r) {
            return r.publish == remote.publish && r.name == remote.name && r.branch == remote.branch;
        });
        if (!same)
            return base::fail("Remote or upstream changed. Refresh and try again.");
        return {};
    };
    return std::visit(
        [&](const auto& a) -> base::Result<std::vector<std::string>> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, CreateBranch>) {
                int valid = 0;
                std::string full = "refs/heads/" + a.name;
                TRY(lg::load_libgit2());
                // A name starting with "-" could be read as an option, and "HEAD" would pass as
                // "refs/heads/HEAD" although it is no usable branch name. The NUL test has to
                // precede the libgit2 call: `c_str()` ends at the first NUL, so only the part
                // before it would be validated.
                bool ok = !a.name.empty() && !a.name.starts_with('-') && a.name != "HEAD"
                    && a.name.find('\0') == std::string::npos && lg::libgit2().git_reference_name_is_valid(&valid, full.c_str()) == 0
                    && valid;
                if (!ok)
                    return base::fail("Enter a valid branch name");
                return std::vector<std::string> { "switch", "-c", a.name };
            } else if constexpr (std::is_same_v<A, SwitchBranch>) {
                if (!contains(overview.local_branches, a.branch))
                    return base::fail("Branch no longer exists");
                // `--no-guess` stops git from creating a local branch out of a remote one with the
                // same name; "--" ends the options.
                return std::vector<std::string> { "switch", "--no-guess", "--", a.branch };
            } else if constexpr (std::is_same_v<A, TrackBranch>) {
                if (!contains(overview.remote_branches, a.remote_branch))
                    return base::fail("Remote branch no longer exists");
                return std::vector<std::string> { "switch", "--track", "--", "refs/remotes/" + a.remote_branch };
            } else if constexpr (std::is_same_v<A, Fetch>) {
                TRY(current_remote(a.remote));
                return std::vector<std::string> { "fetch", "--", a.remote.name };
            } else if constexpr (std::is_same_v<A, Pull>) {
                TRY(current_remote(a.remote));
                if (!a.remote.branch)
                    return base::fail("Select a local branch first");
                // The flags override the user's configuration: the pull neither rebases nor
                // stashes, and it fails when the histories have diverged. For remote "origin" and
                // branch "main" the last arguments are "origin", "refs/heads/main".
                return std::vector<std::string> { "pull", "--ff-only", "--no-rebase", "--no-autostash", "--",
                    a.remote.name, "refs/heads/" + *a.remote.branch };
            } else if constexpr (std::is_same_v<A, Push>) {
                TRY(current_remote(a.remote));
                if (!a.remote.branch)
                    return base::fail("Select a local branch first");
                std::vector<std::string> args { "push", "--no-force" };
                if (a.remote.publish)
                    args.push_back("--set-upstream");
                // The source is HEAD, so the local branch may have another name than the remote
                // one. Publishing to "main" on "origin" gives: push --no-force --set-upstream --
                // origin HEAD:refs/heads/main.
                args.insert(args.end(), { "--", a.remote.name, "HEAD:refs/heads/" + *a.remote.branch });
                return args;
            } else if constexpr (std::is_same_v<A, Stash>) {
                std::vector<std::string> args { "stash", "push" };
                if (a.include_untracked)
                    args.push_back("--include-untracked");
                // For a blank message `-m` is left out and git writes its default one.
                if (has_text(a.message))
                    args.insert(args.end(), { "-m", a.message });
                return args;
            } else {
                const auto& stashes = overview.stashes;
                // Stash numbers shift when an entry is added or dropped, so the entry at that
                // index must still equal the chosen one; otherwise a drop could hit a different
                // stash. The range test has to come first.
                if (a.stash.index >= stashes.size() || !(stashes[a.stash.index] == a.stash))
                    return base::fail("The stash list changed. Refresh before choosing a stash.");
                // Indexed by the value of `StashOperation`, so the order must follow the enum:
                // `Pop` is 1 and gives "pop".
                static constexpr const char* names[] = { "apply", "pop", "drop" };
                return std::vector<std::string> { "stash", names[static_cast<int>(a.operation)],
                    "stash@{" + std::to_string(a.stash.index) + "}" };
            }
        },
        action);
}

base::Result<std::string> git_action_args(const fs::path& folder, const RepositoryAction& action,
    const std::optional<std::string>& expected_branch, const core::CancelFlag* cancel)
{
    RepositoryOverview overview = TRY(branch_upstream_state(folder));
    std::vector<std::string> args = TRY(repository_action_args(overview, action, expected_branch));
    return run_system_git(folder, args, GitInteraction::Interactive, cancel);
}

base::Result<void> git_commit(const fs::path& folder, const std::string& message, const core::CancelFlag* cancel)
{
    // The message is checked before the status is read, so a blank one costs no repository access.
    // It is then passed on untrimmed.
    if (!has_text(message))
        return base::fail("Enter a commit message");
    RepositoryStatus status = TRY(open_repository_status(folder));
    auto in_group = [&](ChangeGroup group) {
        return std::any_of(
            status.changes.begin(), status.changes.end(), [&](const GitChange& c) { return c.group == group; });
    };
    if (in_group(ChangeGroup::Merge))
        return base::fail("Resolve conflicts before committing");
    if (!in_group(ChangeGroup::Index))
        return base::fail("Stage changes before committing");
    TRY(run_system_git(folder, { "commit", "-m", message }, GitInteraction::Interactive, cancel));
    return {};
}

} // namespace app::git
