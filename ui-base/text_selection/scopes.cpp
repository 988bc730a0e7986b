/*
 * Hands out scope identifiers and passes the window root's selection calls on to
 * WindowSelectionState and the scope stack kept per window. Changes to the selection state run
 * inside update, which returns notifications that are run once it has finished. ScopedContent puts
 * its scope on the stack around each phase of its child, so texts handled in that phase can read
 * it through current_scope.
 */
#include "ui-base/text_selection/scopes.hpp"

#include <atomic>
#include <limits>

#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"

namespace ui_base::text_selection {

namespace {

std::atomic<std::uint64_t>& counter()
{
    // Starts at 1 because 0 stands for the window content.
    static std::atomic<std::uint64_t> value { 1 };
    return value;
}

} // namespace

std::uint64_t next_scope()
{
    auto& c = counter();
    std::uint64_t current = c.load();
    do {
        // Checked before adding, so the counter cannot wrap round to 0. With the counter at the
        // maximum less one, that value is still handed out and the following call stops the
        // program.
        if (current == std::numeric_limits<std::uint64_t>::max())
            base::fatal("text selection scope identifiers exhausted");
    } while (!c.compare_exchange_weak(current, current + 1));
    return current;
}

void set_next_scope_for_testing(std::uint64_t value) { counter().store(value); }

std::optional<gui::Entity<WindowSelectionState>> lookup(const gui::Window& window, const gui::App& app)
{
    return WindowSelectionState::lookup(window, app);
}

gui::Entity<WindowSelectionState> get_or_create(gui::Window& window, gui::App& app)
{
    return WindowSelectionState::for_window(window, app);
}

void clear(gui::Window& window, gui::App& app)
{
    auto state = lookup(window, app);
    if (!state)
        return;
    // The notifications are carried out of the lambda and run only after update has returned.
    auto notes = state->update(app, [](WindowSelectionState& s, WindowSelectionState::Cx& cx) {
        auto notes = s.clear_selection(false, cx);
        cx.notify();
        return notes;
    });
    run_notifications(std::move(notes), app);
}

std::string selected_text(const gui::Window& window, const gui::App& app)
{
    return WindowSelectionState::selected_text(window, app);
}

void set_active_scope(gui::Window& window, gui::App& app, std::uint64_t scope)
{
    if (auto state = lookup(window, app)) {
        auto notes = state->update(app, [&](WindowSelectionState& s, WindowSelectionState::Cx& cx) {
            return s.set_active_scope(scope, cx);
        });
        run_notifications(std::move(notes), app);
        return;
    }
    // Without a state there is no selection to clear, so the scope is only recorded under the
    // window's id.
    set_pending_text_selection_scope(app, window.id(), scope);
}

void push_scope(gui::App& app, gui::WindowId window, std::uint64_t scope)
{
    push_text_selection_scope(app, window, scope);
}

void pop_scope(gui::App& app, gui::WindowId window) { pop_text_selection_scope(app, window); }

std::optional<std::uint64_t> current_scope(const gui::App& app, gui::WindowId window)
{
    std::uint64_t scope = current_text_selection_scope(app, window);
    // Zero is reported as no scope, so callers never receive 0 from here.
    return scope == 0 ? std::nullopt : std::optional(scope);
}

// Push and pop must stay paired within each phase, because pop names no scope. An early return
// added between them would leave m_scope in force for whatever comes next.
gui::LayoutId ScopedContent::request_layout(gui::Window& window, gui::App& app)
{
    push_scope(app, window.id(), m_scope);
    gui::LayoutId id = m_child.request_layout(window, app);
    pop_scope(app, window.id());
    return id;
}

void ScopedContent::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    push_scope(app, window.id(), m_scope);
    m_child.prepaint(window, app);
    pop_scope(app, window.id());
}

void ScopedContent::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    push_scope(app, window.id(), m_scope);
    m_child.paint(window, app);
    pop_scope(app, window.id());
}

} // namespace ui_base::text_selection
