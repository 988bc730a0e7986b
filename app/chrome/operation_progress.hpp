// The blocking layer of the window: one centred dialog over a dimmed backdrop while
// something must hold the user's attention. The oldest queued error notice wins, then a
// save in progress (when no operation runs), then the running file operation with its
// progress and Cancel. The root view adds `blocking_layer` as a plain child when
// `choose_blocking_dialog` says so; the panel-menu surface of the dialogs takes the same
// place when only a modal is open.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/operations/operation_results.hpp"
#include "gui/element.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace app::chrome {

enum class BlockingDialog : std::uint8_t { None, Error, Save, Operation, PanelMenu };

struct BlockingState {
    bool notice_queued { false };
    bool modal_open { false };
    bool operation_running { false };
    std::optional<std::string> saving; // the display name of the file being saved
};

// A notice waits, or no modal is open and an operation or a save runs.
bool has_pending_prompt(const BlockingState& state);
bool has_overlay(const BlockingState& state);
BlockingDialog choose_blocking_dialog(const BlockingState& state);

// The bar's value: the fraction in percent, clamped to 0..100; 0 while indeterminate.
float progress_percent(bool determinate, double fraction);
// "46%" for 0.4567: no decimals.
std::string percent_text(double fraction);

using DialogAction = std::function<void(gui::Window&, gui::App&)>;

struct ErrorDialog {
    std::string title;
    std::string message;
    DialogAction dismiss; // the "OK" button
};
struct SaveDialog {
    std::string name;
};
struct OperationDialog {
    const operations::RunningOperation* operation { nullptr };
    DialogAction cancel; // sets the operation's cancel flag
};

// The backdrop ("modal-backdrop") holding one dialog ("blocking-dialog"). A click on the
// backdrop runs `backdrop_click` (the window passes the error dialog's dismissal while no
// operation runs, nothing otherwise); a press inside the dialog stays there.
gui::AnyElement render_error_dialog(const ErrorDialog& dialog, DialogAction backdrop_click, gui::Window& window,
                                    gui::App& app);
gui::AnyElement render_save_dialog(const SaveDialog& dialog, gui::Window& window, gui::App& app);
gui::AnyElement render_operation_dialog(const OperationDialog& dialog, gui::Window& window, gui::App& app);

} // namespace app::chrome
