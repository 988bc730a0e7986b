// The repository menu of a Source Control tab without its UI: the rows it shows for one
// `RepositoryOverview` (remotes, stashes, branches, remote branches, each with the actions
// that change them), the progress labels and confirmation questions, and the background job
// that runs one action through the system git and reads the overview again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/git/repository.hpp"
#include "app/git/system_git.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"

namespace app::git {

// What a menu button does: an action to run or to confirm first, or one of the inputs'
// actions, which read their input when pressed.
enum class MenuPress { Run, Confirm, CreateBranch, Stash, StashWithUntracked };

struct MenuRow {
    enum class Kind { Heading, Text, Label, Button, BranchInput, StashInput };
    Kind kind { Kind::Text };
    std::string text;
    // Buttons: the element id name and, for buttons inside list rows, the row index.
    std::string id;
    std::optional<std::int64_t> index;
    MenuPress press { MenuPress::Run };
    std::optional<RepositoryAction> action;
    // The row that holds a button: buttons with the same group are drawn on one line.
    std::size_t line { 0 };
};

// The full menu for `overview` (without the header and the message line), line by line.
std::vector<MenuRow> repository_menu_rows(const RepositoryOverview& overview, bool trusted);

// "Reading repository…" for a re-read, else the action's progress label.
std::string_view repository_progress_label(const std::optional<RepositoryAction>& action);
// The question and the confirm label of an action that waits for confirmation (Push, Drop).
std::string confirmation_question(const RepositoryAction& action, const std::optional<std::string>& current_branch);
std::string_view confirmation_label(const RepositoryAction& action);

// Whether the action changes the work tree (unsaved editors inside the repository refuse it).
bool changes_working_tree(const RepositoryAction& action);
bool is_network_action(const RepositoryAction& action);

struct RepositoryActionOutcome {
    // The action's output text or its error; none for a plain re-read.
    std::optional<base::Result<std::string>> action;
    base::Result<RepositoryOverview> overview;
};

// Runs the action (when given) and always reads the overview again.
RepositoryActionOutcome repository_action_job(const std::filesystem::path& root,
    const std::optional<RepositoryAction>& action, const std::optional<std::string>& current_branch,
    const core::CancelFlag* cancel = nullptr);

} // namespace app::git
