/*
 * Keeps at most one current tooltip and decides when it appears, switches and goes. From idle,
 * show starts a timed task; while a tooltip is current, a new request replaces it at once. A hide
 * is delayed too, and the tooltip stays current until the delay ends, so moving to another trigger
 * in that time counts as a switch. Resetting a task handle cancels its pending work, and a
 * generation number lets a task that wakes late see that it is outdated.
 */
#include "ui-base/overlay/tooltip.hpp"

#include "gui/async_context.hpp"
#include "gui/context.hpp"
#include "gui/elements/anchored.hpp"
#include "gui/window.hpp"

namespace ui_base::tooltip {

namespace {

TooltipTiming timing(const gui::App& app)
{
    // Read at each show and hide, so a changed timing applies from the next call. Without one in
    // the app the defaults hold.
    if (const auto* t = app.try_get<TooltipTiming>())
        return *t;
    return {};
}

} // namespace

TooltipOverlay::TooltipOverlay(TooltipRenderer renderer)
    : m_renderer(std::move(renderer))
{ }

TooltipTransition TooltipOverlay::transition() const
{
    TooltipTransition t;
    // Kind 1 needs both a switch and a previous anchor to move from; otherwise the tooltip counts
    // as newly shown.
    t.kind = m_switched && m_previous_anchor ? 1 : 0;
    t.version = m_version;
    t.previous_anchor = m_previous_anchor;
    if (m_current)
        t.anchor = m_current->anchor;
    return t;
}

void TooltipOverlay::make_current(TooltipRequest request, gui::Context<TooltipOverlay>& cx)
{
    m_current = std::move(request);
    m_show_task.reset();
    ++m_version;
    cx.notify();
}

void TooltipOverlay::show(TooltipRequest request, gui::Context<TooltipOverlay>& cx)
{
    // Cancels a running hide first, or it would later clear the tooltip shown here.
    m_hide_task.reset();
    gui::Duration delay = request.show_delay.value_or(timing(cx.app()).show_delay);
    if (m_current || m_hide_pending) {
        if (m_current) {
            m_previous_anchor = m_current->anchor;
            m_switched = true;
        } else {
            m_previous_anchor.reset();
            m_switched = false;
        }
        make_current(std::move(request), cx);
        return;
    }
    if (delay <= gui::Duration::zero()) {
        m_previous_anchor.reset();
        m_switched = false;
        make_current(std::move(request), cx);
        return;
    }
    // A second request before the delay ends starts the wait again: with 500 ms, requests at 0 and
    // 300 ms show the second one at 800 ms.
    std::uint64_t generation = ++m_generation;
    // The lambda's captures are const, so the request sits behind a pointer from which it can
    // still be moved out.
    auto shared = std::make_shared<TooltipRequest>(std::move(request));
    m_show_task = cx.spawn(
        [delay, generation, shared](gui::WeakEntity<TooltipOverlay> self, gui::AsyncApp& app) -> gui::Task<void> {
            co_await gui::timer(delay);
            (void)app.update(self, [&](TooltipOverlay& overlay, gui::Context<TooltipOverlay>& cx) {
                if (overlay.m_generation != generation)
                    return;
                // Repeats the steps of make_current except for resetting m_show_task, which is the
                // task running this code.
                overlay.m_previous_anchor.reset();
                overlay.m_switched = false;
                overlay.m_current = std::move(*shared);
                ++overlay.m_version;
                cx.notify();
            });
        });
}

void TooltipOverlay::hide(gui::Context<TooltipOverlay>& cx)
{
    m_show_task.reset();
    // With nothing shown, dropping the show task above was all there was to cancel.
    if (!m_current)
        return;
    std::uint64_t generation = ++m_generation;
    m_hide_pending = true;
    gui::Duration delay = timing(cx.app()).hide_delay;
    m_hide_task
        = cx.spawn([delay, generation](gui::WeakEntity<TooltipOverlay> self, gui::AsyncApp& app) -> gui::Task<void> {
              co_await gui::timer(delay);
              (void)app.update(self, [&](TooltipOverlay& overlay, gui::Context<TooltipOverlay>& cx) {
                  if (overlay.m_generation != generation)
                      return;
                  overlay.m_current.reset();
                  overlay.m_previous_anchor.reset();
                  overlay.m_hide_pending = false;
                  cx.notify();
              });
          });
}

void TooltipOverlay::hide_now(gui::Context<TooltipOverlay>& cx)
{
    // Taken before the fields are cleared, so a call with nothing shown, pending or left over
    // causes no redraw.
    bool changed = m_current || m_previous_anchor || m_hide_pending || m_show_task || m_hide_task;
    m_current.reset();
    m_previous_anchor.reset();
    m_hide_pending = false;
    m_switched = false;
    m_show_task.reset();
    m_hide_task.reset();
    if (changed)
        cx.notify();
}

gui::AnyElement TooltipOverlay::render(gui::Window& window, gui::Context<TooltipOverlay>& cx)
{
    if (!m_current)
        return gui::AnyElement(gui::div());
    // The content is built anew on each render; a request without content gives an empty box.
    gui::AnyElement content = m_current->content ? m_current->content(window, cx.app()) : gui::AnyElement(gui::div());
    TooltipTransition t = transition();
    gui::AnyElement drawn = m_renderer ? m_renderer(std::move(content), t, window, cx.app()) : std::move(content);
    auto layer
        = popup::PopupLayer::beside(m_current->anchor, m_current->side, popup::PopupAlign::Center, m_current->gap)
              .margin(4)
              .occlude(false)
              .child(std::move(drawn));
    return gui::AnyElement(
        gui::deferred(gui::AnyElement(gui::div().id("tooltip-overlay").child(gui::AnyElement(std::move(layer)))))
            .priority(200));
}

} // namespace ui_base::tooltip
