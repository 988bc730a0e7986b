#include "ui-base/text_selection/scopes.hpp"

#include <atomic>
#include <limits>

#include "base/fatal.hpp"
#include "gui/app.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"

namespace ui_base::text_selection {

namespace {

std::atomic<std::uint64_t>& counter()
{
    static std::atomic<std::uint64_t> value { 1 };
    return value;
}

} // namespace

std::uint64_t next_scope()
{
    auto& c = counter();
    std::uint64_t current = c.load();
    do {
        if (current == std::numeric_limits<std::uint64_t>::max())
            base::fatal("text selection scope identifiers exhausted");
    } while (!c.compare_exchange_weak(current, current + 1));
    return current;
}

void set_next_scope_for_testing(std::uint64_t value) { counter().store(value); }

std::optional<gui::Entity<WindowSelectionState>> lookup(const gui::Window& window, const gui::App& app)
{
    const auto* states = app.try_get<WindowSelectionStates>();
    if (!states)
        return std::nullopt;
    auto it = states->windows.find(window.id());
    if (it == states->windows.end())
        return std::nullopt;
    return it->second;
}

gui::Entity<WindowSelectionState> get_or_create(gui::Window& window, gui::App& app)
{
    if (auto existing = lookup(window, app))
        return *existing;
    std::uint64_t scope = 0;
    if (const auto* pending = app.try_get<PendingTextSelectionScopes>())
        if (auto it = pending->scopes.find(window.id()); it != pending->scopes.end())
            scope = it->second;
    auto entity = app.new_entity<WindowSelectionState>(
        [&](gui::Context<WindowSelectionState>&) { return WindowSelectionState { scope, {}, false }; });
    app.get_or_default<WindowSelectionStates>().windows.emplace(window.id(), entity);
    return entity;
}

void clear(gui::Window& window, gui::App& app)
{
    auto state = lookup(window, app);
    if (!state)
        return;
    state->update(app, [](WindowSelectionState& s, gui::Context<WindowSelectionState>& cx) {
        s.selected_text.clear();
        s.edit_menu_shown = false;
        cx.notify();
    });
}

std::string selected_text(const gui::Window& window, const gui::App& app)
{
    auto state = lookup(window, app);
    return state ? state->read(app).selected_text : std::string();
}

void set_active_scope(gui::Window& window, gui::App& app, std::uint64_t scope)
{
    if (auto state = lookup(window, app)) {
        if (state->read(app).active_scope == scope)
            return;
        state->update(app, [&](WindowSelectionState& s, gui::Context<WindowSelectionState>& cx) {
            s.selected_text.clear();
            s.edit_menu_shown = false;
            s.active_scope = scope;
            cx.notify();
        });
        return;
    }
    app.get_or_default<PendingTextSelectionScopes>().scopes[window.id()] = scope;
}

void push_scope(gui::App& app, gui::WindowId window, std::uint64_t scope)
{
    app.get_or_default<TextSelectionScopeStacks>().stacks[window].push_back(scope);
}

void pop_scope(gui::App& app, gui::WindowId window)
{
    auto* stacks = app.has<TextSelectionScopeStacks>() ? &app.get_mut<TextSelectionScopeStacks>() : nullptr;
    if (!stacks)
        return;
    auto it = stacks->stacks.find(window);
    if (it == stacks->stacks.end())
        return;
    if (!it->second.empty())
        it->second.pop_back();
    if (it->second.empty())
        stacks->stacks.erase(it);
}

std::optional<std::uint64_t> current_scope(const gui::App& app, gui::WindowId window)
{
    const auto* stacks = app.try_get<TextSelectionScopeStacks>();
    if (!stacks)
        return std::nullopt;
    auto it = stacks->stacks.find(window);
    if (it == stacks->stacks.end() || it->second.empty())
        return std::nullopt;
    return it->second.back();
}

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
