// Git comparison tabs: a file's saved or staged changes, or one commit against another,
// opened from a Source Control tab into the other pane (a preview tab that the next one
// replaces). The comparison runs on the background executor while the tab is its pane's
// current tab, again after ten times its last duration (2 to 60 s; revisions only when asked),
// and the rows come as one scrolling monospace list of 23 px rows. Keys: Up, Down and the
// page keys move the selected row, N and P go to the next and previous change, R runs it
// again; F and T type into the From and To inputs (Escape leaves them), C compares them,
// B goes back to the pair before and O compares the parent commit.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/git/comparison.hpp"
#include "app/state/pane_model.hpp"
#include "base/channel.hpp"
#include "gui/context.hpp"
#include "gui/elements/uniform_list.hpp"
#include "gui/keystroke.hpp"
#include "ui-base/input/state.hpp"

namespace app::window {

class Ostrel;

struct GitComparisonTab {
    std::uint64_t tab_id { 0 };
    std::filesystem::path repository;
    git::RevisionInputs inputs;
    git::ComparisonResult result;
    std::optional<base::Receiver<git::ComparisonOutcome>> receiver;
    std::optional<gui::Instant> next_refresh;
    gui::Entity<ui_base::input::state::TextInputState> base_input;
    gui::Entity<ui_base::input::state::TextInputState> revision_input;
    gui::UniformListScrollHandle scroll;
    std::size_t current_change { 0 };
    std::size_t selected_row { 0 };
};

struct GitComparisonTabs {
    std::map<std::uint64_t, GitComparisonTab> tabs;
};

void open_git_comparison(Ostrel& ostrel, std::uint64_t source_tab, git::ComparisonTarget target, gui::Window& window,
                         gui::Context<Ostrel>& cx);
GitComparisonTab* find_git_comparison_tab(Ostrel& ostrel, std::uint64_t tab_id);
// The next frame runs the comparisons of `repository` again (after a commit or an action).
void reload_git_comparisons(Ostrel& ostrel, const std::filesystem::path& repository);
// Frame duty "git-comparisons": polls and starts the jobs of the panes' current comparison tabs.
bool run_git_comparisons(Ostrel& ostrel, gui::Context<Ostrel>& cx);
std::optional<gui::AnyElement> render_git_comparison(Ostrel& ostrel, const state::PaneTab& tab, gui::Window& window,
                                                     gui::Context<Ostrel>& cx);
bool git_comparison_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
void describe_git_comparison_tab(const Ostrel& ostrel, const state::PaneTab& tab, std::string& title);
void release_git_comparison_tab(Ostrel& ostrel, std::uint64_t tab_id);

} // namespace app::window
