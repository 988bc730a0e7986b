/*
 * Steers keyboard focus by stepping through the window's tab order and checking after each step
 * where focus landed, without working out a target in advance. Laying out a FocusTrap records a
 * weak handle in an app-wide map, which move_focus reads to find the trap that holds focus. Both
 * focus loops remember the ids they have visited, so a tab order with no acceptable stop ends
 * them.
 */
#include "ui-base/overlay/focus_trap.hpp"

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"

#include <algorithm>

namespace ui_base::focus_trap {

FocusTrap::FocusTrap(gui::Div container, gui::ElementId id, gui::FocusHandle focus)
    : m_container(std::move(container))
    , m_id(std::move(id))
    , m_focus(std::move(focus))
{ }

FocusTrap&& FocusTrap::child(gui::AnyElement child) &&
{
    m_container.child(std::move(child));
    return std::move(*this);
}

FocusTrap&& FocusTrap::input(std::function<void(gui::Interactive&)> configure) &&
{
    m_input = std::move(configure);
    return std::move(*this);
}

void register_trap(gui::App& app, const std::string& global_id, const gui::FocusHandle& focus)
{
    app.update_global<FocusTrapManager>([&](FocusTrapManager& manager, gui::App&) {
        // A repeated layout under the same id replaces the handle. Storing it weakly keeps the map
        // from holding the focus handle alive, which the sweep below depends on.
        manager.traps.insert_or_assign(global_id, focus.downgrade());
        std::erase_if(manager.traps, [](const auto& entry) { return !entry.second.upgrade(); });
    });
}

namespace {

void plain_move(gui::Window& window, Direction direction)
{
    if (direction == Direction::Next)
        window.input().focus_next();
    else
        window.input().focus_previous();
}

bool contains(const gui::Window& window, const gui::FocusHandle& handle)
{
    return window.input().contains_focused(handle);
}

} // namespace

void move_focus(gui::Window& window, gui::App& app, Direction direction)
{
    const auto& manager = app.get<FocusTrapManager>();
    std::optional<gui::FocusHandle> candidate;
    const auto& tree = window.input().rendered_tree();
    // The map has no useful order, so nesting is decided by comparing handles in the rendered
    // tree. This has to happen before the move, because one step may already take focus out of the
    // trap.
    for (const auto& [id, weak] : manager.traps) {
        auto handle = weak.upgrade();
        if (!handle || !contains(window, *handle))
            continue;
        // A trap nested inside the candidate wins.
        if (!candidate || tree.focus_contains(candidate->id(), handle->id()))
            candidate = std::move(handle);
    }
    plain_move(window, direction);
    if (!candidate)
        return;
    // With tab order A, B, C, D and a trap around B and C, Next from C lands on D, then A, then B,
    // where the loop stops. Having no focus is recorded as a position too.
    std::vector<std::optional<gui::FocusId>> seen;
    while (!contains(window, *candidate)) {
        std::optional<gui::FocusId> focused = window.input().focused();
        if (std::find(seen.begin(), seen.end(), focused) != seen.end()) {
            // A full round found no tab stop inside, so the trap's own handle takes focus.
            window.input().focus(*candidate);
            return;
        }
        seen.push_back(focused);
        plain_move(window, direction);
    }
}

void evict_focus(gui::Window& window, gui::App&, std::vector<gui::FocusHandle> handles)
{
    std::vector<std::optional<gui::FocusId>> seen;
    std::size_t i = 0;
    while (i < handles.size()) {
        if (!contains(window, handles[i])) {
            ++i;
            continue;
        }
        std::optional<gui::FocusId> focused = window.input().focused();
        if (std::find(seen.begin(), seen.end(), focused) != seen.end()) {
            window.input().blur();
            return;
        }
        seen.push_back(focused);
        plain_move(window, window.input().modifiers().shift ? Direction::Previous : Direction::Next);
        // Leaving one region can land in another that was already checked, so the scan restarts
        // from the first handle after each step.
        i = 0;
    }
}

gui::LayoutId FocusTrap::request_layout(gui::Window& window, gui::App& app)
{
    // The trap's own id scope is already open here, so the window's global id names it.
    register_trap(app, window.global_id(), m_focus);
    // The container is moved out here, so children and styles must be set before layout; later
    // phases use m_element.
    gui::Interactive element = gui::interactive(gui::AnyElement(std::move(m_container))).track_focus(m_focus);
    if (m_input)
        m_input(element);
    m_element = gui::AnyElement(std::move(element));
    return m_element.request_layout(window, app);
}

void FocusTrap::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app)
{
    m_element.prepaint(window, app);
}

void FocusTrap::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_element.paint(window, app); }

} // namespace ui_base::focus_trap
