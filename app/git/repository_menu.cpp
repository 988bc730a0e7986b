/*
 * Turns one reading of a repository into a flat list of menu rows, and supplies the words and the
 * background job for the actions those rows carry. A button holds either a complete action, to run
 * at once or after a question, or no action when the press must first read an input. The chosen
 * action selects its progress label, its question and the answers about work tree and network. The
 * job runs it and then reads the repository again, so that new rows can be built from the result.
 * No state is kept between calls.
 */
#include "app/git/repository_menu.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace app::git {

using base::Overloaded;

std::vector<MenuRow> repository_menu_rows(const RepositoryOverview& overview, bool trusted)
{
    std::vector<MenuRow> rows;
    std::size_t line = 0;
    auto heading = [&](std::string text) { rows.push_back({ MenuRow::Kind::Heading, std::move(text), {}, {}, {}, {}, ++line }); };
    auto text = [&](std::string t) { rows.push_back({ MenuRow::Kind::Text, std::move(t), {}, {}, {}, {}, ++line }); };
    auto label = [&](std::string t) { rows.push_back({ MenuRow::Kind::Label, std::move(t), {}, {}, {}, {}, ++line }); };
    auto button = [&](std::string t, std::string id, std::optional<std::int64_t> index, MenuPress press,
                      std::optional<RepositoryAction> action) {
        rows.push_back({ MenuRow::Kind::Button, std::move(t), std::move(id), index, press, std::move(action), line });
    };
    if (!trusted)
        text("Repository actions require workspace trust because Git can run hooks and helpers.");

    heading("Remotes");
    if (overview.remotes.empty())
        text("No remotes configured.");
    for (std::size_t i = 0; i < overview.remotes.size(); ++i) {
        const RepositoryRemote& remote = overview.remotes[i];
        auto index = static_cast<std::int64_t>(i);
        label(remote.branch ? fmt::format("{}/{}", remote.name, *remote.branch) : remote.name);
        button("Fetch", "fetch", index, MenuPress::Run, Fetch { remote });
        // A remote without a branch names nothing to pull from or push to, so it gets Fetch alone.
        if (remote.branch) {
            button("Pull (fast-forward)", "pull", index, MenuPress::Run, Pull { remote });
            // `publish` changes just the wording; the id, the confirmation and the action are the
            // same for both.
            button(remote.publish ? "Publish\u2026" : "Push\u2026", "push", index, MenuPress::Confirm, Push { remote });
        }
    }

    heading("Stashes");
    rows.push_back({ MenuRow::Kind::StashInput, "Stash message (optional)", {}, {}, {}, {}, ++line });
    // The message is not known while the rows are built, so the press kind stands in for the
    // action.
    button("Stash", "stash", std::nullopt, MenuPress::Stash, std::nullopt);
    button("Stash with untracked", "stash-all", std::nullopt, MenuPress::StashWithUntracked, std::nullopt);
    for (const StashEntry& stash : overview.stashes) {
        // The stash's own number, not its place in this loop, so the button index agrees with the
        // "#" in the label.
        auto index = static_cast<std::int64_t>(stash.index);
        label(fmt::format("#{}  {}", stash.index, stash.message));
        button("Apply", "apply", index, MenuPress::Run, StashEntryAction { stash, StashOperation::Apply });
        button("Pop", "pop", index, MenuPress::Run, StashEntryAction { stash, StashOperation::Pop });
        button("Drop\u2026", "drop", index, MenuPress::Confirm, StashEntryAction { stash, StashOperation::Drop });
    }

    heading("Branches");
    rows.push_back({ MenuRow::Kind::BranchInput, "New branch name", {}, {}, {}, {}, ++line });
    button("Create and switch", "create-branch", std::nullopt, MenuPress::CreateBranch, std::nullopt);
    for (std::size_t i = 0; i < overview.local_branches.size(); ++i) {
        const std::string& branch = overview.local_branches[i];
        label(branch);
        // An empty `current_branch` equals no name, so each branch then gets a Switch button. The
        // "Current" row passes `line` without raising it and so stays beside its label.
        if (overview.current_branch == branch)
            rows.push_back({ MenuRow::Kind::Text, "\u2713 Current", {}, {}, {}, {}, line });
        else
            button("Switch", "switch", static_cast<std::int64_t>(i), MenuPress::Run, SwitchBranch { branch });
    }

    if (!overview.remote_branches.empty()) {
        heading("Remote branches");
        for (std::size_t i = 0; i < overview.remote_branches.size(); ++i) {
            label(overview.remote_branches[i]);
            button("Track and switch", "track", static_cast<std::int64_t>(i), MenuPress::Run,
                TrackBranch { overview.remote_branches[i] });
        }
    }
    return rows;
}

std::string_view repository_progress_label(const std::optional<RepositoryAction>& action)
{
    if (!action)
        return "Reading repository\u2026";
    // There is no catch-all case: a new kind of action does not compile until it gets a label
    // here.
    return std::visit(Overloaded {
                          [](const CreateBranch&) -> std::string_view { return "Creating branch\u2026"; },
                          [](const SwitchBranch&) -> std::string_view { return "Switching branch\u2026"; },
                          [](const TrackBranch&) -> std::string_view { return "Switching branch\u2026"; },
                          [](const Fetch&) -> std::string_view { return "Fetching\u2026"; },
                          [](const Pull&) -> std::string_view { return "Pulling\u2026"; },
                          [](const Push&) -> std::string_view { return "Pushing\u2026"; },
                          [](const Stash&) -> std::string_view { return "Stashing changes\u2026"; },
                          [](const StashEntryAction& a) -> std::string_view {
                              return a.operation == StashOperation::Drop ? "Dropping stash\u2026" : "Restoring stash\u2026";
                          },
                      },
        *action);
}

std::string confirmation_question(const RepositoryAction& action, const std::optional<std::string>& current_branch)
{
    // On branch "dev" with remote "origin" and its branch "main" this reads "Push dev to
    // origin/main?"; without a current branch it starts with "Push HEAD".
    if (const auto* push = std::get_if<Push>(&action))
        return fmt::format("Push {} to {}/{}?", current_branch.value_or("HEAD"), push->remote.name,
            push->remote.branch.value_or(""));
    // The operation is not examined here: of the stash buttons, the menu builds only Drop with
    // `MenuPress::Confirm`.
    if (const auto* stash = std::get_if<StashEntryAction>(&action))
        return fmt::format("Permanently drop stash #{} ({})?", stash->stash.index, stash->stash.message);
    return {};
}

std::string_view confirmation_label(const RepositoryAction& action)
{
    return std::holds_alternative<Push>(action) ? "Push" : "Drop stash";
}

bool changes_working_tree(const RepositoryAction& action)
{
    if (std::holds_alternative<Fetch>(action) || std::holds_alternative<Push>(action))
        return false;
    // Drop removes a stash entry and leaves the files alone, while Apply and Pop write to them.
    // Every action not singled out here counts as a change.
    const auto* stash = std::get_if<StashEntryAction>(&action);
    return !(stash && stash->operation == StashOperation::Drop);
}

bool is_network_action(const RepositoryAction& action)
{
    return std::holds_alternative<Fetch>(action) || std::holds_alternative<Pull>(action)
        || std::holds_alternative<Push>(action);
}

RepositoryActionOutcome repository_action_job(const std::filesystem::path& root,
    const std::optional<RepositoryAction>& action, const std::optional<std::string>& current_branch,
    const core::CancelFlag* cancel)
{
    // A placeholder error, replaced by the real reading below on every path.
    RepositoryActionOutcome outcome { std::nullopt, base::fail("not read") };
    if (action)
        outcome.action = git_action_args(root, *action, current_branch, cancel);
    // Read even after a failed action, which may still have changed something before it stopped.
    // `cancel` reaches the action but not this reading.
    outcome.overview = branch_upstream_state(root);
    return outcome;
}

} // namespace app::git
