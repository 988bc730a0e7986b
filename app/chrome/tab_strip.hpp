// Scroll-into-view of a pane's active tab: the strip follows the active tab on every
// render, glides to it over 0.22 s after a pause, and stays where the user put it after a
// wheel scroll until the active tab changes or the pointer has been out of the tab bar for
// 2 s. The state is one record per pane, kept by the window and never saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/time.hpp"

namespace app::chrome {

inline constexpr base::Duration tab_strip_glide_time = std::chrono::milliseconds(220);
inline constexpr base::Duration tab_strip_resume_delay = std::chrono::seconds(2);

struct TabStripState {
    bool valid { false };
    std::size_t active_index { 0 };
    std::uint64_t active_id { 0 };
    float glide_start_offset { 0 };
    std::optional<base::Instant> glide_start {};
    bool suspended { false };
    // The window holds the deferred resume task while this is set.
    bool resume_pending { false };
};

// The active tab's extent in strip content coordinates.
struct TabSpan {
    float left { 0 };
    float right { 0 };
};

// What the render does to the strip: scroll to `offset` (content x at the viewport's left
// edge), or reveal the active tab directly; `animating` asks for another frame.
struct StripStep {
    std::optional<float> offset {};
    bool reveal { false };
    bool animating { false };
};

// The offset that shows the whole tab, moving as little as possible.
float reveal_offset(TabSpan tab, float viewport_width, float current);

// Once per render of the pane's bar.
StripStep update_tab_strip(TabStripState& state, std::size_t active_index, std::uint64_t active_id,
                           std::optional<TabSpan> active, float viewport_width, float current, base::Instant now);

// A wheel scroll over the strip with a non-zero delta: the strip stays put.
void suspend_tab_strip(TabStripState& state);
// The pointer left the tab bar: true when the window should start the 2 s resume task.
bool tab_bar_pointer_left(TabStripState& state);
// The pointer came back into the bar: the pending resume is dropped.
void tab_bar_pointer_entered(TabStripState& state);
// The resume task's end: the strip glides from where it is to the active tab.
void resume_tab_strip(TabStripState& state, float current, base::Instant now);

// The tab under a pointer at window x `x`, for tabs laid out at `tabs` (content
// coordinates) in a strip whose viewport starts at window x `viewport_left`, is
// `viewport_width` wide and shows content x `scrolled` at its left edge; none outside the
// viewport or past the last tab.
std::optional<std::size_t> tab_under_pointer(const std::vector<TabSpan>& tabs, float viewport_left, float viewport_width,
                                             float scrolled, float x);

} // namespace app::chrome
