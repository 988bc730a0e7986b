#include "gui/elements/div.hpp"

#include <algorithm>

#include "gui/elements/text.hpp"
#include "gui/window.hpp"

namespace gui {

Div div() { return Div {}; }
Div h_flex() { return div().flex_row().items_center(); }
Div v_flex() { return div().flex_col(); }

Div& Div::id(ElementId id) &
{
    m_id = std::move(id);
    return *this;
}
Div&& Div::id(ElementId id) && { return std::move(this->id(std::move(id))); }

Div& Div::child(AnyElement child) &
{
    m_children.push_back(std::move(child));
    return *this;
}
Div&& Div::child(AnyElement child) && { return std::move(this->child(std::move(child))); }

Div& Div::child(std::string_view t) & { return child(AnyElement(text(std::string(t)))); }
Div&& Div::child(std::string_view t) && { return std::move(this->child(t)); }

Div& Div::children(std::vector<AnyElement> children) &
{
    for (auto& c : children)
        m_children.push_back(std::move(c));
    return *this;
}
Div&& Div::children(std::vector<AnyElement> children) && { return std::move(this->children(std::move(children))); }

Div& Div::on_prepaint(BoundsHook hook) &
{
    m_prepaint_hooks.push_back(std::move(hook));
    return *this;
}
Div&& Div::on_prepaint(BoundsHook hook) && { return std::move(this->on_prepaint(std::move(hook))); }

Div& Div::track_scroll(const ScrollHandle& handle) &
{
    m_scroll = handle;
    return *this;
}
Div&& Div::track_scroll(const ScrollHandle& handle) && { return std::move(this->track_scroll(handle)); }

bool Div::clips() const { return m_resolved.overflow.x != Overflow::Visible || m_resolved.overflow.y != Overflow::Visible; }

namespace {

// Pushes the div's text style for the length of a phase.
class TextStyleScope {
public:
    TextStyleScope(Window& window, const TextStyleRefinement& r)
        : m_window(window)
        , m_pushed(!r.is_empty())
    {
        if (m_pushed)
            window.push_text_style(r);
    }
    ~TextStyleScope()
    {
        if (m_pushed)
            m_window.pop_text_style();
    }
    TextStyleScope(const TextStyleScope&) = delete;
    TextStyleScope& operator=(const TextStyleScope&) = delete;

private:
    Window& m_window;
    bool m_pushed;
};

Corners<Pixels> resolve_radii(const Corners<Length>& r, Size<Pixels> size, Pixels rem)
{
    float reference = std::min(size.width.value, size.height.value);
    auto one = [&](const Length& l) { return px(l.resolve(rem, reference).value_or(0)); };
    return { one(r.top_left), one(r.top_right), one(r.bottom_right), one(r.bottom_left) };
}

Edges<Pixels> resolve_edges(const Edges<Length>& e, Size<Pixels> size, Pixels rem)
{
    auto one = [&](const Length& l) { return px(l.resolve(rem, size.width.value).value_or(0)); };
    return { one(e.top), one(e.right), one(e.bottom), one(e.left) };
}

} // namespace

LayoutId Div::request_layout(Window& window, App& app)
{
    m_resolved = Style {}.refined(m_style);
    TextStyleScope text(window, m_resolved.text);
    std::vector<LayoutId> ids;
    ids.reserve(m_children.size());
    for (auto& c : m_children)
        ids.push_back(c.request_layout(window, app));
    return window.request_layout(m_resolved, ids);
}

void Div::prepaint(Bounds<Pixels> bounds, Window& window, App& app)
{
    for (auto& hook : m_prepaint_hooks)
        hook(bounds, window, app);
    if (m_resolved.display == Display::None)
        return;
    TextStyleScope text(window, m_resolved.text);
    bool clip = clips();
    if (clip)
        window.push_content_mask(bounds);
    Point<Pixels> scroll {};
    if (m_scroll) {
        // The content's extent: the children's bounds relative to our content origin.
        Pixels right {}, bottom {};
        std::vector<Bounds<Pixels>> children;
        children.reserve(m_children.size());
        for (auto& c : m_children) {
            Bounds<Pixels> b = window.layout_bounds(c.layout_id());
            right = std::max(right, b.right() - bounds.left());
            bottom = std::max(bottom, b.bottom() - bounds.top());
            children.push_back({ b.origin - bounds.origin, b.size });
        }
        Edges<Pixels> pad = resolve_edges(m_resolved.padding, bounds.size, window.rem_size());
        m_scroll->update_layout(bounds, { right + pad.right, bottom + pad.bottom }, std::move(children));
        // Offsets are zero or negative: the content moves up and left.
        scroll = m_scroll->offset();
        if (m_resolved.overflow.x != Overflow::Scroll)
            scroll.x = px(0);
        if (m_resolved.overflow.y != Overflow::Scroll)
            scroll.y = px(0);
    }
    window.push_element_offset(scroll);
    for (auto& c : m_children)
        c.prepaint(window, app);
    window.pop_element_offset();
    if (clip)
        window.pop_content_mask();
}

void Div::paint(Bounds<Pixels> bounds, Window& window, App& app)
{
    const Style& s = m_resolved;
    if (s.display == Display::None)
        return;
    bool group = s.opacity < 1;
    if (group) {
        window.scene().push_opacity(s.opacity);
        window.push_opacity(s.opacity);
    }
    Pixels rem = window.rem_size();
    Corners<Pixels> radii = resolve_radii(s.corner_radii, bounds.size, rem);
    if (!s.box_shadows.empty())
        window.paint_shadows(bounds, radii, s.box_shadows);
    Edges<Pixels> borders = resolve_edges(s.border_widths, bounds.size, rem);
    bool has_border = borders != Edges<Pixels> {} && !s.border_color.is_transparent();
    if ((s.background && !s.background->is_transparent()) || has_border) {
        Quad q;
        q.bounds = bounds;
        q.background = s.background.value_or(Fill(transparent_black()));
        q.border_color = s.border_color;
        q.border_widths = borders;
        q.corner_radii = radii;
        window.paint_quad(q);
    }
    if (m_id)
        window.record_element({ .id = m_id->text(), .kind = "div", .bounds = bounds, .style = s,
            .text_style = window.text_style().refined(s.text) });
    TextStyleScope text(window, s.text);
    bool clip = clips();
    if (clip) {
        window.scene().push_clip(bounds, radii);
        window.push_content_mask(bounds);
    }
    for (auto& c : m_children)
        c.paint(window, app);
    if (clip) {
        window.pop_content_mask();
        window.scene().pop_clip();
    }
    if (group) {
        window.pop_opacity();
        window.scene().pop_opacity();
    }
}

LayoutId ViewElement::request_layout(Window& window, App& app)
{
    m_child = window.render_view(m_view);
    return m_child.request_layout(window, app);
}

void ViewElement::prepaint(Bounds<Pixels>, Window& window, App& app) { m_child.prepaint(window, app); }

void ViewElement::paint(Bounds<Pixels>, Window& window, App& app) { m_child.paint(window, app); }

} // namespace gui
