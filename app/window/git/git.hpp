// The window's Git upkeep: the status of the folders on screen, kept by the window's
// `GitStatusCache` and read on the background executor, the automatic fetch of trusted
// repositories with remotes, and the bottom bar's Git item for the active pane's
// repository with its refresh.
#pragma once

#include <optional>

#include "app/chrome/bottom_bar.hpp"
#include "app/git/auto_fetch.hpp"
#include "app/git/git_status.hpp"
#include "app/operations/shared_routines.hpp"
#include "app/panels/listing.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

struct WindowGit {
    git::GitStatusCache status;
};

// The fetch records of automatic fetch, one map for every window: a repository fetched from
// one window is not fetched again from another before its period. UI thread only.
git::FetchRecords& fetch_records();

// Enter on the automatic-fetch question: "Yes" switches `git.autofetch` on in the user
// settings, "No" leaves it, "Ask Me Later" asks again in a later run. False for other picks.
bool accept_auto_fetch_answer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// Frame duty "git-status": true when the window should repaint.
bool refresh_git_status(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// Frame duty "git-autofetch": once a second in the active window, starts the automatic
// fetches that are due (the fetch records are shared by every window of the program).
bool run_git_autofetch(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

// The bottom bar's Git item for the active pane's folder; none outside a repository or
// while its read failed.
std::optional<chrome::RepositoryStatus> active_git_status(Ostrel& ostrel);

// The Git mark of an entry of `folder`, from the status cache.
std::optional<operations::GitEntryStatus> git_badge_of(
    const Ostrel& ostrel, const panels::PanelLocation& folder, const panels::FolderEntry& entry);

// The Git item's refresh: the next frame reads again at once.
void refresh_git_now(Ostrel& ostrel, gui::Context<Ostrel>& cx);

} // namespace app::window
