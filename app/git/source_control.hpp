// The Source Control pane without its UI: the per-tab change selection, what the change list
// shows (its groups, row labels, the buttons a row offers, the commit row's state) and the
// background job of a pane request (stage all, commit, one file's action). The window's
// `source_control` module draws the pane from these and runs the job off the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/git/change_actions.hpp"
#include "app/git/repository.hpp"
#include "app/operations/shared_routines.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"

namespace app::git {

// One entry of the pane's change list.
struct ChangeRecord {
    std::string path;
    // The path before a rename.
    std::optional<std::string> original_path;
    operations::GitEntryStatus status { operations::GitEntryStatus::Modified };
    bool staged { false };
    bool operator==(const ChangeRecord&) const = default;
};

struct SourceControlTabState {
    // A copy: the list may be rescanned while the selection stays.
    std::optional<ChangeRecord> selected_change;
};

// The state of every tab that shows the Source Control pane, by tab id.
class SourceControlTabs {
public:
    // The tab starts showing the pane (a tab that shows it already keeps its state).
    SourceControlTabState& show(std::uint64_t tab_id) { return m_tabs[tab_id]; }
    // The tab closed or shows something else now.
    void forget(std::uint64_t tab_id) { m_tabs.erase(tab_id); }
    // None when the tab is gone or does not show the pane.
    SourceControlTabState* state_by_tab_id(std::uint64_t tab_id);

private:
    std::map<std::uint64_t, SourceControlTabState> m_tabs;
};

// A click on a change row: the row's change becomes its tab's selection (the earlier one is
// dropped). A tab that is gone or shows something else keeps nothing; `redraw` runs either way.
void select_change_row(
    SourceControlTabs& tabs, std::uint64_t tab_id, const ChangeRecord& change, const std::function<void()>& redraw);

// ---- the change list ----

// The letters and names of change kinds are the panels' Git marks
// (`operations::git_status_letter`, `git_status_label`).
std::string_view change_group_label(ChangeGroup group);

// One row of the change list: a group header ("Staged changes   2") or a change of the
// snapshot, by index into its `changes`.
struct ChangeListRow {
    std::optional<std::size_t> change;
    std::string header;
    bool operator==(const ChangeListRow&) const = default;
};
// Conflicts, staged, unstaged, untracked, each under its header with its count; empty
// groups leave no header. Changes keep the snapshot's order within their group.
std::vector<ChangeListRow> change_list_rows(const std::vector<GitChange>& changes);

// A row's name: "old → new" for a rename, "name   folder" for a file in a folder, else
// the path, each piece made displayable.
std::string change_row_label(const GitChange& change);

enum class RowButton { Open, Hunks, Discard, Stage, Unstage };
// The buttons of a change's row in their order (none while Git is busy).
std::vector<RowButton> change_row_buttons(const GitChange& change);
std::string_view row_button_label(RowButton button);
// The element id name of a row button ("git-edit", "hunks", "discard", "stage", "unstage").
std::string_view row_button_id(RowButton button);

// What the commit row holds.
enum class CommitRow { Working, ResolveConflicts, CommitButton, StageFirst, Clean };
CommitRow commit_row_state(const std::vector<GitChange>& changes, bool busy);
std::size_t staged_count(const std::vector<GitChange>& changes);

// The question before a discard, and its confirm label.
std::string discard_question(const GitChange& change);
std::string_view discard_confirm_label(const GitChange& change);

// Whether a Source Control tab command can run on this snapshot (none: no snapshot).
bool scm_command_available(std::string_view command, const RepositoryStatus* snapshot, bool busy);

// ---- requests ----

struct StageAllRequest {
    // Every change the user looked at, in snapshot order.
    std::vector<GitChange> expected;
};
struct CommitRequest {
    // The commit box's whole text, untrimmed.
    std::string message;
};
struct FileRequest {
    GitChange change;
    ChangeAction action;
};
using SourceControlRequest = std::variant<StageAllRequest, CommitRequest, FileRequest>;

// Same group, kind and paths: a discard runs only as the answer to the question shown.
bool same_pending_change(const GitChange& pending, const GitChange& requested);

// The request's Git work, on a background thread: the hunks for a hunk listing, nothing for
// the rest. Stage all refuses a snapshot that no longer matches the repository, conflicts
// and folders, and writes the index once, only when every entry went in.
base::Result<std::vector<GitHunk>> source_control_job(
    const std::filesystem::path& root, const SourceControlRequest& request, const core::CancelFlag* cancel = nullptr);

} // namespace app::git
