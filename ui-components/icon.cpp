/*
 * Turns an icon name, an asset path or raw SVG bytes into a drawable element. The setters work on
 * an rvalue Icon and can be chained; render then consumes the icon, moving its settings onto an
 * svg element. That element is wrapped so that a missing size can be filled in at layout, when the
 * surrounding text style is known. Path and bytes exclude each other: setting one clears the
 * other.
 */
#include "ui-components/icon.hpp"

#include "base/siphash.hpp"
#include "gui/assets.hpp"
#include "gui/context.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"

extern const std::span<const gui::EmbeddedAsset> ui_components_icon_assets;

namespace ui_components {

namespace {

// Indexed by the ordinal of IconName, so the order must match the enum entry for entry: ArrowDown
// has ordinal 1 and finds "arrow-down". A new icon needs its place in both lists and a higher
// icon_count.
constexpr std::array<std::string_view, icon_count> names { "a-large-small", "arrow-down", "arrow-left",
    "arrow-right", "arrow-up", "asterisk", "ban", "battery", "battery-charging", "battery-full", "battery-low",
    "battery-medium", "battery-warning", "bell", "book-open", "bot", "building-2", "calendar", "case-sensitive",
    "chart-pie", "check", "chevron-down", "chevron-left", "chevron-right", "chevron-up", "chevrons-up-down",
    "circle-alert", "circle-check", "circle-user", "circle-x", "close", "copy", "cpu", "dash", "delete", "ellipsis",
    "ellipsis-vertical", "external-link", "eye", "eye-off", "file", "file-text", "folder", "folder-closed",
    "folder-open", "frame", "gallery-vertical-end", "github", "globe", "hard-drive", "heart", "heart-off", "inbox",
    "info", "inspector", "layout-dashboard", "loader", "loader-circle", "map", "maximize", "memory-stick", "menu",
    "mic", "minimize", "minus", "moon", "network", "palette", "panel-bottom", "panel-bottom-open", "panel-left",
    "panel-left-close", "panel-left-open", "panel-right", "panel-right-close", "panel-right-open", "pause", "play",
    "plus", "redo", "redo-2", "refresh-cw", "replace", "resize-corner", "rotate-cw", "search", "settings",
    "settings-2", "sort-ascending", "sort-descending", "square", "square-terminal", "star", "star-fill", "star-off",
    "sun", "thumbs-down", "thumbs-up", "triangle-alert", "undo", "undo-2", "user", "window-close",
    "window-maximize", "window-minimize", "window-restore" };

// Ties the last enumerator to the count, 105 + 1 = 106. It does not compare the order, so two
// swapped names would still compile and draw each other's icons.
static_assert(static_cast<std::size_t>(IconName::WindowRestore) + 1 == icon_count);

} // namespace

// There is no range check: the value must be one of the declared enumerators.
std::string_view icon_name(IconName name) { return names[static_cast<std::size_t>(name)]; }

std::string icon_path(IconName name) { return "icons/" + std::string(icon_name(name)) + ".svg"; }

std::span<const gui::EmbeddedAsset> icon_assets() { return ui_components_icon_assets; }

std::string inline_svg_path(std::string_view bytes)
{
    // The length goes first, so that a document and the same document with trailing bytes
    // can never share a name by construction of the input.
    base::SipHasher hasher;
    hasher.write_u64(bytes.size());
    hasher.write(bytes);
    // The prefix sets these names apart from the "icons/" paths of the built-in set.
    return "__binary_svg__" + std::to_string(hasher.finish());
}

Icon::Icon(IconName name)
    : m_path(icon_path(name))
{
}

Icon&& Icon::size(ComponentSize size) &&
{
    m_size = size;
    return std::move(*this);
}

Icon&& Icon::color(gui::Hsla color) &&
{
    m_color = color;
    return std::move(*this);
}

Icon&& Icon::transformation(gui::Transform transform) &&
{
    m_transform = transform;
    return std::move(*this);
}

Icon&& Icon::path(std::string asset_path) &&
{
    m_path = std::move(asset_path);
    // render prefers bytes over the path, so bytes left from an earlier call would hide the new
    // path.
    m_bytes.reset();
    return std::move(*this);
}

Icon&& Icon::bytes(std::shared_ptr<const std::string> svg) &&
{
    m_bytes = std::move(svg);
    m_path.clear();
    return std::move(*this);
}

namespace {

// The icon's SVG, sized from the text style in force where it is laid out: an icon without a
// size of its own follows the surrounding text.
class IconElement : public gui::Element {
public:
    explicit IconElement(gui::Svg svg)
        : m_svg(std::move(svg))
    {
    }
    const gui::ElementId* element_id() const override { return m_svg.element_id(); }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override
    {
        auto& size = m_svg.style().size;
        // Fills in the font size only when both sides are unset. If a style gives just one side,
        // the other stays unset and the svg's own layout decides it.
        if (!size.width && !size.height) {
            gui::Pixels font_size = window.text_style().font_size_in_pixels(window.rem_size());
            size.width = font_size;
            size.height = font_size;
        }
        return m_svg.request_layout(window, app);
    }
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override
    {
        m_svg.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override
    {
        m_svg.paint(bounds, window, app);
    }

private:
    gui::Svg m_svg;
};

} // namespace

gui::AnyElement Icon::render(gui::Window&, gui::App&) &&
{
    gui::Svg element = gui::svg();
    // The caller's style goes in first, so an explicit size, the shrink setting and the icon
    // colour below override what it says.
    element.style().refine(m_style);
    if (m_size) {
        gui::Length side = gui::rems(1);
        // The named sizes scale with the rem: at 16 px they give 12, 14, 16 and 24 px. A custom
        // size is in pixels and does not follow the rem.
        switch (m_size->kind) {
        case ComponentSize::Kind::XSmall: side = gui::rems(0.75f); break;
        case ComponentSize::Kind::Small: side = gui::rems(0.875f); break;
        case ComponentSize::Kind::Medium: side = gui::rems(1); break;
        case ComponentSize::Kind::Large: side = gui::rems(1.5f); break;
        case ComponentSize::Kind::Custom: side = gui::px(m_size->custom_px); break;
        }
        element.style().size.width = side;
        element.style().size.height = side;
    }
    // Keeps a crowded flex row from squeezing the icon below its size.
    element.style().flex_shrink = 0;
    // Without a colour of its own the svg takes the text colour where it is laid out.
    if (m_color)
        element.style().text.color = *m_color;
    // The name is computed from the content, so two icons with separate copies of the same SVG
    // still get the same name.
    if (m_bytes)
        std::move(element).inline_bytes(inline_svg_path(*m_bytes), m_bytes);
    else
        std::move(element).path(m_path);
    if (m_transform)
        std::move(element).with_transform(*m_transform);
    return gui::AnyElement(IconElement(std::move(element)));
}

} // namespace ui_components
