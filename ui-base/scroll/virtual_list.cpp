/*
 * Implements a list that builds only the rows in view, from item sizes known in advance. In a
 * frame, request_layout turns the sizes into running sums, kept between frames under the element's
 * id. Then prepaint settles the scroll offset, searches the sums for the visible range, has the
 * render callback build those items and places them; paint draws them and listens for the wheel.
 * The scroll handle's shared state outlives the element and carries the offset, a waiting scroll
 * request, the visible range and the last content box from one frame to the next.
 */
#include "ui-base/scroll/virtual_list.hpp"

#include <algorithm>

#include "gui/window.hpp"
#include "ui-base/float_order.hpp"

namespace ui_base::virtual_list {

// The closure holds the shared state itself, not the handle, so the window can evaluate it after
// this handle is gone. The value is the range stored by the latest prepaint; a view that reads it
// while it is being built therefore sees the previous layout.
VisibleRange VirtualListScrollHandle::visible_range(gui::Window& window) const
{
    return window.read_layout_value([state = m_state] { return state->visible; });
}

namespace {

float main_of(gui::Size<Pixels> s, Axis axis) { return axis == Axis::Vertical ? s.height.value : s.width.value; }
float cross_of(gui::Size<Pixels> s, Axis axis) { return axis == Axis::Vertical ? s.width.value : s.height.value; }

// The pointer comparison comes first so that passing the same list every frame costs nothing; the
// contents are compared only for two different lists. A null list and an empty one count as
// different.
bool same_sizes(const ItemSizes& a, const ItemSizes& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

// The smallest index whose end lies beyond `limit`; `count` when none does.
std::size_t first_ending_after(
    const std::vector<float>& origins, const std::vector<float>& main_sizes, float limit)
{
    // Binary search, which needs item ends that never decrease, as they are when sizes and gap are
    // not negative. The comparison is strict: with 20 px items and a limit of 40, item 1 ends
    // exactly at 40 and is passed over, so the result is 2.
    std::size_t lo = 0, hi = origins.size();
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (total_lt(limit, origins[mid] + main_sizes[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

float edge(const gui::Length& l, gui::Pixels rem, float reference)
{
    // A length that does not resolve to a number counts as no edge at all.
    return l.resolve(rem, reference).value_or(0);
}

} // namespace

// Returns whether the sums were computed anew. The stored axis is empty before the first call, so
// that call recomputes and creates both arrays even for an empty list; callers may dereference
// them from then on.
bool ItemSizeLayout::update(const ItemSizes& sizes, Axis new_axis, float new_gap, gui::Size<Pixels> sample)
{
    bool recompute = axis != new_axis || gap != new_gap || !same_sizes(item_sizes, sizes);
    if (recompute) {
        axis = new_axis;
        gap = new_gap;
        item_sizes = sizes;
        std::size_t n = sizes ? sizes->size() : 0;
        // New arrays are filled and swapped in, never changed in place, because elements hold
        // copies of this layout that point to the old ones.
        auto mains = std::make_shared<std::vector<float>>(n);
        auto starts = std::make_shared<std::vector<float>>(n);
        // For sizes 10 and 30 with a gap of 5 the lengths become 15 and 30, the origins 0 and 15,
        // and the total 45. The last item gets no gap, so the total has no empty strip at its end.
        float sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            (*starts)[i] = sum;
            (*mains)[i] = main_of((*sizes)[i], new_axis) + (i + 1 < n ? new_gap : 0);
            sum += (*mains)[i];
        }
        main_sizes = std::move(mains);
        origins = std::move(starts);
        if (new_axis == Axis::Vertical)
            total_size.height = Pixels(sum);
        else
            total_size.width = Pixels(sum);
    } else if (item_sizes != sizes) {
        item_sizes = sizes; // equal contents: keep the sums, remember the new list for the identity test
    }
    // The size across the axis comes from the sample and is refreshed on every call, even when the
    // sums are kept.
    if (new_axis == Axis::Vertical)
        total_size.width = sample.width;
    else
        total_size.height = sample.height;
    return recompute;
}

float ItemSizeLayout::total_main() const { return main_of(total_size, axis.value_or(Axis::Vertical)); }

VisibleRange visible_range(const std::vector<float>& origins, const std::vector<float>& main_sizes, float offset,
    float leading_padding, float viewport)
{
    std::size_t count = origins.size();
    // An offset is zero or negative, so its negation is the content position at the top of the
    // content box. Adding the padding before negating moves that limit back by the padding and
    // keeps items that show beneath it.
    std::size_t first = first_ending_after(origins, main_sizes, -(offset + leading_padding));
    std::size_t last = first_ending_after(origins, main_sizes, viewport - offset);
    // Item last is the first to end past the view, so it may still be partly visible: one step
    // makes the end exclusive of it, the other adds a spare item. When nothing ends past the view,
    // the items simply run to the count.
    std::size_t end = last == count ? count : std::min(last + 2, count);
    // Keeps first <= end, so a callback can loop from one to the other and a caller can subtract
    // them without wrapping around.
    end = std::max(end, first);
    first = std::min(first, end);
    return { first, end };
}

// The result is not limited to the scroll range; prepaint clamps it afterwards. Centring item 0 of
// 20 px in a view of 100 gives 50 - 0 - 10 = 40, for example, which only the clamp brings back to
// 0.
float apply_scroll_request(const ScrollRequest& request, float offset, const ItemSizeLayout& layout, float w)
{
    std::size_t index = request.index + request.index_offset;
    // The list may have shrunk since the request was made, so an index past the end leaves the
    // offset as it was.
    if (index >= layout.origins->size())
        return offset;
    float o = (*layout.origins)[index];
    // This length includes the gap for every item but the last, so aligning an item's end with the
    // view's end leaves its gap visible too.
    float z = (*layout.main_sizes)[index];
    if (request.strategy == ScrollStrategy::Center)
        return w / 2 - o - z / 2;
    // The start is checked before the end, so an item longer than the view that begins above it is
    // aligned by its start.
    if (offset + o < 0)
        return -o;
    if (offset + o + z > w)
        return w - o - z;
    return offset;
}

VirtualListScrollHandle::VirtualListScrollHandle()
    : m_state(std::make_shared<State>())
{
}

void VirtualListScrollHandle::scroll_to_item(std::size_t index, ScrollStrategy strategy)
{
    // Only stored here, since the offset depends on sizes that are known in prepaint. A second
    // call before that replaces the first, and the call does not itself ask for a frame.
    m_state->deferred = ScrollRequest { index, 0, strategy };
}

// A null list is replaced by an empty one, so the other methods can dereference m_sizes without a
// check.
VirtualList::VirtualList(gui::ElementId id, Axis axis, ItemSizes sizes, Render render)
    : m_id(std::move(id))
    , m_axis(axis)
    , m_sizes(sizes ? std::move(sizes) : std::make_shared<const std::vector<gui::Size<Pixels>>>())
    , m_render(std::move(render))
{
}

VirtualList&& VirtualList::track_scroll(VirtualListScrollHandle handle) &&
{
    m_handle = std::move(handle);
    return std::move(*this);
}

VirtualList&& VirtualList::gap(gui::Length gap) &&
{
    m_gap = gap;
    return std::move(*this);
}

VirtualList&& VirtualList::plain_box() &&
{
    // With this set, the list is sized by its style alone and does not report the total of its
    // items to the layout.
    m_plain_box = true;
    return std::move(*this);
}

VirtualList&& VirtualList::measure_sample(std::size_t index) &&
{
    m_sample_index = index;
    return std::move(*this);
}

// Besides asking for a layout node, this brings the sums up to date and may call the render
// callback once for the sample, in addition to the call in prepaint. The callback must therefore
// cope with being asked for a single item outside the visible range.
gui::LayoutId VirtualList::request_layout(gui::Window& window, gui::App& app)
{
    m_resolved = gui::Style {}.refined(m_style);
    std::size_t count = m_sizes->size();
    gui::Size<Pixels> sample {};
    if (m_sample_index && count > 0) {
        // An index past the end falls back to the last item: 10 in a list of 4 measures item 3.
        std::size_t k = std::min(*m_sample_index, count - 1);
        auto rendered = m_render(k, k + 1, window, app);
        if (!rendered.empty()) {
            // A vertical list measures its sample at the content width recorded by the previous
            // prepaint. In the first frame there is no such width, and the sample gets its
            // min-content width.
            const auto& last = m_handle.state().last;
            gui::AvailableSpace width = gui::AvailableSpace::min_content();
            if (m_axis == Axis::Vertical && last.content_box && last.content_box->width.value != 0)
                width = gui::AvailableSpace::definite(last.content_box->width);
            sample = rendered.front().layout_as_root({ width, gui::AvailableSpace::min_content() }, window, app);
        }
    }
    float gap = m_gap.resolve(window.rem_size(), std::nullopt).value_or(0);
    // The element is built anew for each render, but this state stays under its id, which is what
    // lets update find the earlier list and skip the sums.
    window.with_element_state<ItemSizeLayout>(
        window.global_id(), [] { return ItemSizeLayout {}; },
        [&](ItemSizeLayout& layout) {
            layout.update(m_sizes, m_axis, gap, sample);
            m_layout = layout; // shares the arrays: no copy of the sums
        });
    if (m_plain_box)
        return window.request_layout(m_resolved, {});
    gui::Size<Pixels> total = m_layout.total_size;
    // The closure copies the total because the layout calls it later. A fixed size wins, then a
    // definite available size; only without both is the full length reported, 20000 for 1000 rows
    // of 20 px.
    return window.request_measured_layout(m_resolved,
        [total](gui::Size<std::optional<Pixels>> known, gui::Size<gui::AvailableSpace> available) {
            auto pick = [](std::optional<Pixels> fixed, gui::AvailableSpace space, Pixels intrinsic) {
                if (fixed)
                    return *fixed;
                if (space.kind == gui::AvailableSpace::Kind::Definite)
                    return Pixels(space.value);
                return intrinsic;
            };
            return gui::Size<Pixels> { pick(known.width, available.width, total.width),
                pick(known.height, available.height, total.height) };
        });
}

// The order matters: content box, offset, scroll request, clamp, and only then the visible range,
// since the range must be searched with the offset that the items are placed at.
void VirtualList::prepaint(gui::Bounds<Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto rem = window.rem_size();
    // Relative padding and borders are taken from the width on all four sides, top and bottom
    // included.
    float ref = bounds.size.width.value;
    const auto& pad = m_resolved.padding;
    const auto& border = m_resolved.border_widths;
    float left = edge(pad.left, rem, ref) + edge(border.left, rem, ref);
    float top = edge(pad.top, rem, ref) + edge(border.top, rem, ref);
    float right = edge(pad.right, rem, ref) + edge(border.right, rem, ref);
    float bottom = edge(pad.bottom, rem, ref) + edge(border.bottom, rem, ref);
    // Edges wider than the element leave a content box of zero size rather than a negative one.
    gui::Bounds<Pixels> content { { bounds.left() + Pixels(left), bounds.top() + Pixels(top) },
        { Pixels(std::max(0.0f, bounds.size.width.value - left - right)),
            Pixels(std::max(0.0f, bounds.size.height.value - top - bottom)) } };

    auto& state = m_handle.state();
    const auto& origins = *m_layout.origins;
    const auto& mains = *m_layout.main_sizes;
    std::size_t count = origins.size();
    bool vertical = m_axis == Axis::Vertical;
    float w = main_of(content.size, m_axis);

    state.last = { m_axis, count, content.size };
    // A pending offset takes precedence over the one in the scroll handle and is used once. The
    // same goes for the scroll request below: were it kept, it would undo the user's scrolling in
    // every later frame.
    gui::Point<Pixels> offset = state.pending_offset.value_or(state.scroll.offset());
    state.pending_offset.reset();
    float along = vertical ? offset.y.value : offset.x.value;
    if (state.deferred) {
        along = apply_scroll_request(*state.deferred, along, m_layout, w);
        state.deferred.reset();
    }
    // One length for the clamp: the content box's. With padding, clamping again against the
    // element's full length would stop short of the last items.
    float total_main = m_layout.total_main();
    float total_cross = cross_of(m_layout.total_size, m_axis);
    along = ui_base::clamp(along, w - total_main, 0.0f);
    float across = vertical ? offset.x.value : offset.y.value;
    across = ui_base::clamp(across, cross_of(content.size, m_axis) - total_cross, 0.0f);
    offset = vertical ? gui::Point<Pixels> { Pixels(across), Pixels(along) }
                      : gui::Point<Pixels> { Pixels(along), Pixels(across) };
    // The framework handle clamps to content minus viewport: hand it the content with the
    // padding, so that its range is the content box's, the same as the clamp above.
    gui::Size<Pixels> padded { Pixels(m_layout.total_size.width.value + left + right),
        Pixels(m_layout.total_size.height.value + top + bottom) };
    if (vertical)
        padded.height = Pixels(total_main + top + bottom);
    else
        padded.width = Pixels(total_main + left + right);
    // The new sizes go in before the offset, so that the offset meets this frame's scroll range
    // and not the previous one.
    state.scroll.update_layout(bounds, padded, {});
    state.scroll.set_offset(offset);
    state.bounds = bounds;
    state.content_size = m_layout.total_size;
    m_hitbox = window.input().insert_hitbox(bounds, window.content_mask());

    // The range is searched over the element's full length, not the content box, because items are
    // clipped to the element's bounds and so still show in the padding.
    float viewport = main_of(bounds.size, m_axis);
    auto range = visible_range(origins, mains, along, vertical ? top : left, viewport);
    // Stored before the callback runs, so code that reads the handle while building items sees the
    // current range.
    state.visible = range;
    m_items = m_render(range.first, range.end, window, app);

    window.push_content_mask(bounds);
    // The callback decides how many items it returns. A short result ends the loop early, and
    // items beyond the count are never placed.
    for (std::size_t i = 0; i < m_items.size() && range.first + i < count; ++i) {
        std::size_t index = range.first + i;
        // Items are positioned from the content origin, not from one another: with an origin of
        // 10, an offset of -1005 and an item starting at 1020, the item lands at 25.
        gui::Point<Pixels> at = content.origin + offset;
        gui::Size<gui::AvailableSpace> available;
        if (vertical) {
            at.y += Pixels(origins[index]);
            available = { gui::AvailableSpace::definite(content.size.width),
                gui::AvailableSpace::definite(Pixels(mains[index])) };
        } else {
            at.x += Pixels(origins[index]);
            available = { gui::AvailableSpace::definite(Pixels(mains[index])),
                gui::AvailableSpace::definite(content.size.height) };
        }
        m_items[i].prepaint_as_root(at, available, window, app);
    }
    window.pop_content_mask();
}

void VirtualList::paint(gui::Bounds<Pixels> bounds, gui::Window& window, gui::App& app)
{
    if (m_resolved.background)
        window.paint_quad(gui::Quad { .bounds = bounds, .background = *m_resolved.background });
    // Wheel scrolling, registered before the items so that scrollable items see it first.
    window.input().on_mouse_event([scroll = m_handle.state().scroll, hitbox = m_hitbox,
                                      axes = m_axis == Axis::Vertical ? gui::ScrollAxes::Vertical
                                                                      : gui::ScrollAxes::Horizontal,
                                      line = window.line_height(), redraw = window.redraw_current_view()](
                                      const gui::PlatformInput& input, gui::DispatchContext& cx) mutable {
        const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input);
        // The handler stays silent outside the bubble phase and when the pointer is not over this
        // list, so other handlers still get the event.
        if (!wheel || cx.phase() != gui::DispatchPhase::Bubble || !cx.window()
            || !cx.window()->input().is_hovered(hitbox))
            return;
        // The rows are the list's own: only the view showing the list draws again.
        if (scroll.apply_wheel(*wheel, line, axes)) {
            // Reached only when the wheel was applied. Otherwise the event carries on, and an
            // enclosing scroller can take it.
            cx.stop_propagation();
            redraw(*cx.window());
        }
    });
    // Pushed after the background is drawn and popped below in reverse order. Rows cut by the edge
    // of the view are trimmed here.
    window.scene().push_clip(bounds);
    window.push_content_mask(bounds);
    // Surplus items that prepaint did not place are not in the prepainted phase, and the check
    // keeps them from being painted.
    for (auto& item : m_items)
        if (item.phase() == gui::AnyElement::Phase::Prepainted)
            item.paint(window, app);
    window.pop_content_mask();
    window.scene().pop_clip();
    if (window.keeps_element_records())
        window.record_element({ .id = m_id.text(), .kind = "list", .bounds = bounds, .style = m_resolved });
}

} // namespace ui_base::virtual_list
