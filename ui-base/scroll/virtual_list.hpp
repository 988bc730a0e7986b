// A list along one axis that lays out and paints only the items in view. The owner knows
// every item's size and passes them as one shared list each frame, with a callback that
// renders a range of indexes. The list keeps running origins (recomputed only when the sizes
// change), finds the visible range with two binary searches, and carries out deferred
// scroll-to-item requests. The delegate-driven list of the component library stands on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/element.hpp"
#include "gui/hitbox.hpp"
#include "gui/scroll.hpp"
#include "gui/style.hpp"
#include "gui/styled.hpp"

namespace ui_base::virtual_list {

using gui::Pixels;

enum class Axis : std::uint8_t { Vertical = 0, Horizontal = 1 };
enum class ScrollStrategy : std::uint8_t { Nearest = 0, Center = 1 };

using ItemSizes = std::shared_ptr<const std::vector<gui::Size<Pixels>>>;

// Kept per element id between frames.
struct ItemSizeLayout {
    std::optional<Axis> axis {}; // none: nothing computed yet
    float gap { 0 };
    ItemSizes item_sizes {};
    std::shared_ptr<std::vector<float>> main_sizes { std::make_shared<std::vector<float>>() };
    std::shared_ptr<std::vector<float>> origins { std::make_shared<std::vector<float>>() };
    gui::Size<Pixels> total_size {};

    // Recomputes the running sums when the sizes, the axis or the gap changed; true when it did.
    bool update(const ItemSizes& sizes, Axis axis, float gap, gui::Size<Pixels> sample);
    float total_main() const;
};

// [first, end): every visible item and one more after the one at the far edge.
struct VisibleRange {
    std::size_t first { 0 };
    std::size_t end { 0 };
    bool operator==(const VisibleRange&) const = default;
};

VisibleRange visible_range(const std::vector<float>& origins, const std::vector<float>& main_sizes, float offset,
    float leading_padding, float viewport);

struct ScrollRequest {
    std::size_t index { 0 };
    std::size_t index_offset { 0 };
    ScrollStrategy strategy { ScrollStrategy::Nearest };
};

// The offset that brings the requested item into a content box of length `w`; the offset
// itself when the index is out of range.
float apply_scroll_request(const ScrollRequest& request, float offset, const ItemSizeLayout& layout, float w);

// Shared between the owner and the element; copies share it.
class VirtualListScrollHandle {
public:
    struct LastLayout {
        Axis axis { Axis::Vertical };
        std::size_t item_count { 0 };
        std::optional<gui::Size<Pixels>> content_box {};
    };
    struct State {
        gui::ScrollHandle scroll {}; // offsets zero or negative; wheel scrolling goes through it
        gui::Bounds<Pixels> bounds {};
        gui::Size<Pixels> content_size {};
        std::optional<ScrollRequest> deferred {};
        LastLayout last {};
        VisibleRange visible {};
        std::optional<gui::Point<Pixels>> pending_offset {};
    };

    VirtualListScrollHandle();
    static VirtualListScrollHandle make() { return VirtualListScrollHandle(); }

    void scroll_to_item(std::size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest);
    gui::Point<Pixels> offset() const { return m_state->scroll.offset(); }
    // Clamped into range at the next frame.
    void set_offset(gui::Point<Pixels> offset) { m_state->pending_offset = offset; }
    const gui::ScrollHandle& scroll_handle() const { return m_state->scroll; }
    gui::Bounds<Pixels> bounds() const { return m_state->bounds; }
    gui::Size<Pixels> content_size() const { return m_state->content_size; }
    // The items the last frame rendered.
    VisibleRange visible_range() const { return m_state->visible; }
    // The same for a view that shows it ("items 40–80"), read while it renders: when this
    // frame's layout moves the range, the view renders once more, so it never lags a frame.
    VisibleRange visible_range(gui::Window& window) const;
    State& state() const { return *m_state; }

private:
    std::shared_ptr<State> m_state;
};

class VirtualList : public gui::Element, public gui::Styled<VirtualList> {
public:
    using Render = std::function<std::vector<gui::AnyElement>(std::size_t start, std::size_t end, gui::Window&,
        gui::App&)>;

    VirtualList(gui::ElementId id, Axis axis, ItemSizes sizes, Render render);

    VirtualList&& track_scroll(VirtualListScrollHandle handle) &&;
    VirtualList&& gap(gui::Length gap) &&;
    VirtualList&& plain_box() &&;
    VirtualList&& measure_sample(std::size_t index) &&;

    gui::StyleRefinement& style() { return m_style; }
    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::ElementId m_id;
    Axis m_axis;
    ItemSizes m_sizes;
    Render m_render;
    gui::Length m_gap { Pixels(0) };
    bool m_plain_box { false };
    std::optional<std::size_t> m_sample_index {};
    VirtualListScrollHandle m_handle;
    gui::StyleRefinement m_style;
    gui::Style m_resolved;
    ItemSizeLayout m_layout;
    std::vector<gui::AnyElement> m_items;
    gui::HitboxId m_hitbox {};
};

inline VirtualList v_virtual_list(gui::ElementId id, ItemSizes sizes, VirtualList::Render render)
{
    return VirtualList(std::move(id), Axis::Vertical, std::move(sizes), std::move(render));
}
inline VirtualList h_virtual_list(gui::ElementId id, ItemSizes sizes, VirtualList::Render render)
{
    return VirtualList(std::move(id), Axis::Horizontal, std::move(sizes), std::move(render));
}

} // namespace ui_base::virtual_list
