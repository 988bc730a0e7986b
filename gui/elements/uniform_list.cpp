/*
 * Sizes the list from one measured row, then builds just the rows that overlap its bounds. The
 * three passes depend on their order: request_layout stores the row size, prepaint turns it and
 * the scroll offset into a row range and builds those rows, and paint draws what prepaint kept.
 * Scroll data sits in a State shared by copies of the handle, so a request made through one copy
 * waits there until prepaint resolves it.
 */
#include "gui/elements/uniform_list.hpp"

#include <algorithm>
#include <cmath>

#include "gui/window.hpp"

namespace gui {

UniformListScrollHandle::UniformListScrollHandle()
    : m_state(std::make_shared<State>())
{
}

Pixels UniformListScrollHandle::offset() const { return m_state->offset; }
// Only the lower bound is enforced here; prepaint applies the upper one, which needs the row and
// view heights.
void UniformListScrollHandle::set_offset(Pixels offset) { m_state->offset = std::max(px(0), offset); }

void UniformListScrollHandle::scroll_to_item(size_t index, ScrollStrategy strategy)
{
    // A second request before the next prepaint replaces the first.
    m_state->pending = std::pair { index, strategy };
}

std::pair<size_t, size_t> UniformListScrollHandle::visible_range() const { return m_state->visible; }

std::pair<size_t, size_t> UniformListScrollHandle::visible_range(Window& window) const
{
    return window.read_layout_value([state = m_state] { return state->visible; });
}
Pixels UniformListScrollHandle::item_height() const { return m_state->item_height; }

UniformList::UniformList(ElementId id, size_t count, RenderRange render)
    : m_id(std::move(id))
    , m_count(count)
    , m_render(std::move(render))
{
}

UniformList uniform_list(ElementId id, size_t count, UniformList::RenderRange render)
{
    return UniformList(std::move(id), count, std::move(render));
}

UniformList&& UniformList::track_scroll(const UniformListScrollHandle& handle) &&
{
    // Shares the caller's state in place of the one this element created for itself, so the offset
    // can outlive the element.
    m_handle = handle;
    return std::move(*this);
}

LayoutId UniformList::request_layout(Window& window, App& app)
{
    m_resolved = Style {}.refined(m_style);
    m_item_size = {};
    if (m_count > 0) {
        // The first row stands for all of them.
        auto first = m_render({ 0, 1 }, window, app);
        // With no row returned the size stays zero, and prepaint takes its early exit.
        if (!first.empty())
            m_item_size = first.front().layout_as_root(
                { AvailableSpace::max_content(), AvailableSpace::max_content() }, window, app);
    }
    Size<Pixels> item = m_item_size;
    size_t count = m_count;
    return window.request_measured_layout(m_resolved, [item, count](auto, auto) {
        return Size<Pixels> { item.width, item.height * static_cast<float>(count) };
    });
}

void UniformList::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    auto& s = m_handle.state();
    Pixels h = m_item_size.height;
    s.item_height = h;
    s.item_count = m_count;
    s.bounds = bounds;
    // Guards the divisions below; a pending request is kept for a later prepaint.
    if (h.value <= 0) {
        s.visible = { 0, 0 };
        return;
    }
    if (s.pending) {
        auto [index, strategy] = *s.pending;
        s.pending.reset();
        Pixels top = h * static_cast<float>(std::min(index, m_count ? m_count - 1 : 0));
        Pixels view = bounds.size.height;
        switch (strategy) {
        case ScrollStrategy::Top:
            s.offset = top;
            break;
        case ScrollStrategy::Center:
            // Can be negative near the first row or too large near the last; the clamp below
            // corrects both.
            s.offset = top - (view - h) / 2;
            break;
        case ScrollStrategy::Nearest:
            // A row already fully in view leaves the offset alone.
            if (top < s.offset)
                s.offset = top;
            else if (top + h > s.offset + view)
                s.offset = top + h - view;
            break;
        }
    }
    Pixels most = std::max(px(0), h * static_cast<float>(m_count) - bounds.size.height);
    s.offset = std::clamp(s.offset, px(0), most);
    // With rows of 20, offset 30 and view 100, first is floor(1.5) = 1 and last is ceil(6.5) = 7,
    // so partly visible rows are included.
    size_t first = static_cast<size_t>(std::floor(s.offset.value / h.value));
    size_t last = std::min(m_count, static_cast<size_t>(std::ceil((s.offset + bounds.size.height).value / h.value)));
    first = std::min(first, last);
    s.visible = { first, last };
    m_items = first < last ? m_render({ first, last }, window, app) : std::vector<AnyElement> {};
    window.push_content_mask(bounds);
    for (size_t i = 0; i < m_items.size(); ++i) {
        // In that example row 1 starts 10 above the top edge, hence the mask.
        Point<Pixels> at { bounds.left(), bounds.top() + h * static_cast<float>(first + i) - s.offset };
        m_items[i].prepaint_as_root(at, { AvailableSpace::definite(bounds.size.width), AvailableSpace::definite(h) },
            window, app);
    }
    window.pop_content_mask();
}

void UniformList::paint(Bounds<Pixels> bounds, Window& window, App& app)
{
    window.scene().push_clip(bounds);
    window.push_content_mask(bounds);
    for (auto& item : m_items)
        item.paint(window, app);
    window.pop_content_mask();
    window.scene().pop_clip();
    if (window.keeps_element_records())
        window.record_element({ .id = m_id.text(), .kind = "list", .bounds = bounds, .style = m_resolved });
}

} // namespace gui
