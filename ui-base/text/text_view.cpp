/*
 * Turns Markdown source and a style into laid-out, painted rich text. An element lives for one
 * frame, so request_layout finds or creates a TextViewState in the window's element state, hands
 * it only the look and text that changed, and builds the tree around it. prepaint then places that
 * tree and works out where whole lines end, and paint draws down to that point. The three must run
 * in this order, since each uses what the one before left in m_state, m_tree and m_cut.
 */
#include "ui-base/text/text_view.hpp"

#include <tuple>

#include "gui/context.hpp"
#include "gui/scene.hpp"
#include "gui/elements/div.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-base/scroll/overscroll.hpp"
#include "ui-base/scroll/scroll_bounce.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"
#include "ui-base/text/text_view_state.hpp"
#include "ui-base/text/view_style.hpp"
#include "ui-base/theme/theme.hpp"

namespace ui_base::text {

namespace {

class ViewHeadingRule : public HeadingRule {
public:
    gui::StyleRefinement size_for_level(std::uint8_t level) const override
    {
        static constexpr float sizes[] = { 1.5f, 1.25f, 1.125f };
        gui::StyleRefinement r;
        // Level 2 reads sizes[1], 1.25 rem. The range check keeps level 0 and levels above 3 out
        // of the array and gives them 1 rem.
        r.text.font_size = gui::rems(level >= 1 && level <= 3 ? sizes[level - 1] : 1.0f);
        return r;
    }
};

} // namespace

std::shared_ptr<const HeadingRule> view_heading_rule()
{
    // One shared instance lets same_look see equal pointers and skip comparing level by level.
    static const auto rule = std::make_shared<const ViewHeadingRule>();
    return rule;
}

RichTextStyle rich_text_style_default()
{
    auto colors = theme::default_colors();
    RichTextStyle style;
    style.palette
        = { colors.foreground, colors.muted_foreground, colors.primary, colors.selection, colors.muted, colors.border };
    // This copies the colour, and view_style_from prefers the property to the palette. Changing
    // only the palette entry afterwards leaves the code background as it was.
    style.properties[property_code_background] = style.palette[palette_muted_background];
    style.heading_rule = view_heading_rule();
    return style;
}

TextViewStyle view_style_from(const RichTextStyle& style, const theme::Theme& base)
{
    // Starting from the theme gives a value to whatever the style doesn't carry, such as the
    // fonts.
    TextViewStyle out = TextViewStyle::from_theme(base);
    out.refinements = style.block_styles;
    out.text_color = style.palette[palette_foreground];
    out.muted_text_color = style.palette[1];
    out.link_color = style.palette[2];
    out.selection = style.palette[3];
    out.surface = style.palette[palette_muted_background];
    out.border_color = style.palette[5];
    out.code_background = style.palette[palette_muted_background];
    // The property replaces the palette colour set just above only when it holds a colour; a float
    // here is ignored.
    if (const auto& p = style.properties[property_code_background])
        if (const auto* color = std::get_if<gui::Hsla>(&*p))
            out.code_background = *color;
    if (style.extra_color)
        out.accent_color = *style.extra_color;
    out.table_row_hover = style.table_row_hover;
    out.block_spacing = style.spacing;
    out.mode = style.dark ? theme::ThemeMode::Dark : theme::ThemeMode::Light;
    // The lambda holds its own reference to the rule, so the look can outlive the style it came
    // from. Without a rule the theme's heading style stays.
    if (auto rule = style.heading_rule)
        out.heading_style = std::make_shared<const std::function<gui::StyleRefinement(uint8_t)>>(
            [rule](uint8_t level) { return rule->size_for_level(level); });
    return out;
}

namespace {

// Two styles look the same: equal values, and heading rules that give every level the same size.
bool same_look(const RichTextStyle& a, const RichTextStyle& b)
{
    if (a.block_styles != b.block_styles || a.properties != b.properties || a.palette != b.palette
        || a.extra_color != b.extra_color || a.table_row_hover != b.table_row_hover || a.spacing != b.spacing
        || a.dark != b.dark || !a.heading_rule != !b.heading_rule)
        return false;
    // The check above has made sure that both rules exist or neither does, so b's rule can be
    // called here. Different objects still count as equal if levels 1 to 6 match, which spares a
    // restyle when a caller builds its rule anew for each frame.
    if (a.heading_rule && a.heading_rule != b.heading_rule)
        for (uint8_t level = 1; level <= 6; ++level)
            if (a.heading_rule->size_for_level(level) != b.heading_rule->size_for_level(level))
                return false;
    return true;
}

// What the element keeps between frames: its view and the look it was given last.
struct TextViewRecord {
    // Empty until the first layout creates the view; later frames reuse the same entity.
    std::optional<gui::Entity<TextViewState>> view;
    std::optional<RichTextStyle> look;
    std::shared_ptr<const CodeHighlighter> highlighter;
    // The hook the view forwards its links to: the one of the latest frame.
    std::shared_ptr<std::shared_ptr<const LinkHook>> link_hook;
    // What of the base theme the look took (colours, typography, radius).
    std::optional<std::tuple<theme::ThemeColors, theme::Typography, float>> base;
    // The colour of the text around the view the look was made for.
    std::optional<gui::Hsla> text_color;
    // Where a scrollable view's content stands.
    gui::ScrollHandle scroll {};
};

std::string record_key(const gui::Window& window, const gui::ElementId& id)
{
    // Views with the same id under the same global id get the same key and would share one record.
    return window.global_id() + "/" + id.text() + "/text-view";
}

} // namespace

TextView::TextView(gui::ElementId id, std::string source)
    : m_id(std::move(id))
    , m_source(std::move(source))
{ }

// The members are listed by hand, so a new setting must be added here or copies lose it. m_cut,
// m_tree and m_state are left out and stay empty until the copy is laid out itself.
TextView::TextView(const TextView& other)
    : gui::Element(other)
    , m_id(other.m_id)
    , m_source(other.m_source)
    , m_box(other.m_box)
    , m_style(other.m_style)
    , m_highlighter(other.m_highlighter)
    , m_link_hook(other.m_link_hook)
    , m_copy_format(other.m_copy_format)
    , m_scrollable(other.m_scrollable)
    , m_scroll(other.m_scroll)
    , m_line_limit(other.m_line_limit)
{ }

TextView&& TextView::style(gui::StyleRefinement box) &&
{
    // Replaces the whole box style, including changes made earlier through box_style().
    m_box = std::move(box);
    return std::move(*this);
}

TextView&& TextView::on_link(LinkHook hook) &&
{
    m_link_hook = std::make_shared<const LinkHook>(std::move(hook));
    return std::move(*this);
}

TextView&& TextView::copy_format(CopyFormat format) &&
{
    m_copy_format = format;
    return std::move(*this);
}

TextView&& TextView::scrollable(bool scrolls) &&
{
    m_scrollable = scrolls;
    return std::move(*this);
}

TextView&& TextView::line_limit(uint64_t lines) &&
{
    m_line_limit = lines;
    return std::move(*this);
}

TextView&& TextView::track_scroll(gui::ScrollHandle handle) &&
{
    m_scroll = std::move(handle);
    return std::move(*this);
}

gui::LayoutId TextView::request_layout(gui::Window& window, gui::App& app)
{
    const RichTextStyle style = m_style ? *m_style : rich_text_style_default();
    const theme::Theme base = theme::Theme::current_or_default(app);
    gui::ScrollHandle scroll;
    // The view draws in the colour of the text around it; a window that sets none (fully
    // transparent) keeps the style's.
    std::optional<gui::Hsla> text_color;
    if (window.text_style().color.a > 0)
        text_color = window.text_style().color;
    m_state = window.with_element_state<TextViewRecord>(record_key(window, m_id), [] { return TextViewRecord {}; },
        [&](TextViewRecord& record) {
        // The owner's handle wins over the record's. It is passed out of the lambda because the
        // tree below must scroll with the same handle the view gets.
        scroll = m_scroll ? *m_scroll : record.scroll;
        std::tuple<theme::ThemeColors, theme::Typography, float> base_key { base.colors, base.typography, base.radius.md };
        // The highlighter is compared by pointer, so one built anew for each frame restyles the
        // view each time.
        bool restyle = !record.look || !same_look(*record.look, style) || record.highlighter != m_highlighter
            || record.base != base_key || record.text_color != text_color;
        if (!record.view) {
            TextViewOptions options;
            options.fit_content = true;
            // Options are given only at creation, while the hook may change with each frame. The
            // view therefore gets a forwarder that looks into the slot when a link is opened.
            if (m_link_hook) {
                record.link_hook = std::make_shared<std::shared_ptr<const LinkHook>>();
                options.link_hook = std::make_shared<const LinkHook>(
                    [slot = record.link_hook](const LinkTarget& target, gui::Window& window, gui::App& app) {
                        // The local copy keeps the hook alive during the call even if the slot is
                        // refilled meanwhile.
                        if (auto hook = *slot)
                            (*hook)(target, window, app);
                    });
            }
            record.view = app.new_entity<TextViewState>(
                [options](gui::Context<TextViewState>& cx) { return TextViewState(cx, options); });
        }
        record.view->update(app, [&](TextViewState& view, gui::Context<TextViewState>& cx) {
            if (restyle) {
                TextViewStyle look = view_style_from(style, base);
                if (text_color)
                    look = with_text_color(std::move(look), *text_color);
                view.set_look(std::make_shared<const TextViewStyle>(std::move(look)), m_highlighter, cx);
            }
            view.set_copy_format(m_copy_format);
            // A character the owner reveals scrolls the view's own area.
            view.set_outer_scroll(m_scrollable ? std::optional(scroll) : std::nullopt);
            view.set_line_limit(m_line_limit);
            // Comparing first means an unchanged source costs no new set_text each frame.
            if (view.content().source() != m_source)
                view.set_text(m_source, cx);
        });
        // A frame without a hook leaves the previous one in the slot.
        if (record.link_hook && m_link_hook)
            *record.link_hook = m_link_hook;
        // Stored after use, so the next frame compares against what the view really shows.
        record.look = style;
        record.highlighter = m_highlighter;
        record.base = base_key;
        record.text_color = text_color;
        return *record.view;
    });
    gui::Div column = gui::v_flex().w_full();
    if (m_line_limit) {
        // The limit counts lines of the window's text: 3 lines of 20 px cap the column at 60 px,
        // so taller lines such as headings use it up sooner.
        float line = window.text_style().line_height_in_pixels(window.rem_size()).value;
        column.max_h(gui::px(static_cast<float>(*m_line_limit) * line)).overflow_hidden();
    }
    if (!m_scrollable) {
        // Refined last, so what the caller's box sets overrides the width and height limit above.
        column.style().refine(m_box);
        column.child(gui::AnyView(*m_state));
        m_tree = gui::AnyElement(std::move(column));
        return m_tree.request_layout(window, app);
    }
    // Scrolling: the content, as tall as itself, moves inside an area that fills the view;
    // its ends stretch elastically and a bar over the area shows where it stands.
    const auto view_id = static_cast<int64_t>(m_state->id().as_u64());
    column.child(gui::AnyView(*m_state));
    gui::Div area = gui::div().id(gui::ElementId("text-view-area", view_id)).size_full().flex().flex_col()
                        .overflow_y_scroll().track_scroll(scroll);
    // flex_none keeps the column from shrinking to the area's height, which would leave nothing to
    // scroll.
    area.child(gui::AnyElement(std::move(column).flex_none()));
    // Made from the area's own handle, so the bounce, the bar and the content follow one position.
    auto bar_handle = scrollbar::scrollbar_handle(scroll);
    gui::Div container = gui::div().id(gui::ElementId("text-view-scroll", view_id)).size_full().relative().flex()
                             .flex_col().overflow_hidden();
    container.child(gui::AnyElement(
        scroll_bounce::ScrollBounce(gui::ElementId("text-view-bounce", view_id), bar_handle, gui::AnyElement(std::move(area)))
            .config(overscroll::OverscrollConfig { 36.0f, std::chrono::nanoseconds(502'655'000), 0.075f })
            .bounce(true)));
    // Added after the content so that it lies on top, and absolute so that it takes no room from
    // it.
    container.child(gui::AnyElement(gui::div().absolute().inset(gui::px(0)).child(gui::AnyElement(
        scrollbar::Scrollbar(bar_handle).id(gui::ElementId("text-view-scrollbar", view_id)).use_own_bounds()))));
    container.style().refine(m_box);
    m_tree = gui::AnyElement(std::move(container));
    return m_tree.request_layout(window, app);
}

void TextView::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    std::shared_ptr<std::vector<LineExtent>> extents;
    if (m_state)
        extents = m_state->read(app).line_extents();
    // Emptied first so that line_cut below sees only the lines this prepaint records, not those of
    // an earlier frame.
    if (extents)
        extents->clear();
    // What the view holds is the current rich text view for everything laid out inside it.
    GlobalState::init(app);
    // Push and pop must stay paired under the same condition; a view nested in this one then finds
    // its parent current again once it is done.
    if (m_state)
        GlobalState::global(app).text_view_stack.push(gui::AnyEntity(*m_state));
    m_tree.prepaint(window, app);
    if (m_state)
        GlobalState::global(app).text_view_stack.pop();
    // Without extents the cut stays empty and paint_tree draws the whole tree.
    m_cut.reset();
    if (extents)
        m_cut = line_cut(*extents, bounds.bottom().value);

}

void TextView::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    GlobalState::init(app);
    // Painting needs the stack again, as prepaint has already popped its entry.
    if (m_state)
        GlobalState::global(app).text_view_stack.push(gui::AnyEntity(*m_state));
    paint_tree(bounds, window, app);
    if (m_state)
        GlobalState::global(app).text_view_stack.pop();
}

void TextView::paint_tree(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    if (!m_cut) {
        m_tree.paint(window, app);
        return;
    }
    // What lies below the last whole line is not drawn.
    gui::Bounds<gui::Pixels> shown = bounds;
    // With the top at 100 and the cut at 160, 60 px are shown. A cut above the top gives height 0
    // instead of a negative one.
    shown.size.height = gui::px(std::max(0.0f, *m_cut - bounds.top().value));
    window.scene().push_clip(shown);
    window.push_content_mask(shown);
    m_tree.paint(window, app);
    // Undone in reverse order; a clip or mask left behind would also cut whatever is painted after
    // this view.
    window.pop_content_mask();
    window.scene().pop_clip();
}

} // namespace ui_base::text
