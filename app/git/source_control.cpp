/*
 * Derives what a change list shows from a list of `GitChange` values and carries out the requests
 * made on it. The functions for rows, labels, buttons, commit state and command availability keep
 * no state: they work on the list or snapshot passed in, so the indices from `change_list_rows`
 * hold only for that same list. `source_control_job` is the entry point for writing: it loads
 * libgit2, then hands the request to `stage_all`, `git_commit` or `apply_hunk_action`. The state
 * that lasts between calls is the selection per tab in `SourceControlTabs`.
 */
#include "app/git/source_control.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/git/libgit2_handles.hpp"
#include "app/git/system_git.hpp"

namespace app::git {

SourceControlTabState* SourceControlTabs::state_by_tab_id(std::uint64_t tab_id)
{
    // `find` rather than `operator[]`, which would create an entry for a closed tab and make it
    // look as if it showed the pane. The pointer returned points into a map node, so it survives
    // changes to other tabs but not `forget` on this one.
    auto it = m_tabs.find(tab_id);
    return it == m_tabs.end() ? nullptr : &it->second;
}

void select_change_row(
    SourceControlTabs& tabs, std::uint64_t tab_id, const ChangeRecord& change, const std::function<void()>& redraw)
{
    if (SourceControlTabState* state = tabs.state_by_tab_id(tab_id))
        state->selected_change = change;
    // Calling an empty `std::function` throws `std::bad_function_call`, so a caller without a
    // redraw may pass none.
    if (redraw)
        redraw();
}


namespace {

// The display order of the groups. `change_list_rows` visits just these, so changes of a group
// left out here would get no rows at all.
constexpr std::array<ChangeGroup, 4> group_order { ChangeGroup::Merge, ChangeGroup::Index, ChangeGroup::WorkingTree,
    ChangeGroup::Untracked };

bool any_in(const std::vector<GitChange>& changes, ChangeGroup group)
{
    for (const GitChange& change : changes)
        if (change.group == group)
            return true;
    return false;
}

} // namespace

std::string_view change_group_label(ChangeGroup group)
{
    switch (group) {
    case ChangeGroup::Merge: return "Conflicts";
    case ChangeGroup::Index: return "Staged changes";
    case ChangeGroup::WorkingTree: return "Changes";
    case ChangeGroup::Untracked: return "Untracked files";
    }
    return "Changes";
}

std::vector<ChangeListRow> change_list_rows(const std::vector<GitChange>& changes)
{
    std::vector<ChangeListRow> rows;
    for (ChangeGroup group : group_order) {
        // The header goes in blank, since its count is known only after the scan. It is remembered
        // by index because later `push_back` calls may move the rows and leave a reference
        // dangling. With changes Index, Untracked, Index the result is "Staged changes   2", 0, 2,
        // "Untracked files   1", 1.
        std::size_t header = rows.size();
        rows.push_back({});
        std::size_t count = 0;
        for (std::size_t i = 0; i < changes.size(); ++i)
            if (changes[i].group == group) {
                rows.push_back({ i, {} });
                ++count;
            }
        // With no match the blank header is still the last row, so `pop_back` removes exactly that
        // one.
        if (count == 0)
            rows.pop_back();
        else
            rows[header].header = fmt::format("{}   {}", change_group_label(group), count);
    }
    return rows;
}

std::string change_row_label(const GitChange& change)
{
    if (change.old_path)
        return display_path_text(*change.old_path) + " \u2192 " + display_path_text(change.path);
    std::string_view path = change.path;
    // A counted untracked folder ends with "/": its name is the folder's own.
    std::string_view trimmed = path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
    // The slash is searched in the trimmed path, but the name is cut from the full one, so a
    // folder keeps its mark. "src/ui/a.cpp" gives "a.cpp   src/ui"; "src/new/" is trimmed to
    // "src/new", splits at 3 and gives "new/   src".
    auto slash = trimmed.rfind('/');
    // Without a name and a folder on either side of the slash the whole path is shown: "new/" has
    // no slash once trimmed, and in "/x" the folder part would be empty.
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= trimmed.size())
        return display_path_text(path);
    return display_path_text(path.substr(slash + 1)) + "   " + display_path_text(trimmed.substr(0, slash));
}

std::vector<RowButton> change_row_buttons(const GitChange& change)
{
    // A deleted file has nothing to open, and hunks are offered for modified files alone. In the
    // working tree a modified file gets Open, Hunks, Discard, Stage, while a deleted one gets
    // Discard, Stage.
    bool deleted = change.kind == ChangeKind::Deleted;
    bool modified = change.kind == ChangeKind::Modified;
    std::vector<RowButton> out;
    switch (change.group) {
    case ChangeGroup::Merge:
        if (modified)
            out.push_back(RowButton::Hunks);
        out.push_back(RowButton::Stage);
        break;
    case ChangeGroup::Index:
        if (!deleted) {
            out.push_back(RowButton::Open);
            if (modified)
                out.push_back(RowButton::Hunks);
        }
        out.push_back(RowButton::Unstage);
        break;
    case ChangeGroup::WorkingTree:
        if (!deleted) {
            out.push_back(RowButton::Open);
            if (modified)
                out.push_back(RowButton::Hunks);
        }
        out.push_back(RowButton::Discard);
        out.push_back(RowButton::Stage);
        break;
    case ChangeGroup::Untracked:
        out = { RowButton::Open, RowButton::Discard, RowButton::Stage };
        break;
    }
    return out;
}

std::string_view row_button_label(RowButton button)
{
    switch (button) {
    case RowButton::Open: return "Open";
    case RowButton::Hunks: return "Hunks\u2026";
    case RowButton::Discard: return "Discard\u2026";
    case RowButton::Stage: return "Stage";
    case RowButton::Unstage: return "Unstage";
    }
    return "Open";
}

std::string_view row_button_id(RowButton button)
{
    switch (button) {
    case RowButton::Open: return "git-edit";
    case RowButton::Hunks: return "hunks";
    case RowButton::Discard: return "discard";
    case RowButton::Stage: return "stage";
    case RowButton::Unstage: return "unstage";
    }
    return "git-edit";
}

std::size_t staged_count(const std::vector<GitChange>& changes)
{
    std::size_t n = 0;
    for (const GitChange& change : changes)
        n += change.group == ChangeGroup::Index ? 1 : 0;
    return n;
}

CommitRow commit_row_state(const std::vector<GitChange>& changes, bool busy)
{
    // The order of the tests decides: busy hides the rest, and conflicts come before staged
    // entries because `git_commit` refuses while a conflict remains. A list with only unstaged or
    // untracked entries ends as `StageFirst`.
    if (busy)
        return CommitRow::Working;
    if (any_in(changes, ChangeGroup::Merge))
        return CommitRow::ResolveConflicts;
    if (any_in(changes, ChangeGroup::Index))
        return CommitRow::CommitButton;
    return changes.empty() ? CommitRow::Clean : CommitRow::StageFirst;
}

std::string discard_question(const GitChange& change)
{
    // An untracked file has no index version to go back to, hence the other question.
    // `discard_confirm_label` must choose by the same test, or question and button would disagree.
    if (change.group == ChangeGroup::Untracked)
        return fmt::format("Move {} to Trash?", display_path_text(change.path));
    return fmt::format("Discard unstaged changes to {}? This restores the index version and cannot be undone.",
        display_path_text(change.path));
}

std::string_view discard_confirm_label(const GitChange& change)
{
    return change.group == ChangeGroup::Untracked ? "Move to Trash" : "Discard changes";
}

bool scm_command_available(std::string_view command, const RepositoryStatus* snapshot, bool busy)
{
    if (busy)
        return false;
    // Only these two commands depend on the snapshot; another name is available whenever Git is
    // not busy, even with a null snapshot.
    if (command == "git-stage-all" || command == "git-commit") {
        if (!snapshot || any_in(snapshot->changes, ChangeGroup::Merge))
            return false;
        bool staged = any_in(snapshot->changes, ChangeGroup::Index);
        if (command == "git-commit")
            return staged;
        // Conflicts are ruled out above, so a match here is an unstaged or untracked entry. With
        // everything staged already, "git-commit" is available and "git-stage-all" is not.
        for (const GitChange& change : snapshot->changes)
            if (change.group != ChangeGroup::Index)
                return true;
        return false;
    }
    return true;
}

bool same_pending_change(const GitChange& pending, const GitChange& requested)
{
    return pending.group == requested.group && pending.kind == requested.kind && pending.path == requested.path
        && pending.old_path == requested.old_path;
}

namespace {

base::Result<void> stage_all(const std::filesystem::path& root, const std::vector<GitChange>& expected)
{
    // The status is read again because the list the user saw may be old; going on with it could
    // stage content nobody looked at. Both checks below run before the index is opened.
    RepositoryStatus fresh = TRY(open_repository_status(root));
    if (fresh.changes.size() != expected.size() || !change_lists_equal(fresh.changes, expected))
        return base::fail("Git status changed. Review the files again.");
    if (any_in(expected, ChangeGroup::Merge))
        return base::fail("Resolve conflicts individually before staging all changes");
    lg::Repository repo = TRY(lg::open_exact(root));
    git_index* raw = nullptr;
    if (int c = lg::libgit2().git_repository_index(&raw, repo.get()); c < 0)
        return base::fail(lg::last_error(c));
    lg::Index index(raw);
    // The add and remove calls edit the index in memory, and `git_index_write` after the loop
    // saves it. A return from inside the loop therefore leaves the index file as it was, even if
    // earlier entries went in.
    for (const GitChange& change : expected) {
        if (change.group == ChangeGroup::Index)
            continue;
        TRY(check_repository_path(root, change.path));
        TRY(check_working_tree_encoding(repo.get(), change.path));
        struct stat st {};
        std::filesystem::path full = root / change.path;
        int c = 0;
        // `lstat` looks at a symbolic link itself, so a link with a missing target still counts as
        // present and is added as a link. Only ENOENT means a deletion to record; taking, say,
        // EACCES for one would stage the removal of a file that still exists.
        if (::lstat(full.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return base::fail(fmt::format("Could not read {}: {}", display_path_text(change.path), std::strerror(errno)));
            c = lg::libgit2().git_index_remove_bypath(index.get(), change.path.c_str());
        } else if (S_ISDIR(st.st_mode)) {
            return base::fail("Use Git directly for directories and submodules");
        } else {
            c = lg::libgit2().git_index_add_bypath(index.get(), change.path.c_str());
        }
        if (c < 0)
            return base::fail(lg::last_error(c));
    }
    if (int c = lg::libgit2().git_index_write(index.get()); c < 0)
        return base::fail(lg::last_error(c));
    return {};
}

} // namespace

base::Result<std::vector<GitHunk>> source_control_job(
    const std::filesystem::path& root, const SourceControlRequest& request, const core::CancelFlag* cancel)
{
    TRY(lg::load_libgit2());
    if (const auto* all = std::get_if<StageAllRequest>(&request)) {
        TRY(stage_all(root, all->expected));
        return std::vector<GitHunk> {};
    }
    if (const auto* commit = std::get_if<CommitRequest>(&request)) {
        TRY(git_commit(root, commit->message, cancel));
        return std::vector<GitHunk> {};
    }
    // The other two alternatives have returned by now, so `std::get` cannot throw. A new
    // alternative in the variant needs its own branch above, or it ends here in
    // `std::bad_variant_access`.
    const auto& file = std::get<FileRequest>(request);
    return apply_hunk_action(root, file.change, file.action);
}

} // namespace app::git
