// Source Control tabs: "Git: Open Source Control" opens one for the repository of the active
// pane's folder in the other pane (or selects the one that exists), and the tab shows the
// repository's changes from the window's status cache with the commit box, the discard
// question and the hunk view of one file. The pane draws itself in a view of its own, after
// the window's mnemonic pass, so its keys are the list's: arrows move the file cursor and
// the first letter of a row button presses it on the cursor's file. Requests run one at a
// time per window (the Git busy flag) on the background executor; their completion re-reads
// the status and reports failures as notices titled "Git".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "app/git/repository_menu.hpp"
#include "app/git/source_control.hpp"
#include "app/state/pane_model.hpp"
#include "gui/context.hpp"
#include "gui/elements/uniform_list.hpp"
#include "gui/keystroke.hpp"
#include "ui-base/input/state.hpp"

namespace app::commands {
class EntryPoints;
} // namespace app::commands

namespace app::window {

class Ostrel;

struct HunkView {
    git::GitChange change;
    std::vector<git::GitHunk> hunks;
};

// The repository menu's state in its tab.
struct RepositoryMenuState {
    std::optional<git::RepositoryAction> pending_confirmation;
    std::optional<std::string> progress_label;
    std::string message_line;
    std::optional<git::RepositoryOverview> overview;
    // Cancels the running action from its progress row (a remote that hangs, a hook).
    std::optional<core::CancelFlag> cancel;
    // The menu's keyboard cursor over its buttons and inputs.
    std::size_t cursor { 0 };
};

struct SourceControlView {
    std::filesystem::path repository;
    std::uint64_t tab_id { 0 };
    gui::Entity<ui_base::input::state::TextareaState> commit_message;
    gui::Entity<ui_base::input::state::TextInputState> branch_name_input;
    gui::Entity<ui_base::input::state::TextInputState> stash_message_input;
    bool menu_open { false };
    RepositoryMenuState menu;
    std::optional<git::GitChange> pending_discard;
    std::optional<HunkView> hunk_view;
    gui::UniformListScrollHandle scroll;
};

struct SourceControlTabs {
    std::map<std::uint64_t, SourceControlView> views;
    // Set while a request of any tab of this window runs: Git work is serialised per window.
    bool git_busy { false };
};

// A press that updates the window object, if it is still there.
std::function<void(gui::Window&, gui::App&)> on_window(
    gui::WeakEntity<Ostrel> weak, std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> fn);
// The buttons of the Git views; `emphasised` marks the one under the keyboard cursor or the
// one Enter confirms.
gui::AnyElement pane_button(std::string id, std::optional<std::int64_t> index, std::string label,
                            std::function<void(gui::Window&, gui::App&)> press, gui::Window& window, gui::App& app,
                            bool emphasised = false);

// `source-control`.
void open_source_control(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
SourceControlView* find_source_control_view(Ostrel& ostrel, std::uint64_t tab_id);
std::optional<gui::AnyElement> render_source_control(Ostrel& ostrel, const state::PaneTab& tab, gui::Window& window,
                                                     gui::Context<Ostrel>& cx);
void run_source_control_request(Ostrel& ostrel, std::uint64_t tab_id, git::SourceControlRequest request,
                                gui::Window& window, gui::Context<Ostrel>& cx);
// The list's keys while the active pane shows a Source Control tab (arrows, S, U, H, D, O,
// C, M to the message and Escape back); true when taken.
bool source_control_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// Whether a tab command of the active Source Control tab can run.
bool scm_action_available(Ostrel& ostrel, std::string_view command);
// The active pane shows a Source Control tab: its buttons take mnemonics.
bool source_control_shown(const Ostrel& ostrel);
// The repositories of the open Source Control tabs, which the status cache keeps fresh too.
std::vector<std::filesystem::path> source_control_repositories(const Ostrel& ostrel);
// The commit box takes the keys when its tab comes forward.
void follow_source_control_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app);
void describe_source_control_tab(const Ostrel& ostrel, const state::PaneTab& tab, std::string& title);
void release_source_control_tab(Ostrel& ostrel, std::uint64_t tab_id);
void fill_source_control_entry_points(commands::EntryPoints& entries);

} // namespace app::window
