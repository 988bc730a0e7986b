// The window-level tooltip: one overlay entity per window shows at most one tooltip, after a
// show delay (500 ms), hides it after a hide delay (300 ms), and switches at once from one
// tooltip to the next while one is up. It is drawn beside its trigger, deferred above every
// other layer. How a tooltip looks is up to the renderer its owner installs (the component
// tooltips). Used by the component library's window state and tooltips.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "gui/elements/div.hpp"
#include "gui/executor.hpp"
#include "gui/forward.hpp"
#include "ui-base/overlay/popup.hpp"

namespace ui_base::tooltip {

struct TooltipRequest {
    std::optional<gui::Duration> show_delay {}; // none: the overlay's delay
    std::function<gui::AnyElement(gui::Window&, gui::App&)> content;
    gui::Bounds<gui::Pixels> anchor {};
    float gap { 0 };
    popup::PopupSide side { popup::PopupSide::Top };
};

struct TooltipTransition {
    std::uint8_t kind { 0 }; // 1: switched directly from a visible tooltip
    std::uint64_t version { 0 };
    std::optional<gui::Bounds<gui::Pixels>> previous_anchor;
    gui::Bounds<gui::Pixels> anchor {};
};

using TooltipRenderer
    = std::function<gui::AnyElement(gui::AnyElement content, const TooltipTransition&, gui::Window&, gui::App&)>;

// An application-wide override of the two delays (the program installs none).
struct TooltipTiming {
    gui::Duration show_delay { std::chrono::milliseconds(500) };
    gui::Duration hide_delay { std::chrono::milliseconds(300) };
};

class TooltipOverlay {
public:
    explicit TooltipOverlay(TooltipRenderer renderer = {});

    void show(TooltipRequest request, gui::Context<TooltipOverlay>& cx);
    void hide(gui::Context<TooltipOverlay>& cx);
    void hide_now(gui::Context<TooltipOverlay>& cx);

    bool is_visible() const { return m_current.has_value(); }
    const std::optional<TooltipRequest>& current() const { return m_current; }
    bool hide_pending() const { return m_hide_pending; }
    bool switched() const { return m_switched; }
    std::uint64_t version() const { return m_version; }
    TooltipTransition transition() const;

    gui::AnyElement render(gui::Window& window, gui::Context<TooltipOverlay>& cx);

private:
    void make_current(TooltipRequest request, gui::Context<TooltipOverlay>& cx);

    std::optional<TooltipRequest> m_current;
    std::optional<gui::Task<void>> m_show_task;
    std::optional<gui::Task<void>> m_hide_task;
    TooltipRenderer m_renderer;
    std::uint64_t m_generation { 0 };
    std::uint64_t m_version { 0 };
    std::optional<gui::Bounds<gui::Pixels>> m_previous_anchor;
    bool m_hide_pending { false };
    bool m_switched { false };
};

// A render-once box that tooltip views use as their outermost element.
class Tooltip : public gui::Styled<Tooltip> {
public:
    explicit Tooltip(gui::Div box)
        : m_box(std::move(box))
    { }
    gui::StyleRefinement& style() { return m_box.style(); }
    gui::AnyElement render(gui::Window&, gui::App&) && { return gui::AnyElement(std::move(m_box)); }

private:
    gui::Div m_box;
};

} // namespace ui_base::tooltip
