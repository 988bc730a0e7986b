// The keyboard side of the window's own dialogs whose controls are tab stops (the
// Extensions dialog): the controls' focus handles, what Enter and Space do on each, and where
// each one's row lies in the scrolled content. Built by `DialogControls`, read by the dialog's keys.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gui/context.hpp"
#include "gui/focus.hpp"
#include "gui/geometry.hpp"
#include "gui/scroll.hpp"

namespace app::window {

class Ostrel;

using DialogRun = std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)>;

// Each control's focus handle, kept by its element id while the dialog shows, what pressing it
// does, and where its row lay in the dialog's scrolled content at the last frame, so that a
// control the keys reach (Tab, Shift+Tab, its letter) brings its whole row into view.
class DialogFocus {
public:
    // Copies share one record, so the elements of a frame may hold one.
    DialogFocus();

    // A dialog opened anew starts with no control and no row.
    void clear();
    // The control's handle, made the first time its id is built; `press` is what Enter and
    // Space do while it has the focus.
    gui::FocusHandle control(gui::App& app, const std::string& id, DialogRun press) const;
    // Runs the focused control's action; false when none of the dialog's controls is focused.
    bool press_focused(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx) const;
    // Prepaint of a row of the scrolled content, then of a control, at their window bounds (as
    // scrolled): a control inside the row last prepainted belongs to that row.
    void row_prepainted(gui::Bounds<gui::Pixels> bounds, const gui::ScrollHandle& content) const;
    void control_prepainted(
        const std::string& id, gui::Bounds<gui::Pixels> bounds, const gui::ScrollHandle& content) const;
    // Asks `content` to show the row of the focused control at its next layout; false when the
    // focus is on none of the controls of the content.
    bool reveal_focused(const gui::Window& window, gui::ScrollHandle content) const;

private:
    struct Control {
        gui::FocusHandle handle;
        DialogRun press;
        std::optional<gui::Bounds<gui::Pixels>> row; // in content coordinates
    };
    struct State {
        std::map<std::string, Control> controls;
        std::optional<gui::Bounds<gui::Pixels>> row;
    };
    const Control* focused(const gui::Window& window) const;

    std::shared_ptr<State> m_state;
};

} // namespace app::window
