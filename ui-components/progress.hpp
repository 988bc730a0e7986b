// Progress indicators: the linear bar (a percentage, or a bar that sweeps while loading) and
// the ring. Both animate toward a new value with the theme's move curve and keep that value
// per element id; the extension task list and busy prompts show them, buttons show the ring.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/scene.hpp"
#include "gui/styled.hpp"
#include "ui-components/size.hpp"

namespace ui_components {

// Height and corner radius of a bar of `size` (radius 0 when the theme's radius is 0).
struct BarMetrics {
    float height { 8 };
    float radius { 4 };
};
BarMetrics progress_bar_metrics(ComponentSize size, float theme_radius);

class Progress : public gui::Styled<Progress> {
public:
    explicit Progress(std::string id);
    Progress&& value(float percent) &&;
    Progress&& loading(bool loading = true) &&;
    Progress&& color(gui::Hsla color) &&;
    Progress&& size(ComponentSize size) &&;
    Progress&& label(std::string label) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::string m_id;
    gui::StyleRefinement m_style;
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<std::string> m_label;
    std::optional<gui::Hsla> m_color;
    float m_value { 0 };
    bool m_loading { false };
};

// The ring of a progress circle inside a canvas's bounds.
struct RingGeometry {
    gui::Bounds<gui::Pixels> bounds {};
    float inner { 0 };
    float outer { 0 };
};
RingGeometry ring_geometry(gui::Bounds<gui::Pixels> bounds);

// One annular sector, angles in radians clockwise from twelve o'clock.
struct ArcSegment {
    float value { 0 };
    float start { 0 };
    float end { 0 };
    float pad { 0 };
    // The sector as a path (none when it is empty).
    std::optional<gui::Path> path(gui::Hsla color, float inner, float outer, gui::Bounds<gui::Pixels> bounds) const;
};

class ProgressCircle : public gui::Styled<ProgressCircle> {
public:
    explicit ProgressCircle(std::string id);
    ProgressCircle&& value(float percent) &&;
    ProgressCircle&& loading(bool loading = true) &&;
    ProgressCircle&& color(gui::Hsla color) &&;
    ProgressCircle&& size(ComponentSize size) &&;
    ProgressCircle&& label(std::string label) &&;
    ProgressCircle&& child(gui::AnyElement child) &&;
    ProgressCircle&& children(std::vector<gui::AnyElement> children) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    std::string m_id;
    gui::StyleRefinement m_style;
    std::vector<gui::AnyElement> m_children;
    ComponentSize m_size { ComponentSize::medium() };
    std::optional<std::string> m_label;
    std::optional<gui::Hsla> m_color;
    float m_value { 0 };
    bool m_loading { false };
};

} // namespace ui_components
