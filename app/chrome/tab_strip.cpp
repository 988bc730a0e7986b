/*
 * Decides per render whether a pane's tab strip scrolls to an offset, reveals the active tab or
 * stays put. A wheel scroll suspends following, leaving the bar arms a resume, and the resume
 * starts a glide that later updates advance by the clock. The caller owns the state, runs the
 * timer and applies each step, so nothing here scrolls by itself.
 */
#include "app/chrome/tab_strip.hpp"

#include <algorithm>
#include <cmath>

namespace app::chrome {

float reveal_offset(TabSpan tab, float viewport_width, float current)
{
    if (tab.left < current)
        return tab.left;
    // With a 300 px viewport at offset 0, a tab from 250 to 380 gives 80, which puts its right
    // edge at the viewport's right edge.
    if (tab.right > current + viewport_width)
        return std::max(0.0f, tab.right - viewport_width);
    return current;
}

StripStep update_tab_strip(TabStripState& state, std::size_t active_index, std::uint64_t active_id,
                           std::optional<TabSpan> active, float viewport_width, float current, base::Instant now)
{
    // Either the index or the id changing counts as a new active tab, so moving the same tab also
    // ends a suspension or glide.
    if (!state.valid || state.active_index != active_index || state.active_id != active_id) {
        state.valid = true;
        state.active_index = active_index;
        state.active_id = active_id;
        state.suspended = false;
        state.resume_pending = false;
        state.glide_start.reset();
    }
    StripStep step;
    // An empty step leaves the user's scroll position untouched.
    if (state.suspended)
        return step;
    if (state.glide_start && active) {
        float target = reveal_offset(*active, viewport_width, current);
        if (std::abs(current - target) > 0.5f) {
            double elapsed = std::chrono::duration<double>(now - *state.glide_start).count();
            double t = std::min(1.0, elapsed / std::chrono::duration<double>(tab_strip_glide_time).count());
            // Cubic ease-out: a glide from 0 to 80 has t = 0.5 after 110 ms, eased = 0.875 and so
            // offset 70.
            double eased = 1 - std::pow(1 - t, 3);
            step.offset = static_cast<float>(state.glide_start_offset + (target - state.glide_start_offset) * eased);
            if (t < 1) {
                step.animating = true;
                return step;
            }
            state.glide_start.reset();
            step.offset = target;
            return step;
        }
    }
    // Reached without a glide, without a known tab extent, or within half a pixel of the target;
    // any glide ends here.
    state.glide_start.reset();
    step.reveal = true;
    return step;
}

void suspend_tab_strip(TabStripState& state)
{
    state.suspended = true;
    state.glide_start.reset();
}

bool tab_bar_pointer_left(TabStripState& state)
{
    // Answers true once per departure, so a repeated leave event does not start a second task.
    if (!state.suspended || state.resume_pending)
        return false;
    state.resume_pending = true;
    return true;
}

void tab_bar_pointer_entered(TabStripState& state) { state.resume_pending = false; }

void resume_tab_strip(TabStripState& state, float current, base::Instant now)
{
    state.suspended = false;
    state.resume_pending = false;
    state.glide_start_offset = current;
    state.glide_start = now;
}

std::optional<std::size_t> tab_under_pointer(const std::vector<TabSpan>& tabs, float viewport_left, float viewport_width,
                                             float scrolled, float x)
{
    if (x < viewport_left || x >= viewport_left + viewport_width)
        return std::nullopt;
    // With the viewport at 100 and 40 scrolled away, window x 150 is content x 90.
    float content_x = x - viewport_left + scrolled;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (content_x >= tabs[i].left && content_x < tabs[i].right)
            return i;
    return std::nullopt;
}

} // namespace app::chrome
