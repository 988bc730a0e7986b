// Text-selection scopes as the window root uses them: every overlay carries a scope identifier
// (0 is the window content, a fresh value per dialog and sheet), its content is laid out inside
// that scope, and the window's selection works only on the texts of its active scope, the
// top-most overlay's. This module holds the scope counter and the scoped-content element, and
// gives the root its few calls into the window text selection (ui-base/selection).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/platform.hpp"
#include "ui-base/selection/text_selection.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace ui_base::text_selection {

// A fresh scope identifier; stops the program with "text selection scope identifiers
// exhausted" once the counter is used up.
std::uint64_t next_scope();
// For tests of the exhaustion rule: the value the next call hands out.
void set_next_scope_for_testing(std::uint64_t value);

std::optional<gui::Entity<WindowSelectionState>> lookup(const gui::Window& window, const gui::App& app);
gui::Entity<WindowSelectionState> get_or_create(gui::Window& window, gui::App& app);
// Drops the window's selection (nothing when it has no selection state).
void clear(gui::Window& window, gui::App& app);
std::string selected_text(const gui::Window& window, const gui::App& app);
// The per-frame scope update: a changed scope clears the selection; without a selection
// state the scope waits in the pending map.
void set_active_scope(gui::Window& window, gui::App& app, std::uint64_t scope);

void push_scope(gui::App& app, gui::WindowId window, std::uint64_t scope);
void pop_scope(gui::App& app, gui::WindowId window);
std::optional<std::uint64_t> current_scope(const gui::App& app, gui::WindowId window);

// Lays out, prepaints and paints its child inside a scope.
class ScopedContent : public gui::Element {
public:
    ScopedContent(std::uint64_t scope, gui::AnyElement child)
        : m_scope(scope)
        , m_child(std::move(child))
    {
    }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    std::uint64_t m_scope;
    gui::AnyElement m_child;
};

} // namespace ui_base::text_selection
