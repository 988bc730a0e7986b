// The last row of a file-manager window and the output panel above it: a tab and a close
// button per terminal (or the button that starts the user's shell), the Git status of the
// active folder's repository, the extensions' status items, the status message or the
// first running extension task, the new-terminal button and the shell. The chrome button
// drawn here is also the button of the blocking dialogs. The window hands in plain values
// and gets every action back through `BottomBarHandlers`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/keystroke.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"

namespace app::chrome {

// How a window lets a label take part in its keyboard mnemonics: its registry, which
// keeps the label (with its letter marked) while a pass collects. Without one a label is
// plain text.
using MnemonicBinder = ui_components::MnemonicRegistry*;

struct ChromeButton {
    std::string id;
    std::optional<std::int64_t> index;
    std::string label;
    bool primary { false };
    bool accent_border { false };
    std::function<void(gui::Window&, gui::App&)> on_click;
};
gui::AnyElement render_chrome_button(ChromeButton button, MnemonicBinder mnemonics, gui::Window& window,
                                     gui::App& app);

struct TerminalTab {
    std::uint64_t id { 0 };
    std::string title;
    bool exited { false };
};

// The active terminal after the one at `closed` is removed from `count` terminals.
std::size_t active_terminal_after_close(std::size_t active, std::size_t count_after);

struct RepositoryStatus {
    std::string root;
    std::size_t changed { 0 };
    std::string branch;
    std::optional<std::size_t> ahead;
    std::optional<std::size_t> behind;
};
// The item's text after its icons, and its tooltip.
std::string git_status_branch_text(const RepositoryStatus& status);
std::string git_status_tooltip(const RepositoryStatus& status);

struct ExtensionProgress {
    std::string title;
    std::string message;
    std::optional<double> percentage;
    bool detailed { false };
    bool cancellable { false };
};
// The detailed form's bar: the percentage kept within 0..100; none is indeterminate.
std::optional<float> progress_bar_value(const ExtensionProgress& progress);
// The compact form's line: "title · message", or the title alone.
std::string progress_line(const ExtensionProgress& progress);

// The value of SHELL for the bar ("/bin/sh" when unset or not text) and the name the
// start button shows (its last component).
std::string shell_path(const char* shell_variable);
std::string shell_name(std::string_view shell_path);

struct BottomBarInput {
    std::vector<TerminalTab> terminals;
    std::size_t active_terminal { 0 };
    std::optional<RepositoryStatus> git; // none: not in a repository, or an extension item shows it
    std::vector<gui::AnyElement> left_items;
    std::vector<gui::AnyElement> right_items;
    std::optional<ExtensionProgress> progress;
    std::string status_text;
    std::string shell; // the value of SHELL as shown
};

struct BottomBarHandlers {
    std::function<void(std::size_t terminal, gui::Window&, gui::App&)> select_terminal;
    std::function<void(std::size_t terminal, gui::Window&, gui::App&)> close_terminal;
    std::function<void(gui::Window&, gui::App&)> start_shell;
    std::function<void(gui::Window&, gui::App&)> new_terminal;
    std::function<void(gui::Window&, gui::App&)> refresh_git;
    std::function<void(gui::Window&, gui::App&)> cancel_progress;
};

gui::AnyElement render_bottom_bar(BottomBarInput input, const BottomBarHandlers& handlers, gui::Window& window,
                                  gui::App& app);

struct OutputPanelInput {
    std::vector<std::string> channels;
    std::size_t selected { 0 };
    std::string text;
    // The panel's text takes the keys (a Tab stop) when given.
    std::optional<gui::FocusHandle> focus;
};
struct OutputPanelHandlers {
    std::function<void(std::size_t channel, gui::Window&, gui::App&)> show_channel;
    std::function<void(gui::Window&, gui::App&)> hide;
    // A key press while the panel has the focus; true when it was used.
    std::function<bool(const gui::Keystroke&, gui::Window&, gui::App&)> key;
};
gui::AnyElement render_output_panel(const OutputPanelInput& input, const OutputPanelHandlers& handlers,
                                    gui::Window& window, gui::App& app);

} // namespace app::chrome
