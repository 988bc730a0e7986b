// The `Scrollbar` element: overlay bars over a scrolled region, drawn from the state and
// geometry of the scrollbar module, with hit areas over each track and the pointer handling
// that turns wheel, drag, track clicks and touch into offsets of the scrolled element's
// handle. Drags write every offset at once but refresh the window at most `max_fps` times a
// second. Used by the scrollable area, the popup menu and the lists.
#pragma once

#include <memory>
#include <optional>
#include <source_location>

#include "gui/element.hpp"
#include "gui/hitbox.hpp"
#include "gui/scroll.hpp"
#include "ui-base/scroll/scrollbar.hpp"

namespace ui_base::scrollbar {

// The scrollbar's view of the UI framework's scroll handle.
class FrameworkScrollbarHandle : public ScrollbarHandle {
public:
    explicit FrameworkScrollbarHandle(gui::ScrollHandle handle)
        : m_handle(std::move(handle))
    {
    }
    Bounds<Pixels> bounds() const override { return m_handle.bounds(); }
    Point<Pixels> offset() const override { return m_handle.offset(); }
    void set_offset(Point<Pixels> offset) override { m_handle.set_offset(offset); }
    Size<Pixels> content_size() const override;
    const gui::ScrollHandle& handle() const { return m_handle; }

private:
    gui::ScrollHandle m_handle;
};

std::shared_ptr<ScrollbarHandle> scrollbar_handle(const gui::ScrollHandle& handle);

// The handle a list that lays its rows out itself (the diagnostics list) gives its bar: the
// offset is the list's own scroll handle's, and the content is as large as the owner's three
// lengths make it, `whole` − `inset` + `extra` per axis (what they stand for is the list's
// choice). A thumb drag does nothing at its start or end.
class ListScrollbarHandle : public ScrollbarHandle {
public:
    explicit ListScrollbarHandle(gui::ScrollHandle inner)
        : m_inner(std::move(inner))
    {
    }
    void set_lengths(Size<Pixels> whole, Size<Pixels> inset, Size<Pixels> extra)
    {
        m_whole = whole, m_inset = inset, m_extra = extra;
    }
    Bounds<Pixels> bounds() const override { return m_inner.bounds(); }
    Point<Pixels> offset() const override { return m_inner.offset(); }
    void set_offset(Point<Pixels> offset) override { m_inner.set_offset(offset); }
    Size<Pixels> content_size() const override
    {
        return { m_whole.width - m_inset.width + m_extra.width, m_whole.height - m_inset.height + m_extra.height };
    }

private:
    gui::ScrollHandle m_inner;
    Size<Pixels> m_whole {}, m_inset {}, m_extra {};
};

class Scrollbar : public gui::Element {
public:
    explicit Scrollbar(std::shared_ptr<ScrollbarHandle> handle, std::source_location at = std::source_location::current());

    Scrollbar&& id(gui::ElementId id) &&;
    Scrollbar&& axis(ScrollbarAxis axis) &&;
    Scrollbar&& show(ScrollbarShow show) &&;
    Scrollbar&& placement(ScrollbarPlacement placement) &&;
    Scrollbar&& track_style(ScrollbarTrackStyle normal, ScrollbarTrackStyle hovered, ScrollbarTrackStyle active) &&;
    Scrollbar&& thumb_style(ScrollbarThumbStyle normal, ScrollbarThumbStyle hovered, ScrollbarThumbStyle active) &&;
    Scrollbar&& bounds(Bounds<Pixels> bounds) &&;
    Scrollbar&& use_own_bounds() &&;
    Scrollbar&& content_size(Size<Pixels> size) &&;
    Scrollbar&& viewport_size(Size<Pixels> size) &&;
    Scrollbar&& max_fps(std::uint64_t fps) &&;

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(Bounds<Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(Bounds<Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::ElementId m_id;
    std::shared_ptr<ScrollbarHandle> m_handle;
    ScrollbarOptions m_options;
    std::optional<Bounds<Pixels>> m_bounds;
    bool m_use_own_bounds { false };

    // Between prepaint and paint.
    std::shared_ptr<ScrollbarState> m_state;
    PrepaintOutput m_layout;
    gui::HitboxId m_area_hitbox {};
    std::vector<gui::HitboxId> m_track_hitboxes;
    ScrollbarShow m_mode { ScrollbarShow::Scrolling };
    bool m_theme_radius_zero { false };
};

} // namespace ui_base::scrollbar
