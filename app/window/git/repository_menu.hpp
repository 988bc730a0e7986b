// The repository menu face of a Source Control tab: "Repository…" (R on the change list, or
// the tab command) opens it and reads the repository's remotes, stashes and branches; its
// buttons run one action at a time through the system git (Push and Drop ask first), with a
// progress row that can cancel the action. Keys: Up and Down move over the buttons and
// inputs, Enter presses or types into the one under the cursor, Escape leaves an input, a
// question, the progress (cancelling the action) or the menu.
#pragma once

#include <cstdint>
#include <optional>

#include "app/git/repository_menu.hpp"
#include "gui/context.hpp"
#include "gui/keystroke.hpp"

namespace app::window {

class Ostrel;
struct SourceControlView;

// With an action, checks and runs it; without one, opens the menu and reads the overview.
void run_repository_action(Ostrel& ostrel, std::uint64_t tab_id, std::optional<git::RepositoryAction> action,
                           gui::Window& window, gui::Context<Ostrel>& cx);
gui::AnyElement render_repository_menu(Ostrel& ostrel, SourceControlView& view, gui::Window& window,
                                       gui::Context<Ostrel>& cx);
// The menu's keys while the active pane shows a Source Control tab with its menu open.
bool repository_menu_key(Ostrel& ostrel, SourceControlView& view, const gui::Keystroke& keystroke, gui::Window& window,
                         gui::Context<Ostrel>& cx);

} // namespace app::window
