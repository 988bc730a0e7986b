/*
 * Turns the window's text selection into an edit menu and redraws it only when what it shows would
 * differ. The constructor observes the selection state; on each change the observer maps the
 * handle report to a TouchState and compares it with the one the last render stored. Render takes
 * a fresh report, stores it and passes it to build_overlay, and the menu's buttons act back on the
 * same selection state.
 */
#include "ui-components/touch_selection/window_overlay.hpp"

#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/text/selection_adapter.hpp"
#include "ui-components/i18n/strings.hpp"

namespace ui_components::touch_selection {

namespace ts = ui_base::text_selection;

std::optional<TouchState> touch_state_of(const std::optional<ts::HandleInfo>& info)
{
    if (!info)
        return std::nullopt;
    TouchState state;
    // A caret that is not visible stays empty, so menu_anchor places the menu against the other
    // one alone.
    if (info->start_visible)
        state.start = info->start;
    if (info->end_visible)
        state.end = info->end;
    state.selection = true;
    // A drag hides the menu without touching edit_menu_visible; once the report has no dragged
    // handle, the state differs again and the observer asks for a render.
    state.menu = info->edit_menu_visible && !info->dragged;
    return state;
}

WindowTouchSelectionOverlay::WindowTouchSelectionOverlay(gui::Window& window,
    gui::Context<WindowTouchSelectionOverlay>& cx)
{
    auto selection = ts::WindowSelectionState::for_window(window, cx.app());
    m_selection = selection;
    m_observer = cx.observe(selection,
        [](WindowTouchSelectionOverlay& self, gui::Entity<ts::WindowSelectionState> observed,
            gui::Context<WindowTouchSelectionOverlay>& c) {
            auto now = touch_state_of(observed.update(c.app(),
                [](ts::WindowSelectionState& s, ts::WindowSelectionState::Cx& sc) { return s.handle_info(sc); }));
            // m_shown is left alone here; render updates it.
            if (now != self.m_shown)
                c.notify();
        });
}

gui::AnyElement WindowTouchSelectionOverlay::render(gui::Window& window, gui::Context<WindowTouchSelectionOverlay>& cx)
{
    gui::Div root = gui::div().id("window-touch-selection");
    if (!m_selection)
        return gui::AnyElement(std::move(root));
    auto selection = *m_selection;
    // The click handlers hold a weak handle, so the buttons do not own the selection state.
    auto weak = selection.downgrade();
    std::vector<EditMenuItem> items;
    items.push_back({ i18n::label("Input.Copy"), [weak](gui::Window& w, gui::App& app) {
                         // Copies what is selected, then the touch selection goes.
                         ui_base::text::selection_adapter::copy_selection(w, app);
                         (void)weak.update(app, [](ts::WindowSelectionState& s, ts::WindowSelectionState::Cx& c) {
                             s.clear_selection(false, c);
                         });
                     } });
    items.push_back({ i18n::label("Input.Select All"), [weak](gui::Window&, gui::App& app) {
                         (void)weak.update(app, [](ts::WindowSelectionState& s, ts::WindowSelectionState::Cx& c) {
                             // Unlike Copy, this does not clear the selection afterwards.
                             s.select_all_in_element(c);
                         });
                     } });
    gui::App& app = cx.app();
    m_shown = touch_state_of(selection.update(app,
        [](ts::WindowSelectionState& s, ts::WindowSelectionState::Cx& c) { return s.handle_info(c); }));
    // The builder reads a copy of the stored state, so what is drawn and what the observer
    // compares against are the same report.
    auto read = [shown = m_shown]() { return shown; };
    // The selectable texts that hold the selection paint its handles and take their drags.
    for (auto& e : build_overlay(read, std::move(items), nullptr, "window-touch-edit", window, app))
        root.child(std::move(e));
    return gui::AnyElement(std::move(root));
}

} // namespace ui_components::touch_selection
