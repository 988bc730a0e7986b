#include "ui-base/text/text_view.hpp"

#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::text {

namespace {

class ViewHeadingRule : public HeadingRule {
public:
    gui::StyleRefinement size_for_level(std::uint8_t level) const override
    {
        static constexpr float sizes[] = { 1.5f, 1.25f, 1.125f };
        gui::StyleRefinement r;
        r.text.font_size = gui::rems(level >= 1 && level <= 3 ? sizes[level - 1] : 1.0f);
        return r;
    }
};

bool starts_fence(std::string_view line) { return line.starts_with("```"); }

// The heading level of a "# " line, 0 for any other line.
std::uint8_t heading_level(std::string_view line)
{
    std::size_t n = 0;
    while (n < line.size() && line[n] == '#')
        ++n;
    if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ')
        return 0;
    return static_cast<std::uint8_t>(n);
}

} // namespace

std::shared_ptr<const HeadingRule> view_heading_rule()
{
    static const auto rule = std::make_shared<const ViewHeadingRule>();
    return rule;
}

RichTextStyle rich_text_style_default()
{
    auto colors = theme::default_colors();
    RichTextStyle style;
    style.palette
        = { colors.foreground, colors.muted_foreground, colors.primary, colors.selection, colors.muted, colors.border };
    style.properties[property_code_background] = style.palette[palette_muted_background];
    style.heading_rule = view_heading_rule();
    return style;
}

std::vector<TextBlock> split_blocks(std::string_view source)
{
    std::vector<TextBlock> blocks;
    std::optional<TextBlock> open;
    auto close = [&] {
        if (open && (open->kind == TextBlock::Kind::Code || !open->text.empty()))
            blocks.push_back(std::move(*open));
        open.reset();
    };
    while (!source.empty()) {
        std::size_t end = source.find('\n');
        std::string_view line = source.substr(0, end);
        source = end == std::string_view::npos ? std::string_view {} : source.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (open && open->kind == TextBlock::Kind::Code) {
            if (starts_fence(line)) {
                close();
                continue;
            }
            if (!open->text.empty())
                open->text += '\n';
            open->text += line;
            continue;
        }
        if (starts_fence(line)) {
            close();
            open = TextBlock { TextBlock::Kind::Code, 0, {}, std::string(line.substr(3)) };
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            close();
            continue;
        }
        if (std::uint8_t level = heading_level(line)) {
            close();
            blocks.push_back({ TextBlock::Kind::Heading, level, std::string(line.substr(level + 1)), {} });
            continue;
        }
        if (!open)
            open = TextBlock {};
        else
            open->text += ' ';
        open->text += line;
    }
    close();
    return blocks;
}

TextView::TextView(gui::ElementId id, std::string source)
    : m_id(std::move(id))
    , m_source(std::move(source))
{ }

TextView::TextView(const TextView& other)
    : gui::Element(other)
    , m_id(other.m_id)
    , m_source(other.m_source)
    , m_box(other.m_box)
    , m_style(other.m_style)
    , m_highlighter(other.m_highlighter)
{ }

TextView&& TextView::style(gui::StyleRefinement box) &&
{
    m_box = std::move(box);
    return std::move(*this);
}

gui::LayoutId TextView::request_layout(gui::Window& window, gui::App& app)
{
    const RichTextStyle style = m_style ? *m_style : rich_text_style_default();
    gui::Div column = gui::v_flex();
    column.gap_y(gui::rems(style.spacing)).text_color(style.palette[palette_foreground]);
    column.style().refine(m_box);
    std::size_t index = 0;
    for (auto& block : split_blocks(m_source)) {
        gui::ElementId id("block", static_cast<std::int64_t>(index++));
        switch (block.kind) {
        case TextBlock::Kind::Paragraph:
            column.child(gui::AnyElement(gui::div().id(id).child(gui::AnyElement(gui::text(std::move(block.text))))));
            break;
        case TextBlock::Kind::Heading: {
            gui::Div heading = gui::div().id(id).font_weight(gui::FontWeight { 600 });
            heading.style().refine(view_heading_rule()->size_for_level(block.level));
            if (style.heading_rule)
                heading.style().refine(style.heading_rule->size_for_level(block.level));
            heading.child(gui::AnyElement(gui::text(std::move(block.text))));
            column.child(gui::AnyElement(std::move(heading)));
            break;
        }
        case TextBlock::Kind::Code: {
            gui::Hsla background = style.palette[palette_muted_background];
            if (const auto& p = style.properties[property_code_background])
                if (const auto* color = std::get_if<gui::Hsla>(&*p))
                    background = *color;
            gui::Div code = gui::div().id(id).padding(gui::rems(0.5f)).bg(background);
            code.style().refine(style.block_styles[block_code]);
            std::vector<gui::Highlight> ranges;
            if (m_highlighter)
                if (auto found = m_highlighter->highlight(block.text, block.language))
                    ranges = std::move(*found);
            code.child(gui::AnyElement(gui::text(std::move(block.text)).with_highlights(std::move(ranges))));
            column.child(gui::AnyElement(std::move(code)));
            break;
        }
        }
    }
    m_tree = gui::AnyElement(std::move(column));
    return m_tree.request_layout(window, app);
}

void TextView::prepaint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.prepaint(window, app); }

void TextView::paint(gui::Bounds<gui::Pixels>, gui::Window& window, gui::App& app) { m_tree.paint(window, app); }

} // namespace ui_base::text
