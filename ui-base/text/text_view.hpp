// The rich text view's record and style: what a view of formatted documentation text is built
// from (an element id, the Markdown source, its own box style, and two slots that callers may
// fill before layout: the style and the code highlighter). The component library's `Text`
// fills the slots from the theme. The element keeps a `TextViewState` in element state and
// shows the source through it, as tall as its content: every block kind, inline marks,
// selection that joins the window's, links and highlighted code.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/scroll.hpp"
#include "gui/elements/text.hpp"
#include "gui/style.hpp"
#include "ui-base/text/export.hpp"
#include "ui-base/text/view_style.hpp"

namespace ui_base::theme {
struct Theme;
}

namespace ui_base::text {

// Asked for the style of each heading level (1 = top level); an empty refinement keeps the
// view's own size for that level.
class HeadingRule {
public:
    virtual ~HeadingRule() = default;
    virtual gui::StyleRefinement size_for_level(std::uint8_t level) const = 0;
};

// Colours one code block: styled byte ranges over the code, or none for a language it does not
// know.
class CodeHighlighter {
public:
    virtual ~CodeHighlighter() = default;
    virtual std::optional<std::vector<gui::Highlight>> highlight(
        std::string_view code, std::string_view language) const = 0;
};

// One optional property of the view's style: a length or a colour.
using RichTextValue = std::variant<float, gui::Hsla>;

struct RichTextStyle {
    // Paragraphs, code blocks, table heads and the rest, in the view's fixed order.
    std::array<gui::StyleRefinement, 7> block_styles {};
    std::array<std::optional<RichTextValue>, 7> properties {};
    std::shared_ptr<const HeadingRule> heading_rule {};
    // Text, muted text, links, selection, muted background, borders.
    std::array<gui::Hsla, 6> palette {};
    std::optional<gui::Hsla> extra_color {};
    std::optional<gui::Hsla> table_row_hover {};
    float spacing { 0.75f };
    bool dark { false };
};

// Indices of the palette, the block styles and the properties the view reads itself.
inline constexpr std::size_t palette_foreground = 0;
inline constexpr std::size_t palette_muted_background = 4;
inline constexpr std::size_t block_code = 0;
inline constexpr std::size_t property_code_background = 2;

// The view's own sizes: 1.5, 1.25 and 1.125 rem for levels 1 to 3, 1 rem below.
std::shared_ptr<const HeadingRule> view_heading_rule();

// The view's light defaults: the base library's default colours, empty block styles, the
// code background from the palette, spacing 0.75 and the view's own heading rule.
RichTextStyle rich_text_style_default();

class TextViewState;
struct TextViewStyle;

// The rich view's style made from a `RichTextStyle`: its palette, block styles, code
// background, heading rule, spacing and mode; fonts and sizes from the base theme.
TextViewStyle view_style_from(const RichTextStyle& style, const theme::Theme& base);

class TextView : public gui::Element {
public:
    TextView(gui::ElementId id, std::string source);
    // Copies the settings; a laid-out tree stays with the original.
    TextView(const TextView& other);
    TextView(TextView&&) noexcept = default;
    TextView& operator=(const TextView&) = delete;
    TextView& operator=(TextView&&) noexcept = default;

    TextView&& style(gui::StyleRefinement box) &&;
    // The owner decides what every link of the view opens (a view without one opens only
    // web and mail links). A view keeps having an owner hook once it was made with one.
    TextView&& on_link(LinkHook hook) &&;
    // What copying from the view puts on the clipboard (plain text unless set).
    TextView&& copy_format(CopyFormat format) &&;
    // The content scrolls inside the view (with elastic ends and a scrollbar) instead of
    // making the view as tall as itself.
    TextView&& scrollable(bool scrolls = true) &&;
    bool is_scrollable() const { return m_scrollable; }
    // A scrollable view's position, kept by the owner (the view keeps its own otherwise).
    TextView&& track_scroll(gui::ScrollHandle handle) &&;
    // At most so many lines of the window's text high; a line the bottom edge would cut is
    // not shown at all.
    TextView&& line_limit(uint64_t lines) &&;
    gui::StyleRefinement& box_style() { return m_box; }

    // The slots: empty when built.
    std::optional<RichTextStyle>& rich_text_style() { return m_style; }
    const std::optional<RichTextStyle>& rich_text_style() const { return m_style; }
    std::shared_ptr<const CodeHighlighter>& code_highlighter() { return m_highlighter; }
    const std::shared_ptr<const CodeHighlighter>& code_highlighter() const { return m_highlighter; }
    const std::string& source() const { return m_source; }
    const gui::ElementId& id() const { return m_id; }

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    void paint_tree(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app);
    gui::ElementId m_id;
    std::string m_source;
    gui::StyleRefinement m_box;
    std::optional<RichTextStyle> m_style;
    std::shared_ptr<const CodeHighlighter> m_highlighter;
    std::shared_ptr<const LinkHook> m_link_hook;
    CopyFormat m_copy_format { CopyFormat::Plain };
    bool m_scrollable { false };
    std::optional<gui::ScrollHandle> m_scroll;
    std::optional<uint64_t> m_line_limit;
    std::optional<float> m_cut; // where painting stops, in window pixels
    gui::AnyElement m_tree;
    std::optional<gui::Entity<TextViewState>> m_state;
};

} // namespace ui_base::text
