/*
 * Keeps the interaction state that widgets share as one GlobalState stored in the App. Each push
 * or pop on its stacks runs under a flag, and open popovers are tracked through weak references
 * that expire when their holders let go. The static queries answer false while no state is
 * installed, whereas global needs it to be there.
 */
#include "ui-base/root/global_state.hpp"

#include <algorithm>
#include <chrono>

#include "base/fatal.hpp"
#include "gui/context.hpp"

namespace ui_base {

// Raises the flag for one scope, so a push or pop entered during another, say from an element's
// destructor inside pop_back, ends in base::fatal.
template <typename T> struct GuardedStack<T>::Borrow {
    explicit Borrow(bool& flag)
        : flag(flag)
    {
        if (flag)
            base::fatal("already borrowed", "a stack of the widget state was changed while it was in use");
        flag = true;
    }
    ~Borrow() { flag = false; }
    bool& flag;
};

template <typename T> void GuardedStack<T>::push(T value)
{
    Borrow borrow(m_borrowed);
    m_items.push_back(std::move(value));
}

template <typename T> void GuardedStack<T>::pop()
{
    Borrow borrow(m_borrowed);
    if (!m_items.empty())
        m_items.pop_back();
}

template <typename T> std::optional<T> GuardedStack<T>::top() const
{
    if (m_items.empty())
        return std::nullopt;
    return m_items.back();
}

// The members are defined in this source file, so a new element type needs its own line here to
// link.
template class GuardedStack<gui::AnyEntity>;
template class GuardedStack<ClipRect>;

void GlobalState::init(gui::App& app)
{
    if (!app.has<GlobalState>())
        app.set(GlobalState {});
}

GlobalState& GlobalState::global(gui::App& app) { return app.get_mut<GlobalState>(); }
const GlobalState& GlobalState::global(const gui::App& app) { return app.get<GlobalState>(); }

PopoverToken GlobalState::register_popover(gui::App& app)
{
    auto& state = global(app);
    auto token = std::make_shared<const int>(0);
    // Drops closed popovers and keeps the rest in opening order, which popover_opened_after
    // depends on.
    std::erase_if(state.m_popover_tokens, [](const auto& weak) { return weak.expired(); });
    state.m_popover_tokens.push_back(token);
    return token;
}

bool GlobalState::any_popover_open(const gui::App& app)
{
    const auto* state = app.try_get<GlobalState>();
    if (!state)
        return false;
    return std::any_of(state->m_popover_tokens.begin(), state->m_popover_tokens.end(),
        [](const auto& weak) { return !weak.expired(); });
}

bool GlobalState::popover_opened_after(const PopoverToken& token) const
{
    bool after = false;
    for (const auto& weak : m_popover_tokens) {
        auto strong = weak.lock();
        // Tested before the match below, so a token never counts itself: with A, B and C open, B
        // gives true and C false.
        if (after && strong)
            return true;
        if (strong && strong == token)
            after = true;
    }
    return false;
}

void GlobalState::mark_press(gui::App& app)
{
    init(app);
    global(app).m_last_press_at = app.now();
}

bool GlobalState::pressed_recently(const gui::App& app)
{
    const auto* state = app.try_get<GlobalState>();
    if (!state || !state->m_last_press_at)
        return false;
    auto elapsed = app.now() - *state->m_last_press_at;
    // The cast truncates: 999 ms becomes 0 and counts as recent, 1000 ms becomes 1 and does not.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() == 0;
}

} // namespace ui_base
