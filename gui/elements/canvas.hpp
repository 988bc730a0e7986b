// An element that paints itself: `prepaint(bounds, window, app) -> T` runs after layout and
// its result goes to `paint(bounds, T&, window, app)`. Sized by its style.
#pragma once

#include <functional>
#include <utility>

#include "gui/element.hpp"
#include "gui/styled.hpp"
#include "gui/window.hpp"

namespace gui {

template <typename T>
class Canvas : public Element, public Styled<Canvas<T>> {
public:
    using Prepaint = std::function<T(Bounds<Pixels>, Window&, App&)>;
    using Paint = std::function<void(Bounds<Pixels>, T&, Window&, App&)>;

    Canvas(Prepaint prepaint, Paint paint)
        : m_prepaint(std::move(prepaint))
        , m_paint(std::move(paint))
    {
    }
    StyleRefinement& style() { return m_style; }

    LayoutId request_layout(Window& window, App&) override
    {
        m_resolved = Style {}.refined(m_style);
        return window.request_layout(m_resolved, {});
    }
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override
    {
        m_state = m_prepaint(bounds, window, app);
    }
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override
    {
        if (m_resolved.display != Display::None)
            m_paint(bounds, m_state, window, app);
    }

private:
    StyleRefinement m_style;
    Style m_resolved;
    Prepaint m_prepaint;
    Paint m_paint;
    T m_state {};
};

template <typename P, typename F>
auto canvas(P prepaint, F paint)
{
    using T = std::invoke_result_t<P, Bounds<Pixels>, Window&, App&>;
    return Canvas<T>(std::move(prepaint), std::move(paint));
}

// A canvas with nothing to carry from prepaint to paint.
template <typename F>
auto canvas(F paint)
{
    return Canvas<int>([](Bounds<Pixels>, Window&, App&) { return 0; },
        [paint = std::move(paint)](Bounds<Pixels> b, int&, Window& w, App& a) { paint(b, w, a); });
}

} // namespace gui
