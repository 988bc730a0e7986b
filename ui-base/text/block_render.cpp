/*
 * Turns a parsed rich-text tree into GUI elements. render_document_block works out where a
 * top-level block stands among its neighbours and hands it to render_block, which picks a branch
 * by node type and recurses through the same function for quotes, alerts, fragments and list
 * items. Vertical gaps depend on the BlockContext passed down, so a parent must fill in previous,
 * last and depth before it renders a child. Scroll offsets, table measurements and copy payloads
 * outlive a frame in the window's element state, under text keys built from the block's number,
 * while code highlights are cached on the node itself.
 */
#include "ui-base/text/block_render.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "base/utf8.hpp"
#include "gui/app.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/elements/text.hpp"
#include "gui/scroll.hpp"
#include "gui/window.hpp"
#include "ui-base/scroll/scrollbar_element.hpp"
#include "ui-base/text/scopes.hpp"
#include "ui-base/selection/text_selection.hpp"
#include "ui-base/text/editor_seam.hpp"
#include "ui-base/text/export.hpp"
#include "ui-base/text/inline_element.hpp"
#include "ui-base/text/list_marker.hpp"
#include "ui-base/text/text_view.hpp"

namespace ui_base::text {

using gui::AnyElement;
using gui::px;
using gui::rems;

namespace {

// The source offset identifies a block wherever it stands among its siblings. A block without a
// span falls back to its index in its parent.
int64_t key_number(const std::optional<Span>& span, const BlockContext& block)
{
    return span ? static_cast<int64_t>(span->start) : static_cast<int64_t>(block.index);
}

AnyElement empty() { return AnyElement(gui::div()); }

// What a scrolling table or code block keeps between frames: the offset its frame, its bar
// and its keys share, and the focus through which the keyboard scrolls it.
struct ScrollFrame {
    gui::ScrollHandle handle {};
    std::optional<gui::FocusHandle> focus {};
};

// The first call for a key creates the focus handle and later frames reuse it, so focus survives a
// redraw. The result is a copy: the frame, the bar and the key handler each hold their own handle,
// and they agree because the copies refer to one offset.
ScrollFrame scroll_frame(const std::string& key, gui::Window& window, gui::App& app)
{
    return window.with_element_state<ScrollFrame>(key, [] { return ScrollFrame {}; }, [&](ScrollFrame& frame) {
        if (!frame.focus)
            frame.focus = app.focus_handle();
        return frame;
    });
}

// Arrow keys, Page Up/Down, Home and End move a focused frame along its axis.
void scroll_by_keys(gui::Div& frame, const ScrollFrame& state, scrollbar::ScrollbarAxis axis)
{
    // The focus must already be set, as scroll_frame guarantees. The frame is changed in place,
    // and the callers go on using it after this function returns.
    frame.track_focus(*state.focus);
    bool horizontal = axis == scrollbar::ScrollbarAxis::Horizontal;
    std::move(frame).on_key_down([handle = state.handle, horizontal](const gui::KeyDownEvent& event, gui::DispatchContext& cx) {
        const auto& stroke = event.keystroke;
        // Keys pressed with a modifier are left to other handlers.
        if (stroke.modifiers.control || stroke.modifiers.alt || stroke.modifiers.platform || stroke.modifiers.shift)
            return;
        gui::ScrollHandle h = handle;
        float viewport = horizontal ? h.bounds().size.width.value : h.bounds().size.height.value;
        float limit = horizontal ? h.max_offset().x.value : h.max_offset().y.value;
        // Offsets run from 0 at the start down to -limit at the end, so moving towards the end
        // subtracts. This is why "left" and "up" add the step below.
        float offset = horizontal ? h.offset().x.value : h.offset().y.value;
        const std::string& key = stroke.key;
        // A page moves by the viewport less one step, so 40 pixels of the old view stay visible: a
        // 300 pixel viewport moves by 260. A viewport under 80 pixels still moves by a full step.
        float step = 40;
        float to = offset;
        if (key == (horizontal ? "left" : "up"))
            to = offset + step;
        else if (key == (horizontal ? "right" : "down"))
            to = offset - step;
        else if (!horizontal && key == "pageup")
            to = offset + std::max(step, viewport - step);
        else if (!horizontal && key == "pagedown")
            to = offset - std::max(step, viewport - step);
        else if (key == "home")
            to = 0;
        else if (key == "end")
            to = -limit;
        else
            return;
        to = std::clamp(to, -limit, 0.0f);
        // The key counts as handled even when the frame is already at its end, so an outer
        // scroller does not start to move in its place.
        cx.stop_propagation();
        if (to == offset)
            return;
        // The point is read back first, so that the offset on the other axis is kept.
        gui::Point<gui::Pixels> next = h.offset();
        (horizontal ? next.x : next.y) = px(to);
        h.set_offset(next);
        if (cx.window())
            cx.window()->refresh();
    });
}

// The frame's bar, laid over it.
AnyElement scroll_bar(const gui::ScrollHandle& handle, scrollbar::ScrollbarAxis axis)
{
    // The absolute layer with no inset spans the element that holds it. Both callers mark that
    // element relative(), without which the bar would be laid out against some outer box.
    return AnyElement(gui::div().absolute().inset(px(0)).child(AnyElement(
        scrollbar::Scrollbar(scrollbar::scrollbar_handle(handle)).id("scrollbar").axis(axis).use_own_bounds())));
}

// The spacing is in rems. With none, the element goes back as it came, without a wrapper.
AnyElement wrap_block_spacing(AnyElement element, float spacing_rem)
{
    if (spacing_rem == 0)
        return element;
    // A column, so that the block takes the wrapper's width and its text wraps there.
    return AnyElement(gui::div().flex_col().w_full().min_w(px(0)).padding_bottom(rems(spacing_rem)).child(std::move(element)));
}

float bottom_spacing(const BlockContext& block, const TextViewStyle& style)
{
    return block.compact || block.last ? 0.0f : style.block_spacing;
}

// Returns a bare div for content that is empty and not being edited. The leaf key is optional;
// paragraphs pass none, while headings and table cells pass one when their source position is
// known.
AnyElement render_inline(const InlineContent& content, gui::ElementId id, const NodeRenderContext& context,
    std::optional<LeafKey> leaf = std::nullopt)
{
    // Content an editor took over is its leaf, drawn even when empty.
    std::optional<uint64_t> editor = editor_leaf(content);
    if (inline_shape(content) == InlineShape::Empty && !editor)
        return empty();
    // The editor's leaf number replaces the caller's id, so the element's identity follows the
    // editor and not the source offset.
    if (editor)
        id = gui::ElementId("editor-leaf", static_cast<int64_t>(*editor));
    InlineFlowElement element(std::move(id), content, context);
    if (leaf)
        return AnyElement(std::move(element).leaf(leaf));
    return AnyElement(std::move(element));
}

// A block that shows nothing: text of white space only, a link definition, or a container of
// such blocks.
bool shows_nothing(const RichNode& node)
{
    // An object or a custom item counts as something shown even without text. Content with no
    // items at all is blank.
    auto blank = [](const InlineContent& content) {
        for (const auto& item : content.items)
            if (item.object || item.custom || item.text.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
                return false;
        return true;
    };
    // An empty container passes too, since all_of is true for an empty range.
    auto all = [](const RichNodes& nodes) { return std::all_of(nodes.begin(), nodes.end(), shows_nothing); };
    return std::visit(
        [&](const auto& n) -> bool {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ParagraphNode> || std::is_same_v<T, HeadingNode>)
                return blank(n.content);
            else if constexpr (std::is_same_v<T, FragmentNode> || std::is_same_v<T, BlockQuoteNode> || std::is_same_v<T, AlertNode>
                               || std::is_same_v<T, ListItemNode>)
                return all(n.children);
            else if constexpr (std::is_same_v<T, ListNode>)
                return all(n.items);
            else
                return std::is_same_v<T, DefinitionNode> || std::is_same_v<T, UnsupportedNode>;
        },
        node.value());
}

// The last block is the last one that shows something: what follows it adds no spacing.
bool last_shown(const RichNodes& blocks, size_t i)
{
    // More than one block can be last: for a paragraph followed by a link definition this is true
    // at both indices. The paragraph then drops its bottom spacing, which would otherwise leave a
    // gap above nothing.
    return std::all_of(blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1, blocks.end(), shows_nothing);
}

// Fills the given container with the children and returns it. A child inherits depth, compact and
// the rest of the parent's context, while index, previous and last are worked out among these
// children. The last child therefore adds no spacing even when more blocks follow the parent; that
// gap belongs to the parent's own wrapper.
AnyElement render_children(const RichNodes& children, const BlockContext& parent, const NodeRenderContext& context,
    gui::Window& window, gui::App& app, gui::Div container)
{
    for (size_t i = 0; i < children.size(); ++i) {
        BlockContext child = parent;
        child.index = i;
        child.previous = previous_block_position(children, i);
        child.last = last_shown(children, i);
        container.child(render_block(children[i], child, context, window, app));
    }
    return AnyElement(std::move(container));
}

// The two marks differ in stroke colour alone. They are drawn with original_colors(), so the
// colour has to be part of the image.
const char* check_svg_white = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><polyline points="3.25,8.25 6.25,11.25 12.75,4.25" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)";
const char* check_svg_black = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><polyline points="3.25,8.25 6.25,11.25 12.75,4.25" fill="none" stroke="#000000" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>)";

// Both images are parsed once, on the first call, and shared afterwards. If parsing failed the
// result is null, and the caller draws the box without a mark.
std::shared_ptr<const gui::SvgImage> check_mark(bool black)
{
    static auto white_image = gui::SvgImage::parse(std::string_view(check_svg_white));
    static auto black_image = gui::SvgImage::parse(std::string_view(check_svg_black));
    const auto& r = black ? black_image : white_image;
    return r ? *r : nullptr;
}

// Builds one row: a marker or a checkbox on the left, the content on the right. The index counts
// the real items of the list and feeds the number shown, while depth picks the bullet.
AnyElement render_list_item(AnyElement content, uint64_t index, const ListNode& list, uint64_t depth,
    const ListItemNode& item, const NodeRenderContext& context, float line_height, float marker_width)
{
    const TextViewStyle& style = *context.style;
    const auto& marker_style = style.refinements[refinement_list_row];
    gui::Div row = gui::div().flex_row().w_full().min_w(px(0)).relative().items_start();
    if (item.checked == Checked::None) {
        std::string marker = list.ordered ? numbered_marker(list.start, index, Numbering::Decimal) : bullet_marker(depth);
        // The width is a minimum and the cell does not shrink, so a long number widens its cell
        // instead of wrapping. Right alignment lets shorter numbers end at the same edge. With a
        // base of 16 the width is 22.4 pixels, of which 6.72 are the gap before the text.
        gui::Div cell = gui::div().flex_none().min_w(px(marker_width)).padding_right(px(0.3f * marker_width)).text_right()
                            .text_color(style.muted_text_color);
        cell.style().refine(marker_style);
        cell.child(AnyElement(gui::text(std::move(marker))));
        row.child(AnyElement(std::move(cell)));
    } else {
        bool checked = item.checked == Checked::Checked;
        gui::Hsla border = marker_style.text.color.value_or(style.muted_text_color);
        gui::Div box = gui::div().flex().items_center().justify_center().size(rems(0.9375f)).rounded(px(4)).border(px(1.5f))
                           .border_color(checked ? style.accent_color : border);
        if (checked) {
            box.bg(gui::Fill(style.accent_color));
            // The mark is black in dark mode and white otherwise, to stand out from the accent
            // colour behind it.
            if (auto mark = check_mark(style.mode == theme::ThemeMode::Dark))
                box.child(AnyElement(gui::svg().image(mark).original_colors().size(rems(0.75f))));
        }
        // The cell is as tall as a text line and centres the box in it. Since the row aligns its
        // children to the top, the box sits level with the first line of a wrapped item.
        gui::Div cell = gui::div().flex_none().flex().items_center().justify_center().h(px(line_height)).margin_right(rems(0.5f));
        if (context.task_toggle) {
            // The handler runs after this function has returned, so what it needs is captured by
            // value and not through references to the context or the item.
            auto toggle = context.task_toggle;
            auto selection = context.selection;
            std::optional<Span> span = item.span;
            // The callback receives the state as drawn, which is the one before the click.
            Checked state = item.checked;
            box.id(gui::ElementId("task-toggle", span ? static_cast<int64_t>(span->start) : static_cast<int64_t>(index)));
            cell.child(AnyElement(std::move(box).on_click(
                [toggle, selection, span, state](const gui::MouseUpEvent&, gui::Window& window, gui::App& app) {
                    if (selection)
                        selection->clear();
                    (*toggle)(span, state, window, app);
                    // The refresh comes after the callback, so that the next frame shows what the
                    // callback changed.
                    window.refresh();
                })));
        } else {
            cell.child(AnyElement(std::move(box)));
        }
        row.child(AnyElement(std::move(cell)));
    }
    // A flex item does not shrink below its content by default. The zero minimum lifts that limit,
    // so long text wraps inside the row instead of pushing it wider.
    gui::Div body = gui::div().flex_grow(1).flex_shrink(1).min_w(px(0)).overflow_hidden();
    if (item.checked == Checked::Checked)
        body.text_color(style.muted_text_color);
    body.child(std::move(content));
    row.child(AnyElement(std::move(body)));
    return AnyElement(std::move(row));
}

// Stacks the items in a column. The first block of an item usually shares the row with the marker;
// the blocks after it go below, indented by the marker's width. Nested lists come back here
// through render_block with a greater depth, and because they sit inside the indented box their
// indents add up.
AnyElement render_list(const ListNode& list, const BlockContext& block, const NodeRenderContext& context,
    gui::Window& window, gui::App& app)
{
    const TextViewStyle& style = *context.style;
    float base = context.base_size(window);
    float marker_width = 1.4f * base;
    float line_height = window.line_height().value;
    gui::Div box = gui::div().flex_col().w_full().min_w(px(0)).padding_bottom(rems(bottom_spacing(block, style)));
    // Counts real items, while i counts every entry. An entry that is not a list item gets an
    // empty div and takes no number.
    uint64_t item_index = 0;
    for (size_t i = 0; i < list.items.size(); ++i) {
        const auto* item = list.items[i].as<ListItemNode>();
        if (!item) {
            box.child(empty());
            continue;
        }
        gui::Div item_box = gui::div().flex_col().w_full().min_w(px(0));
        // The gap stands above every item but the first, so the list itself has none at its top: 4
        // pixels with a base of 16.
        if (item_index > 0)
            item_box.padding_top(px(0.25f * base));
        // This is a fresh context and not a copy of the list's own, so a field that is not set
        // here has its default value for the item's blocks.
        BlockContext inner;
        inner.start = list.start;
        inner.ordered = list.ordered;
        inner.index = i;
        // A depth above zero also turns off the extra space that headings and dividers put above
        // themselves.
        inner.depth = block.depth + 1;
        inner.previous = block.previous;
        inner.compact = block.compact;
        inner.in_task_item = item->checked != Checked::None;
        // Set for every block of the item, not just its final one, so paragraphs inside an item
        // add no bottom spacing.
        inner.last = true;
        size_t first = 0;
        AnyElement row_content = empty();
        auto skipped = [](const RichNode& n) {
            return n.as<ListItemNode>() || n.as<BreakNode>() || n.as<DefinitionNode>() || n.as<UnsupportedNode>();
        };
        // An item that opens with a nested list keeps an empty row beside its own marker, and the
        // nested list starts below it. Otherwise two markers would share one line.
        if (!item->children.empty() && !item->children[0].as<ListNode>() && !skipped(item->children[0])) {
            row_content = render_block(item->children[0], inner, context, window, app);
            // The first child is already drawn beside the marker, so the loop below must begin
            // after it.
            first = 1;
        }
        item_box.child(render_list_item(std::move(row_content), item_index, list, block.depth, *item, context,
            line_height, marker_width));
        for (size_t k = first; k < item->children.size(); ++k) {
            if (skipped(item->children[k]))
                continue;
            item_box.child(AnyElement(gui::div().w_full().min_w(px(0)).overflow_hidden().padding_left(px(marker_width))
                                          .child(render_block(item->children[k], inner, context, window, app))));
        }
        box.child(AnyElement(std::move(item_box)));
        ++item_index;
    }
    return AnyElement(std::move(box));
}

// Draws the code in a padded, monospaced box. When the style asks for vertical scrolling, the box
// goes into an outer frame that also holds the bar and the corner item; otherwise the corner item
// is a child of the box itself.
AnyElement render_code_block(const CodeBlockNode& node, const BlockContext& block, const NodeRenderContext& context,
    gui::Window& window, gui::App& app)
{
    const TextViewStyle& style = *context.style;
    int64_t key = key_number(node.span, block);
    // The language label and the actions take the same corner, so the label gives way when there
    // are actions. It is a line of 16 pixels placed 7 from the top and ends at 23, which the
    // larger top padding of 28 clears.
    bool label = node.language && !node.language->empty() && !context.code_actions;
    gui::Div box = gui::div().w_full().min_w(px(0)).padding_x(rems(1)).padding_top(px(label ? 28 : 14)).padding_bottom(px(14))
                       .bg(gui::Fill(style.code_background)).border(px(1)).border_color(style.border_color)
                       .font_family(style.monospace_family).text_size(px(style.monospace_size)).line_height(gui::relative(1.6f))
                       .relative();
    // The refinement comes after the defaults above, so a value set in the style wins over them.
    box.style().refine(style.refinements[refinement_code_block]);
    std::vector<InlineStyleRun> runs;
    for (const auto& h : code_highlights(node, context)) {
        InlineStyleRun r;
        r.start = h.start, r.end = h.end, r.highlight = h.style;
        runs.push_back(std::move(r));
    }
    // code_highlights chooses its text by the same rule. The two must agree, because the runs hold
    // offsets into this string.
    const std::string& code = node.code_state ? *node.code_state : node.code;
    std::optional<LeafKey> leaf;
    // Zero marks the leaf of a whole block. The cells of a table count from one, so the two do not
    // collide.
    if (node.span)
        leaf = LeafKey { node.span->start, 0 };
    // The code keeps its height in a frame that scrolls instead of growing.
    box.flex_col().child(AnyElement(gui::div().flex_none().w_full().child(AnyElement(
        InlineFlowElement(gui::ElementId("code", key), &node, code, std::move(runs), context).leaf(leaf)))));
    const auto& refinement = style.refinements[refinement_code_block];
    if (refinement.overflow.y == gui::Overflow::Scroll) {
        // Long code scrolls inside its frame; the label and the actions stay in place.
        ScrollFrame state = scroll_frame(window.global_id() + "/codeblock-scroll:" + std::to_string(key), window, app);
        gui::Div frame = gui::div().id(gui::ElementId("codeblock", key)).relative();
        // A width set by the style is already on the box through the refinement. The frame takes
        // the full width when the style names none.
        if (!refinement.size.width)
            frame.w_full();
        if (!refinement.min_size.width)
            frame.min_w(px(0));
        // The box is the part that scrolls, so it carries the handle. The frame around it stays
        // still.
        box.id("scroll").track_scroll(state.handle);
        scroll_by_keys(box, state, scrollbar::ScrollbarAxis::Vertical);
        frame.child(AnyElement(ClipScope(AnyElement(std::move(box)))));
        frame.child(scroll_bar(state.handle, scrollbar::ScrollbarAxis::Vertical));
        if (context.code_actions)
            frame.child(AnyElement(gui::div().id("actions").absolute().top(rems(0.5f)).right(rems(0.5f))
                                       .bg(gui::Fill(style.code_background)).rounded(px(style.corner_radius))
                                       .child((*context.code_actions)(node, window, app))));
        else if (label)
            frame.child(AnyElement(gui::div().absolute().top(px(7)).right(rems(0.75f)).font_family(style.ui_family)
                                       .text_size(px(style.small_text_size)).line_height(px(16)).text_color(style.muted_text_color)
                                       .child(AnyElement(gui::text(*node.language)))));
        // A code block keeps its spacing in compact context too, unlike paragraphs, lists and
        // tables. The path without scrolling follows the same rule.
        return wrap_block_spacing(AnyElement(std::move(frame)), block.last ? 0.0f : style.block_spacing);
    }
    if (context.code_actions) {
        box.id(gui::ElementId("codeblock", key));
        box.child(AnyElement(gui::div().id("actions").absolute().top(rems(0.5f)).right(rems(0.5f))
                                 .bg(gui::Fill(style.code_background)).rounded(px(style.corner_radius))
                                 .child((*context.code_actions)(node, window, app))));
    } else if (label) {
        box.child(AnyElement(gui::div().absolute().top(px(7)).right(rems(0.75f)).font_family(style.ui_family)
                                 .text_size(px(style.small_text_size)).line_height(px(16)).text_color(style.muted_text_color)
                                 .child(AnyElement(gui::text(*node.language)))));
    }
    float spacing = block.last ? 0.0f : style.block_spacing;
    return wrap_block_spacing(AnyElement(std::move(box)), spacing);
}

// The cell's width on one line: its text with its own fonts, sizes and chips (Markdown marks
// resolved as the paragraph shows them), and pictures of a given width.
float measure_cell(const TableCell& cell, const gui::TextStyle& text_style, const TextViewStyle& style, gui::Window& window)
{
    std::string text;
    std::vector<InlineStyleRun> runs;
    float widest = 0;
    for (const auto& item : cell.content.items) {
        if (item.object) {
            // Just a width in pixels is known before layout. Pictures with another unit or without
            // a width do not count here.
            if (item.object->width && item.object->width->unit == Length::Unit::Pixels)
                widest = std::max(widest, item.object->width->value);
            continue;
        }
        if (item.custom)
            continue;
        size_t at = text.size();
        text += item.text;
        for (const auto& run : item.runs) {
            // Keeps the run within its item's text: a start past the end moves to the end, and an
            // end before the start gives an empty run. The clamp needs a to be no greater than the
            // size, which the min before it ensures.
            size_t a = std::min(run.start, item.text.size()), b = std::clamp(run.end, a, item.text.size());
            runs.push_back(resolve_span_style(run.style, style, at + a, at + b));
        }
    }
    return std::max(widest, unwrapped_text_width(text, runs, text_style, window.rem_size().value, window.text_system()));
}

// Tables draw their text a little smaller than the paragraphs around them.
constexpr float table_text_scale = 0.9333333f;

// Column widths together with the inputs they were measured with. render_table reuses them when
// the column count, the rem size and both text styles still match.
struct TableMeasure {
    size_t columns { 0 };
    float rem { 0 };
    gui::TextStyle header, body;
    std::vector<float> widths;
};

// Measures the columns, turns the measurements into natural and minimum widths, then builds flex
// rows in which the same column gets the same sizes and so lines up. Row 0 is the header. When the
// style scrolls sideways, the table goes into a scroller with a bar and, if its corners are
// rounded, a mask over them.
AnyElement render_table(const TableNode& node, const BlockContext& block, const NodeRenderContext& context,
    gui::Window& window, gui::App& app)
{
    const TextViewStyle& style = *context.style;
    // The longest row sets the column count. Shorter rows are filled up with empty cells.
    size_t columns = 0;
    for (const auto& row : node.rows)
        columns = std::max(columns, row.size());
    const auto& table_style = style.refinements[refinement_table];
    bool scrolling = table_style.overflow.x == gui::Overflow::Scroll;
    float rem = window.rem_size().value;
    // Measured as the cells draw: at the table's text size, the header row's weight and
    // refinement, then the cells' own refinement.
    const auto& cell_style = style.refinements[refinement_table_cell];
    gui::TextStyle body = window.text_style();
    body.font_size = px(table_text_scale * context.base_size(window));
    // The header copies the body style before the cell refinement is applied to the body. In both
    // styles the cell refinement thus comes last and wins.
    gui::TextStyle header = body;
    header.font_weight = gui::FontWeight { 600 };
    header.refine(style.refinements[refinement_table_header].text);
    header.refine(cell_style.text);
    body.refine(cell_style.text);

    // Cells are measured without wrapping once per table and style.
    std::vector<float> measured;
    bool cached = false;
    // Without a span there is no stable key, so such a table is measured anew on each render.
    if (node.span) {
        // The measurement lives in the view's element state by table key.
        cached = window.with_element_state<TableMeasure>(
            window.global_id() + "/table-measure:" + std::to_string(node.span->start), [] { return TableMeasure {}; },
            [&](TableMeasure& m) {
                if (m.columns == columns && m.rem == rem && m.header == header && m.body == body) {
                    measured = m.widths;
                    return true;
                }
                return false;
            });
    }
    if (!cached) {
        // No column is measured below 48 pixels, not even an empty one.
        measured.assign(columns, 48.0f);
        for (size_t r = 0; r < node.rows.size(); ++r)
            for (size_t c = 0; c < node.rows[r].size(); ++c) {
                // 24 pixels stand for the default padding of both sides, which table_columns
                // exchanges for the real padding. Every column but the last has one more pixel for
                // its divider: a text of 60.5 gives 85.5.
                float w = measure_cell(node.rows[r][c], r == 0 ? header : body, style, window) + 24 + (c + 1 < columns ? 1 : 0);
                // A NaN width is passed over, and the column keeps the widest value found so far.
                if (!std::isnan(w))
                    measured[c] = std::max(measured[c], w);
            }
        if (node.span)
            window.with_element_state<TableMeasure>(
                window.global_id() + "/table-measure:" + std::to_string(node.span->start), [] { return TableMeasure {}; },
                [&](TableMeasure& m) { m = TableMeasure { columns, rem, header, body, measured }; });
    }
    auto cols = table_columns(measured, rem, window.scale_factor(), scrolling, table_cell_fit(cell_style, rem));
    float total = 0;
    for (const auto& c : cols)
        total += c.natural_width;
    // The floor of 1 keeps the division by total below well defined.
    total = std::max(total, 1.0f);

    int64_t key = key_number(node.span, block);
    gui::Div table = gui::div().id(gui::ElementId("table", key)).flex_col().border(px(1))
                         .border_color(style.border_color).rounded(px(style.corner_radius));
    if (scrolling) {
        // As wide as its columns may shrink to; the container scrolls it sideways.
        float width = 2;
        for (const auto& c : cols)
            width += c.min_width + c.border_width;
        // The table fills the container at least and does not shrink to fit it. What reaches
        // beyond the container is what there is to scroll.
        table.min_w(gui::relative(1)).w(px(width)).flex_none();
    } else {
        table.w_full().overflow_hidden();
        // Without scrolling the table carries its own refinement. With scrolling the refinement
        // goes to the scroller instead, so the frame stays in place while the rows move.
        table.style().refine(table_style);
    }
    // Every cell is a selection scope of its own: a drag that starts in a cell stays there.
    NodeRenderContext cell_context = context;
    cell_context.own_scope = true;
    uint64_t cell_number = 0; // counted over the cells that exist, as the fade's leaves are
    for (size_t r = 0; r < node.rows.size(); ++r) {
        gui::Div row = gui::div().id(gui::ElementId("row", static_cast<int64_t>(r))).flex_row().w_full();
        if (r + 1 < node.rows.size())
            row.border_bottom(px(1)).border_color(style.border_color);
        if (r == 0) {
            row.bg(gui::Fill(style.surface)).text_color(style.muted_text_color).font_weight(gui::FontWeight { 600 });
            // The style's header refinement is applied after the defaults, so it can replace the
            // background, colour and weight.
            row.style().refine(style.refinements[refinement_table_header]);
        } else if (style.table_row_hover) {
            gui::StyleRefinement hover;
            hover.background = gui::Fill(*style.table_row_hover);
            row.hover(std::move(hover));
        }
        // The loop runs over the table's columns and not over the row's cells, so the dividers of
        // a short row still line up with the other rows.
        for (size_t c = 0; c < columns; ++c) {
            ColumnAlign align = c < node.alignments.size() ? node.alignments[c] : ColumnAlign::None;
            // The share of the spare width that this column takes. The shares of a row add up to
            // 1, apart from rounding, so its spacers use up the spare width between them.
            float f = cols[c].natural_width / total;
            auto spacer = [&](float grow, bool divider) {
                gui::Div s = gui::div().flex_basis(px(0)).flex_shrink(0).flex_grow(grow).border_color(style.border_color);
                if (divider)
                    s.border_right(px(1));
                return AnyElement(std::move(s));
            };
            if (align == ColumnAlign::Center)
                row.child(spacer(f * 0.5f, false));
            else if (align == ColumnAlign::Right)
                row.child(spacer(f, false));
            // The huge grow factor lets cells take the free space before the spacers do, up to
            // their natural width. What is left goes to the spacers by share. With natural widths
            // of 100 and 300 in a row of 600, the spare 200 splits into 50 and 150, leaving the
            // dividers aside. In a narrow row the cells stop at their minimum width.
            gui::Div cell = gui::div().flex_basis(px(0)).flex_grow(1000000).min_w(px(cols[c].min_width))
                                .max_w(px(cols[c].natural_width)).overflow_hidden().padding_x(rems(0.75f)).padding_y(px(7));
            cell.style().refine(cell_style);
            if (align == ColumnAlign::Center)
                cell.flex_col().items_center();
            else if (align == ColumnAlign::Right)
                cell.flex_col().items_end();
            if (c < node.rows[r].size()) {
                // Raised before use, so the first cell is number 1. A cell that a short row lacks
                // takes no number.
                ++cell_number;
                std::optional<LeafKey> leaf;
                if (node.span)
                    leaf = LeafKey { node.span->start, cell_number };
                // The element id counts missing cells too, which keeps it unique within the table.
                // With 3 columns, the first cell of row 1 has id 4 even if row 0 has two cells.
                cell.child(render_inline(node.rows[r][c].content,
                    gui::ElementId("cell", static_cast<int64_t>(r * columns + c + 1)), cell_context, leaf));
            }
            row.child(AnyElement(std::move(cell)));
            bool is_last = c + 1 == columns;
            // The space after the cell complements the spacer before it: half the share when
            // centred, none when right-aligned, otherwise the whole share.
            float trailing = align == ColumnAlign::Center ? f * 0.5f : align == ColumnAlign::Right ? 0.0f : f;
            // Between columns the spacer is needed even with no share to grow by, because it draws
            // the divider. After the last column a spacer without width is left out.
            if (!is_last || trailing > 0)
                row.child(spacer(trailing, !is_last));
        }
        table.child(AnyElement(std::move(row)));
    }
    float spacing = block.last || block.compact ? 0.0f : style.block_spacing;
    // Sets the text size that the measurement assumed. The two have to change together, or the
    // columns no longer fit their text.
    gui::Div outer = gui::div().flex_col().w_full().padding_bottom(rems(spacing)).text_size(px(table_text_scale * context.base_size(window)));
    if (scrolling) {
        ScrollFrame state = scroll_frame(window.global_id() + "/table-scroll:" + std::to_string(key), window, app);
        gui::Div scroller = gui::div().id(gui::ElementId("table-scroll", key)).w_full();
        // The overflow settings follow the refinement, so the vertical axis stays hidden whatever
        // the style says.
        scroller.style().refine(table_style);
        scroller.overflow_x_scroll().overflow_y_hidden().track_scroll(state.handle);
        scroll_by_keys(scroller, state, scrollbar::ScrollbarAxis::Horizontal);
        scroller.child(AnyElement(std::move(table)));
        gui::Div wrapper = gui::div().w_full().relative().child(AnyElement(ClipScope(AnyElement(std::move(scroller)))));
        wrapper.child(scroll_bar(state.handle, scrollbar::ScrollbarAxis::Horizontal));
        // The scrolled rows pass under rounded corners: the corners' outsides are painted over
        // in the background colour.
        const auto& radii = table_style.corner_radii;
        // In this block rem is a Pixels value that hides the float of the same name above.
        gui::Pixels rem = window.rem_size();
        auto radius = [rem](const std::optional<gui::Length>& l) {
            return l ? l->resolve(rem, std::nullopt).value_or(0.0f) : 0.0f;
        };
        // The order is top-left, top-right, bottom-right, bottom-left, as paint_corner_mask
        // expects. A radius that is unset or cannot be resolved without a parent size counts as 0.
        std::array<float, 4> r { radius(radii.top_left), radius(radii.top_right), radius(radii.bottom_right),
            radius(radii.bottom_left) };
        if (std::any_of(r.begin(), r.end(), [](float v) { return v > 0; })) {
            gui::Hsla fill = style.background;
            // The canvas paints after this function has returned, so the radii and the colour are
            // captured by value.
            auto mask = gui::canvas([r, fill](gui::Bounds<gui::Pixels> b, gui::Window& w, gui::App&) {
                paint_corner_mask(b, r, fill, w);
            });
            mask.absolute().inset(px(0));
            wrapper.child(AnyElement(std::move(mask)));
        }
        outer.child(AnyElement(std::move(wrapper)));
    } else {
        outer.child(AnyElement(std::move(table)));
    }
    if (context.table_actions) {
        // The payload is made once per table node.
        struct PayloadCache {
            const void* node { nullptr };
            std::shared_ptr<const TableCopyPayload> payload;
        };
        std::shared_ptr<const TableCopyPayload> payload;
        // The shared pointer is copied out of the state, so the actions are built after the state
        // callback has ended.
        window.with_element_state<PayloadCache>(
            window.global_id() + "/table-payload:" + std::to_string(key), [] { return PayloadCache {}; },
            [&](PayloadCache& cache) {
                if (cache.node != &node || !cache.payload) {
                    cache.node = &node;
                    cache.payload = std::make_shared<const TableCopyPayload>(table_copy_payload(node));
                }
                payload = cache.payload;
            });
        outer.child(AnyElement(gui::div().id(gui::ElementId("table-actions", key)).margin_top(rems(0.25f))
                                   .child((*context.table_actions)(*payload, window, app))));
    }
    return AnyElement(std::move(outer));
}

} // namespace

// The values are factors and not pixels; heading_font_size multiplies the scale by the base size.
// Level 6 shares the default row with any level outside 1 to 5.
HeadingMetrics heading_metrics(uint8_t level)
{
    switch (level) {
    case 1:
        return { 1.8f, 1.25f, 1.1f };
    case 2:
        return { 1.3333334f, 1.35f, 1.6f };
    case 3:
        return { 1.1333333f, 1.35f, 1.4f };
    case 4:
        return { 1.0f, 1.35f, 1.4f };
    case 5:
        return { 0.9333333f, 1.35f, 1.4f };
    default:
        return { 0.8666667f, 1.35f, 1.4f };
    }
}

// A font size from the style's own heading refinement comes first. If there is none, or it does
// not resolve from the rem size alone, the base size times the level's scale applies. Dividers
// call this too, to learn how much space the heading above them left.
float heading_font_size(uint8_t level, const NodeRenderContext& context, const gui::Window& window)
{
    if (context.style->heading_style) {
        auto r = (*context.style->heading_style)(level);
        if (r.text.font_size)
            if (auto v = r.text.font_size->resolve(window.rem_size(), std::nullopt))
                return *v;
    }
    return context.base_size(window) * heading_metrics(level).scale;
}

// Walks back from the block before n to the nearest one that matters for spacing. Breaks,
// definitions and unsupported nodes are stepped over: for a heading, a definition and a paragraph,
// the paragraph at index 2 sees the heading. With nothing before, the default position is
// returned, which callers take as being first.
BlockPosition previous_block_position(const RichNodes& blocks, size_t n)
{
    // Testing before decrementing lets the unsigned index end at 0 without wrapping. The min keeps
    // an n past the end in range.
    for (size_t i = std::min(n, blocks.size()); i-- > 0;) {
        const RichNode& b = blocks[i];
        if (b.as<BreakNode>() || b.as<DefinitionNode>() || b.as<UnsupportedNode>())
            continue;
        if (const auto* h = b.as<HeadingNode>())
            return { false, BlockPosition::Kind::Heading, h->level };
        if (b.as<DividerNode>())
            return { false, BlockPosition::Kind::Rule, 0 };
        return { false, BlockPosition::Kind::Other, 0 };
    }
    return {};
}

// Decides whether an alert is drawn at all. It is stricter than shows_nothing: a heading, list or
// quote counts as content here even when it is empty. An empty list of blocks is blank.
bool blocks_are_blank(const RichNodes& blocks)
{
    for (const auto& b : blocks) {
        if (b.as<BreakNode>() || b.as<DefinitionNode>() || b.as<UnsupportedNode>())
            continue;
        if (const auto* f = b.as<FragmentNode>()) {
            if (blocks_are_blank(f->children))
                continue;
            return false;
        }
        if (const auto* p = b.as<ParagraphNode>()) {
            for (const auto& item : p->content.items)
                if (item.object || item.custom || !trim(item.text).empty())
                    return false;
            continue;
        }
        return false;
    }
    return true;
}

// Sorts content by what it takes to lay it out. One object alone is an image and plain text is
// text; a custom item, several objects, an object beside text, or any code run make it flow. White
// space counts as text here.
InlineShape inline_shape(const InlineContent& content)
{
    size_t objects = 0;
    bool text = false, code = false, custom = false;
    for (const auto& item : content.items) {
        objects += item.object ? 1 : 0;
        custom = custom || item.custom.has_value();
        text = text || !item.text.empty();
        for (const auto& r : item.runs)
            code = code || r.style.code;
    }
    if (custom || objects > 1 || (objects == 1 && text) || code)
        return InlineShape::Flow;
    if (objects == 1)
        return InlineShape::Image;
    return text ? InlineShape::Text : InlineShape::Empty;
}

bool flow_covers(gui::Bounds<gui::Pixels> b, gui::Point<gui::Pixels> p1, gui::Point<gui::Pixels> p2)
{
    return text_selection::flow_covers(b, p1, p2);
}

// Returns 1 when the block is to be highlighted, 0 when the selection reaches its height but does
// not take it in, and 2 when the block has no area or lies outside the selection's vertical range.
uint8_t block_selection_answer(gui::Bounds<gui::Pixels> b, gui::Point<gui::Pixels> p1, gui::Point<gui::Pixels> p2)
{
    if (b.size.width.value <= 0 || b.size.height.value <= 0)
        return 2;
    float bottom = b.bottom().value;
    // The bottom edge is exclusive and the top edge is not. For a block from 100 to 140, a
    // selection from 140 to 200 misses it, while one from 50 to 100 goes on to the tests below.
    if (bottom <= std::min(p1.y.value, p2.y.value) || b.top().value > std::max(p1.y.value, p2.y.value))
        return 2;
    // Equal points are a click and select nothing. This must come before the tests for the ends,
    // which look at where the points lie.
    if (p1 == p2)
        return 0;
    bool in1 = b.contains(p1), in2 = b.contains(p2);
    // One end inside means that the drag entered or left the block, which selects it whole. A drag
    // within the block does not.
    if (in1 != in2)
        return 1;
    if (in1 && in2)
        return 0;
    return flow_covers(b, p1, p2) ? 1 : 0;
}

// Wraps an element that has no selectable text of its own and highlights it as a whole. It keeps
// its own context, since painting happens after render_block has returned. The three phases below
// must run in order.
SelectableBlock::SelectableBlock(gui::AnyElement child, NodeRenderContext context)
    : m_child(std::move(child))
    , m_context(std::move(context))
{
}

gui::LayoutId SelectableBlock::request_layout(gui::Window& window, gui::App& app)
{
    return m_child.request_layout(window, app);
}

void SelectableBlock::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_child.prepaint(window, app);
    // Kept as proof that this phase ran; paint stops the program without it.
    m_bounds = bounds;
}

void SelectableBlock::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    if (!m_bounds)
        base::fatal("must call prepaint before paint");
    uint8_t answer = 2;
    if (m_context.selection && m_context.selection->frame_points) {
        auto [p1, p2] = *m_context.selection->frame_points;
        answer = block_selection_answer(bounds, p1, p2);
    }
    // The child is painted first, so the highlight lies over it.
    m_child.paint(window, app);
    if (answer == 1)
        window.paint_quad({ .bounds = bounds, .background = gui::Fill(m_context.style->selection) });
}

// Collects a table for copying, once as plain cells and once as Markdown. Row 0 becomes the header
// and the others become rows. Rows are not filled up, so a short row yields fewer cells than the
// header.
TableCopyPayload table_copy_payload(const TableNode& node)
{
    TableCopyPayload out;
    out.key = node.span;
    auto cell_markdown = [](const TableCell& cell) {
        InlineMarkdownWriter writer;
        for (const auto& item : cell.content.items) {
            if (item.object)
                writer.push_plain(image_markdown(*item.object));
            else if (!item.text.empty())
                writer.push_text_range(item.text, item.runs, 0, item.text.size());
        }
        // A table row in Markdown is one line with its cells divided by pipes. A line break in a
        // cell would end the row and a bare pipe would start a new cell, so breaks become spaces
        // and pipes get a backslash.
        std::string md = replace_char(trim(writer.finish()), '\n', " ");
        return replace_char(md, '|', "\\|");
    };
    std::vector<std::string> lines;
    for (size_t r = 0; r < node.rows.size(); ++r) {
        std::vector<std::string> plain;
        std::string line = "| ";
        for (size_t c = 0; c < node.rows[r].size(); ++c) {
            plain.push_back(trim(node.rows[r][c].content.plain_text()));
            line += (c ? " | " : "") + cell_markdown(node.rows[r][c]);
        }
        lines.push_back(line + " |");
        if (r == 0) {
            out.header = plain;
            std::string sep = "| ";
            for (size_t c = 0; c < node.rows[0].size(); ++c) {
                ColumnAlign a = c < node.alignments.size() ? node.alignments[c] : ColumnAlign::None;
                // Columns without a stated alignment are written like left-aligned ones. Two
                // columns, the second right-aligned, give "| :-- | --: |".
                sep += std::string(c ? " | " : "") + (a == ColumnAlign::Center ? ":-:" : a == ColumnAlign::Right ? "--:" : ":--");
            }
            lines.push_back(sep + " |");
        } else {
            out.rows.push_back(std::move(plain));
        }
    }
    // Line breaks go between the lines, so the text does not end with one.
    for (size_t i = 0; i < lines.size(); ++i)
        out.markdown += (i ? "\n" : "") + lines[i];
    return out;
}

// Fills the area between each square corner and its quarter circle. The radii come in the order of
// the corners below, and a radius of zero leaves its corner alone.
void paint_corner_mask(gui::Bounds<gui::Pixels> b, const std::array<float, 4>& radii, gui::Hsla color, gui::Window& window)
{
    using P = gui::Point<gui::Pixels>;
    constexpr float quarter = static_cast<float>(M_PI) / 2;
    // Top-left, top-right, bottom-right, bottom-left: the corner point, the unit steps along
    // its two edges and the angle the quarter circle starts at.
    const std::array<std::tuple<P, float, float, float>, 4> corners { {
        { b.origin, 1, 1, 2 * quarter },
        { P { b.right(), b.top() }, -1, 1, 3 * quarter },
        { P { b.right(), b.bottom() }, -1, -1, 0 },
        { P { b.left(), b.bottom() }, 1, -1, quarter },
    } };
    for (size_t i = 0; i < 4; ++i) {
        // Half of each side is the limit, so neighbouring corners cannot overlap: a radius of 50
        // in a box 60 high becomes 30.
        float r = std::min({ radii[i], b.size.width.value / 2, b.size.height.value / 2 });
        if (r <= 0)
            continue;
        auto [corner, dx, dy, start] = corners[i];
        // The centre lies one radius inwards along both edges. For the top-left corner at (0, 0)
        // with radius 8 it is (8, 8): the path goes from the corner to (0, 8), along the arc to
        // (8, 0) and back.
        P centre { corner.x + px(dx * r), corner.y + px(dy * r) };
        gui::PathBuilder path;
        path.move_to(corner)
            .line_to(P { centre.x + px(r * std::cos(start)), centre.y + px(r * std::sin(start)) })
            .arc(centre, px(r), start, start + quarter)
            .close();
        window.scene().insert(path.fill(color));
    }
}

// Reads the side padding and the wrapping rule from a cell's refinement, for table_columns.
TableCellFit table_cell_fit(const gui::StyleRefinement& cell, float rem_size)
{
    auto side = [&](const std::optional<gui::Length>& length) {
        if (length && length->kind == gui::Length::Kind::Pixels)
            return length->value;
        if (length && length->kind == gui::Length::Kind::Rems)
            return length->value * rem_size;
        // An unset padding, or one in a unit other than pixels and rems, counts as 12 pixels. Two
        // such sides make up the 24 that the measurement includes.
        return 12.0f;
    };
    return { side(cell.padding.left), side(cell.padding.right), cell.text.white_space == gui::WhiteSpace::Nowrap };
}

// Derives the widths that the rows are built with. The divider's pixel is taken off both widths
// because it is drawn by a spacer and not by the cell.
std::vector<TableColumn> table_columns(const std::vector<float>& measured, float rem_size, float scale, bool scrolling,
                                       TableCellFit fit)
{
    std::vector<TableColumn> out;
    for (size_t c = 0; c < measured.size(); ++c) {
        float q = measured[c] + fit.padding_left + fit.padding_right - 24;
        // When scrolling, a column may shrink to half its width, but not below 160, and need not
        // stay wider than 480: 200 gives 160, 600 gives 300, 1200 gives 480, and 120 stays as it
        // is. Without scrolling the limit is 4 rems, so 200 gives 64 at a rem of 16. Cells that do
        // not wrap keep their full width in a scrolling table.
        float minimum = scrolling ? (fit.no_wrap ? q : std::min(q, std::isnan(q) ? 160.0f : std::clamp(q * 0.5f, 160.0f, 480.0f)))
                                  : std::min(q, 4 * rem_size);
        TableColumn col;
        col.border_width = c + 1 < measured.size() ? 1.0f : 0.0f;
        // Rounds up to whole device pixels, so rounding does not make the column narrower than its
        // text. At a scale of 2, 84.3 becomes 84.5.
        col.natural_width = std::ceil((q - col.border_width) * scale) / scale;
        // Both widths are rounded apart, so the min holds the rule that a minimum does not exceed
        // the natural width.
        col.min_width = std::min(std::ceil((minimum - col.border_width) * scale) / scale, col.natural_width);
        out.push_back(col);
    }
    return out;
}

// Returns the highlights sorted by start, with offsets into the code. They are kept on the node
// and reused as long as the same highlighter asks.
std::vector<gui::Highlight> code_highlights(const CodeBlockNode& node, const NodeRenderContext& context)
{
    if (!context.highlighter)
        return {};
    struct Cache {
        const CodeHighlighter* by { nullptr };
        // Holds the highlighter alive, so its address cannot pass to another one while the
        // comparison with by still relies on it.
        std::shared_ptr<const CodeHighlighter> keep;
        std::vector<gui::Highlight> entries;
    };
    // A reference into the node, so the assignment at the end fills the cache that the next call
    // reads.
    auto& cell = node.view_state.get().value;
    if (auto* cache = std::any_cast<Cache>(&cell); cache && cache->by == context.highlighter.get())
        return cache->entries;
    const std::string& code = node.code_state ? *node.code_state : node.code;
    std::vector<gui::Highlight> kept;
    // Ranges that are inverted or run past the end of the code are dropped. If the highlighter
    // gives no result, the empty list is cached as well, and the same highlighter is not asked
    // again.
    if (auto found = context.highlighter->highlight(code, node.language.value_or("")))
        for (auto& h : *found)
            if (h.start <= h.end && h.end <= code.size())
                kept.push_back(std::move(h));
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    cell = Cache { context.highlighter.get(), context.highlighter, kept };
    return kept;
}

// Spacing is mostly a matter of bottom padding. Headings and dividers also want a gap above, so
// they add on top just what the block before them has not already left.
AnyElement render_block(const RichNode& node, const BlockContext& block, const NodeRenderContext& context,
    gui::Window& window, gui::App& app)
{
    const TextViewStyle& style = *context.style;
    float spacing = bottom_spacing(block, style);
    float base = context.base_size(window);
    float rem = window.rem_size().value;
    return std::visit(
        [&](const auto& n) -> AnyElement {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, FragmentNode>) {
                gui::Div box = gui::div().flex_col().w_full();
                for (size_t i = 0; i < n.children.size(); ++i) {
                    BlockContext child = block;
                    child.index = i;
                    // A fragment is transparent: its blocks are spaced as if they stood directly
                    // in the parent. Its final child is therefore last just when the fragment
                    // itself is.
                    child.last = block.last && i + 1 == n.children.size();
                    BlockPosition pos = previous_block_position(n.children, i);
                    // The first child looks past the fragment's start to the block before it, so a
                    // divider opening a fragment after a heading still sees that heading.
                    child.previous = pos.first ? block.previous : pos;
                    box.child(render_block(n.children[i], child, context, window, app));
                }
                return AnyElement(std::move(box));
            } else if constexpr (std::is_same_v<T, ParagraphNode>) {
                int64_t key = n.content.span ? static_cast<int64_t>(n.content.span->start) : static_cast<int64_t>(block.index);
                return wrap_block_spacing(render_inline(n.content, gui::ElementId("paragraph", key), context), spacing);
            } else if constexpr (std::is_same_v<T, HeadingNode>) {
                float size = heading_font_size(n.level, context, window);
                HeadingMetrics m = heading_metrics(n.level);
                float top = 0;
                // The first block and blocks inside lists have no extra space above.
                if (!block.first() && block.depth == 0) {
                    // The gap wanted above is top_factor × size, and the space left by the block
                    // before is taken off. With a factor of 1.6, a size of 24, a rem of 16 and a
                    // block spacing of 1, the padding is 38.4 − 16 = 22.4. The max below catches a
                    // negative rest.
                    if (block.previous.kind == BlockPosition::Kind::Rule)
                        top = m.top_factor * size - 1.6f * base;
                    else if (block.previous.kind == BlockPosition::Kind::Heading)
                        top = 0.25f * size;
                    else
                        top = m.top_factor * size - style.block_spacing * rem;
                }
                gui::Div box = gui::div().w_full().whitespace_normal().text_size(px(size)).line_height(gui::relative(m.line_height))
                                   .font_weight(gui::FontWeight { 600 }).padding_top(px(std::max(0.0f, top)))
                                   .padding_bottom(px(block.last ? 0.0f : 0.35f * size));
                if (n.level > 5)
                    box.text_color(style.muted_text_color);
                // Applied last, so the style can replace the defaults set above, paddings
                // included.
                if (style.heading_style)
                    box.style().refine((*style.heading_style)(n.level));
                int64_t key = n.span ? static_cast<int64_t>(n.span->start) : static_cast<int64_t>(block.index);
                std::optional<LeafKey> leaf;
                if (n.span)
                    leaf = LeafKey { n.span->start, 0 };
                box.child(render_inline(n.content, gui::ElementId("heading", key), context, leaf));
                return AnyElement(std::move(box));
            } else if constexpr (std::is_same_v<T, BlockQuoteNode>) {
                gui::Div box = gui::div().flex_col().w_full().text_color(style.muted_text_color).border_left(px(2))
                                   .border_color(style.border_color).padding_left(px(0.9f * base));
                box.style().refine(style.refinements[refinement_block_quote]);
                BlockContext inner = block;
                inner.last = false;
                return wrap_block_spacing(render_children(n.children, inner, context, window, app, std::move(box)), spacing);
            } else if constexpr (std::is_same_v<T, AlertNode>) {
                // A blank alert leaves out its container and its spacing too.
                if (blocks_are_blank(n.children))
                    return empty();
                // The registered kind styles the container; without one it is a plain column.
                gui::Div box = gui::div();
                // The name is lowered before the lookup, so kinds must be registered in lower case
                // to be found.
                std::string name = n.kind;
                for (char& c : name)
                    c = base::utf8::ascii_lower(c);
                if (context.options)
                    if (auto it = context.options->alert_kinds.find(name); it != context.options->alert_kinds.end())
                        if (const auto* renderer = dynamic_cast<const AlertRenderer*>(it->second.get()))
                            box = renderer->container(n, window, app);
                box.flex_col();
                // Full width and a zero minimum are defaults, set just where the kind's container
                // left them open.
                if (!box.style().size.width)
                    box.w_full();
                if (!box.style().min_size.width)
                    box.min_w(px(0));
                return wrap_block_spacing(render_children(n.children, block, context, window, app, std::move(box)), spacing);
            } else if constexpr (std::is_same_v<T, ListNode>) {
                return render_list(n, block, context, window, app);
            } else if constexpr (std::is_same_v<T, CodeBlockNode>) {
                return render_code_block(n, block, context, window, app);
            } else if constexpr (std::is_same_v<T, CustomNode>) {
                // The renderer registered for the result's name, else the result's own text.
                std::shared_ptr<const CustomElementRenderer> renderer;
                // The renderer stays null when there is no result or no options, so the call below
                // can rely on the result being there.
                if (n.result && context.options)
                    renderer = registered_renderer<CustomElementRenderer>(context.options->custom_elements, n.result->element_name);
                // Without a renderer the result's text is shown, or its element name when the text
                // is empty.
                AnyElement shown = renderer ? renderer->render(*n.result, window, app)
                                            : AnyElement(gui::text(n.result ? (n.result->text.empty() ? n.result->element_name : n.result->text)
                                                                            : std::string()));
                return AnyElement(gui::div().padding_bottom(rems(spacing)).child(
                    AnyElement(SelectableBlock(std::move(shown), context))));
            } else if constexpr (std::is_same_v<T, TableNode>) {
                return render_table(n, block, context, window, app);
            } else if constexpr (std::is_same_v<T, DividerNode>) {
                // A divider wants the same gap on both sides. With a base of 16 that is 25.6:
                // after a heading of 20 pixels, which leaves 7 below itself, 18.6 are added above.
                // After another divider nothing is added, since that one has already left the
                // whole gap.
                float e = 1.6f * base;
                float top = 0;
                if (!block.first() && block.depth == 0) {
                    if (block.previous.kind == BlockPosition::Kind::Rule)
                        top = 0;
                    else if (block.previous.kind == BlockPosition::Kind::Heading)
                        top = e - 0.35f * heading_font_size(block.previous.level, context, window);
                    else
                        top = e - style.block_spacing * rem;
                }
                return AnyElement(gui::div().w_full().padding_top(px(std::max(0.0f, top))).padding_bottom(px(block.last ? 0 : e))
                                      .child(AnyElement(gui::div().w_full().h(px(1)).bg(gui::Fill(style.border_color)))));
            } else {
                // Node kinds without a branch above, definitions and unsupported nodes among them,
                // take a place but draw nothing.
                return empty();
            }
        },
        node.value());
}

// Renders one top-level block by itself: its neighbours are consulted for spacing but not drawn. n
// must be a valid index into blocks. The depth keeps its default, and it is the blocks at depth 0
// that get heading and divider space above.
AnyElement render_document_block(const RichNodes& blocks, size_t n, const NodeRenderContext& context,
    gui::Window& window, gui::App& app)
{
    BlockContext block;
    block.index = n;
    block.previous = previous_block_position(blocks, n);
    block.last = last_shown(blocks, n);
    return render_block(blocks[n], block, context, window, app);
}

} // namespace ui_base::text
