// A list of rows of one height that lays out and paints only the rows in view: the row count
// and a callback that renders a range of rows. The scroll handle keeps the offset and carries
// requests to reveal a row.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "gui/element.hpp"
#include "gui/styled.hpp"

namespace gui {

enum class ScrollStrategy { Top, Center, Nearest };

class UniformListScrollHandle {
public:
    UniformListScrollHandle();
    Pixels offset() const;
    void set_offset(Pixels offset);
    // Applied at the next frame, when the row height and the list's height are known.
    void scroll_to_item(size_t index, ScrollStrategy strategy = ScrollStrategy::Nearest);
    // The rows the last frame showed, [first, last).
    std::pair<size_t, size_t> visible_range() const;
    // The same read while a view renders: a change in this frame's layout renders the view
    // once more (`Window::read_layout_value`).
    std::pair<size_t, size_t> visible_range(Window& window) const;
    Pixels item_height() const;

    struct State {
        Pixels offset;
        Pixels item_height;
        size_t item_count { 0 };
        Bounds<Pixels> bounds;
        std::optional<std::pair<size_t, ScrollStrategy>> pending;
        std::pair<size_t, size_t> visible { 0, 0 };
    };
    State& state() const { return *m_state; }

private:
    std::shared_ptr<State> m_state;
};

class UniformList : public Element, public Styled<UniformList> {
public:
    using RenderRange = std::function<std::vector<AnyElement>(std::pair<size_t, size_t>, Window&, App&)>;
    UniformList(ElementId id, size_t count, RenderRange render);
    UniformList&& track_scroll(const UniformListScrollHandle& handle) &&;

    StyleRefinement& style() { return m_style; }
    const ElementId* element_id() const override { return &m_id; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

private:
    ElementId m_id;
    size_t m_count;
    RenderRange m_render;
    StyleRefinement m_style;
    Style m_resolved;
    UniformListScrollHandle m_handle;
    Size<Pixels> m_item_size;
    std::vector<AnyElement> m_items;
};

UniformList uniform_list(ElementId id, size_t count, UniformList::RenderRange render);

} // namespace gui
