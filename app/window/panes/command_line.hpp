// The command line below the panels: the active folder as a "> " prompt and a one-line
// input (Ctrl+L). Enter with "cd" or "cd <path>" moves the active pane; any other line runs
// in the window's terminal, which opens in the pane's folder when there is none yet.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/commands/dispatcher.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"

namespace app::window {

class Ostrel;

// The row is always shown, so every page of the panes is this much lower.
inline constexpr float command_line_row_height = 26.0f;

struct CommandLine {
    std::optional<gui::Entity<ui_base::input::state::TextInputState>> input;
    std::optional<gui::Subscription> enters;
};

// What a submitted line asks for.
struct CommandLineIgnored {
    bool operator==(const CommandLineIgnored&) const = default;
};
struct CommandLineChangeFolder {
    std::string target;
    bool operator==(const CommandLineChangeFolder&) const = default;
};
struct CommandLineShell {
    std::string command;
    bool operator==(const CommandLineShell&) const = default;
};
using CommandLineRequest = std::variant<CommandLineIgnored, CommandLineChangeFolder, CommandLineShell>;
CommandLineRequest classify_command_line(std::string_view text);

void fill_command_line_entry_points(commands::EntryPoints& entries);
// Carries the line out; true when it was taken (the input is then cleared).
bool submit_command_line(Ostrel& ostrel, std::string_view text, gui::Window& window, gui::Context<Ostrel>& cx);
gui::AnyElement render_command_line_row(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
