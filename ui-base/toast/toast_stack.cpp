/*
 * Lays out a pile of toasts that is collapsed at rest and spreads out while hovered or focused.
 * Each render computes both layouts from the heights stored in the shared state, picks one as the
 * target and lets springs move the box and cards toward it. Prepaint callbacks then measure the
 * real width and heights, write them to that state and request another draw if they changed. Sizes
 * therefore reach the layout one frame late, and the state must outlive the single-use ToastStack.
 */
#include "ui-base/toast/toast_stack.hpp"

#include <algorithm>
#include <set>

#include "gui/window.hpp"
#include "ui-base/motion/transition.hpp"

namespace ui_base::toast {

ToastStackLayout toast_stack_layout(const std::vector<float>& h, float peek, float gap, StackAnchor anchor)
{
    ToastStackLayout out;
    std::size_t n = h.size();
    // Beyond this point n - 1 is used unsigned and would wrap for an empty list.
    if (n == 0)
        return out;
    for (std::size_t j = 0; j < n; ++j) {
        // The maximum over all cards matters because a tall older card can reach past the newest:
        // with peek 14, heights 60, 80 and 70 give 94 from the middle one.
        out.collapsed_height = std::max(out.collapsed_height, static_cast<float>(n - 1 - j) * peek + h[j]);
        out.expanded_height += h[j];
    }
    out.expanded_height += gap * static_cast<float>(n - 1);
    float after = 0; // heights of the children newer than j
    out.collapsed_offsets.resize(n);
    out.expanded_offsets.resize(n);
    // Runs from newest to oldest so that `after` already holds the newer heights; the test before
    // the decrement lets the unsigned index stop after 0.
    for (std::size_t j = n; j-- > 0;) {
        float d = static_cast<float>(n - 1 - j);
        if (anchor == StackAnchor::Top) {
            out.collapsed_offsets[j] = d * peek;
            out.expanded_offsets[j] = after + d * gap;
        } else {
            // The card's bottom edge is placed d peeks above the box's bottom, then its height is
            // taken off to get a top offset.
            out.collapsed_offsets[j] = out.collapsed_height - h[j] - d * peek;
            out.expanded_offsets[j] = out.expanded_height - after - d * gap - h[j];
        }
        after += h[j];
    }
    return out;
}

float toast_inset(std::size_t newer, std::uint64_t max_visible, float inset_step, float width)
{
    // Raising the maximum to at least 1 keeps the subtraction from wrapping at 0. The 0.5 splits
    // each step between both sides.
    std::uint64_t steps = std::min<std::uint64_t>(newer, std::max<std::uint64_t>(max_visible, 1) - 1);
    return static_cast<float>(steps) * inset_step * 0.5f * width;
}

float toast_visibility(std::size_t newer, std::uint64_t max_visible, bool expanded)
{
    return expanded || newer < std::max<std::uint64_t>(max_visible, 1) ? 1.0f : 0.0f;
}

namespace {

// Positions settle within a tenth of a pixel; opacity keeps the spring's finer default.
motion::SpringConfig position_spring(gui::Duration response)
{
    motion::SpringConfig config { .response = response };
    // If the epsilon is refused, the spring keeps its default one.
    return config.with_epsilon(0.1f).value_or(config);
}

} // namespace

StackAnchor anchor_for_placement(std::uint8_t placement)
{
    // Values other than these three, including unknown ones, anchor at the top.
    return placement == 2 || placement == 3 || placement == 5 ? StackAnchor::Bottom : StackAnchor::Top;
}

gui::Div toast() { return gui::div().role(gui::AccessibleRole::Toast); }

ToastStack::ToastStack(gui::ElementId id, std::shared_ptr<ToastStackState> state)
    : m_id(std::move(id))
    , m_state(std::move(state))
{
}

// The setters work on a temporary and return a reference to it, so a chain must end in render
// within the same expression.
ToastStack&& ToastStack::style(gui::StyleRefinement style) &&
{
    m_style = std::move(style);
    return std::move(*this);
}
// Add children oldest first. Keys must be unique, since a card's measured height and its springs
// are stored under its key.
ToastStack&& ToastStack::child(std::string key, gui::AnyElement element) &&
{
    m_children.emplace_back(std::move(key), std::move(element));
    return std::move(*this);
}
ToastStack&& ToastStack::duration(gui::Duration duration) &&
{
    m_duration = duration;
    return std::move(*this);
}
ToastStack&& ToastStack::max_visible(std::uint64_t count) &&
{
    m_max_visible = count;
    return std::move(*this);
}
ToastStack&& ToastStack::peek(float pixels) &&
{
    m_peek = pixels;
    return std::move(*this);
}
ToastStack&& ToastStack::gap(float pixels) &&
{
    m_gap = pixels;
    return std::move(*this);
}
ToastStack&& ToastStack::inset_step(float fraction) &&
{
    m_inset_step = fraction;
    return std::move(*this);
}
ToastStack&& ToastStack::focus_handle(gui::FocusHandle handle) &&
{
    m_focus = std::move(handle);
    return std::move(*this);
}
ToastStack&& ToastStack::placement(std::uint8_t placement) &&
{
    m_placement = placement;
    return std::move(*this);
}

gui::AnyElement ToastStack::render(gui::Window& window, gui::App& app) &&
{
    auto& state = *m_state;
    state.focus_within = m_focus && window.input().contains_focused(*m_focus);
    bool expanded = state.hovered || state.focus_within;

    std::set<std::string> keys;
    for (auto& [key, _] : m_children)
        keys.insert(key);
    // Forgets cards that are gone, so the map cannot grow without end and a returning key is
    // measured afresh.
    std::erase_if(state.heights, [&](const auto& kv) { return !keys.contains(kv.first); });

    std::vector<float> heights;
    for (auto& [key, _] : m_children) {
        auto it = state.heights.find(key);
        // A new card counts as 0 high until its prepaint callback has measured it.
        heights.push_back(it == state.heights.end() ? 0.0f : it->second);
    }
    StackAnchor anchor = anchor_for_placement(m_placement);
    ToastStackLayout layout = toast_stack_layout(heights, m_peek, m_gap, anchor);
    motion::SpringConfig spring = position_spring(m_duration);
    motion::SpringConfig fade { .response = m_duration };
    float height = motion::SpringTransition::animate(gui::ElementId(m_id, "height"), spring, window, app,
        expanded ? layout.expanded_height : layout.collapsed_height);

    // The callbacks hold the state weakly, so they do not keep it alive, and they do nothing once
    // it is gone.
    auto weak_state = std::weak_ptr<ToastStackState>(m_state);
    // The stack's measures and hover are its own: only the view showing it draws again.
    gui::ViewRedraw redraw = window.redraw_current_view();
    gui::Div box = gui::div().id(m_id).relative().w_full().h(gui::px(height));
    if (m_focus)
        box.track_focus(*m_focus);
    box.refine_style(m_style);
    float collapsed_height = layout.collapsed_height;
    box.on_prepaint([weak_state, expanded, collapsed_height, anchor, redraw](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        auto state = weak_state.lock();
        if (!state)
            return;
        // Storing the width only on a change keeps the redraw from triggering itself forever.
        if (state->width != bounds.size.width.value) {
            state->width = bounds.size.width.value;
            redraw(w);
        }
        // Collapsed, only the pile itself reacts, at the end the stack grows from.
        gui::Bounds<gui::Pixels> region = bounds;
        // While collapsing, the box is still taller than its target. Going from 238 to 94 at the
        // bottom, the region is just the last 94 px, so the shrinking part does not reopen the
        // stack.
        if (!expanded) {
            region.size.height = gui::px(collapsed_height);
            if (anchor == StackAnchor::Bottom)
                region.origin.y = bounds.bottom() - gui::px(collapsed_height);
        }
        w.input().on_mouse_event([weak_state, region, &w, redraw](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
            // Acting in one phase only handles each event once.
            if (dcx.phase() != gui::DispatchPhase::Capture)
                return;
            auto state = weak_state.lock();
            if (!state)
                return;
            // Stays false when the mouse leaves the window, which collapses the stack; events
            // other than moves and exits are ignored.
            bool inside = false;
            if (auto* move = std::get_if<gui::MouseMoveEvent>(&event))
                inside = region.contains(move->position);
            else if (!std::holds_alternative<gui::MouseExitEvent>(event))
                return;
            if (inside != state->hovered) {
                state->hovered = inside;
                redraw(w);
            }
        });
    });

    std::size_t n = m_children.size();
    for (std::size_t j = 0; j < n; ++j) {
        std::size_t newer = n - 1 - j;
        std::string key = m_children[j].first;
        gui::ElementId child_id(key);
        // The spring's id comes from the card's key, not its index, so motion continues with the
        // same card when others are added or removed.
        float offset = motion::SpringTransition::animate(gui::ElementId(child_id, "offset"), spring, window, app,
            expanded ? layout.expanded_offsets[j] : layout.collapsed_offsets[j]);
        float inset = motion::SpringTransition::animate(gui::ElementId(child_id, "inset"), spring, window, app,
            expanded ? 0.0f : toast_inset(newer, m_max_visible, m_inset_step, state.width));
        // Cards beyond the maximum fade to 0 but stay in the tree, so they are still measured and
        // ready for the expanded layout.
        float visibility = motion::SpringTransition::animate(gui::ElementId(child_id, "visibility"), fade, window,
            app, toast_visibility(newer, m_max_visible, expanded));
        // Cards are added oldest first, so the newest is painted last and lies in front.
        box.child(gui::div()
                      .id(gui::ElementId(key))
                      .absolute()
                      .top(gui::px(offset))
                      .left(gui::px(inset))
                      .right(gui::px(inset))
                      // Both insets alone do not give an absolute box its width here.
                      .w(state.width > 0 ? gui::Length(gui::px(std::max(0.0f, state.width - 2 * inset))) : gui::full())
                      .opacity(visibility)
                      .on_prepaint([weak_state, key, redraw](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
                          auto state = weak_state.lock();
                          if (!state)
                              return;
                          auto it = state->heights.find(key);
                          // An unchanged height requests nothing, which lets a settled stack stop
                          // drawing.
                          if (it != state->heights.end() && it->second == bounds.size.height.value)
                              return;
                          state->heights[key] = bounds.size.height.value;
                          redraw(w);
                      })
                      .child(std::move(m_children[j].second)));
    }
    return gui::AnyElement(std::move(box));
}

} // namespace ui_base::toast
