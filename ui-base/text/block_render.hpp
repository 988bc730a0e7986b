// Turning the blocks of a rich document into elements: the vertical rhythm (space above
// headings and rules, after paragraphs, lists and quotes), headings by level, quotes,
// alerts, lists with their marker and task-box rows, code blocks (highlighted once per
// highlighter through the node's cache, with the language label or the owner's actions),
// tables with measured columns, and rules. The text view renders every top-level block
// through `render_block`, or only the visible ones in list mode.
#pragma once

#include <array>

#include <cstdint>
#include <optional>

#include "gui/element.hpp"
#include "ui-base/text/rich_document.hpp"
#include "ui-base/text/view_style.hpp"

namespace ui_base::text {

struct BlockPosition {
    enum class Kind : uint8_t { Other, Heading, Rule };
    bool first { true };
    Kind kind { Kind::Other };
    uint8_t level { 0 };
    bool operator==(const BlockPosition&) const = default;
};

struct BlockContext {
    std::optional<uint32_t> start;
    uint64_t index { 0 };
    uint64_t depth { 0 };
    BlockPosition previous {};
    bool compact { false };
    bool in_task_item { false };
    bool ordered { false };
    bool last { false };
    bool first() const { return previous.first; }
};

struct HeadingMetrics {
    float scale { 1 };
    float line_height { 1.35f };
    float top_factor { 1.4f };
};
HeadingMetrics heading_metrics(uint8_t level);
float heading_font_size(uint8_t level, const NodeRenderContext& context, const gui::Window& window);

// The kind of the nearest visible block before block `n` (breaks, definitions and
// unsupported blocks are skipped); first when there is none.
BlockPosition previous_block_position(const RichNodes& blocks, size_t n);
bool blocks_are_blank(const RichNodes& blocks);

gui::AnyElement render_block(const RichNode& node, const BlockContext& block, const NodeRenderContext& context,
    gui::Window& window, gui::App& app);
// Block `n` of the document, as the view's list renders it.
gui::AnyElement render_document_block(const RichNodes& blocks, size_t n, const NodeRenderContext& context,
    gui::Window& window, gui::App& app);

// The code block's highlights from its cache: the highlighter is asked once per object.
std::vector<gui::Highlight> code_highlights(const CodeBlockNode& node, const NodeRenderContext& context);

// What the view shows a paragraph or heading as.
enum class InlineShape : uint8_t { Empty, Text, Image, Flow };
InlineShape inline_shape(const InlineContent& content);

// Whether a selection between two window points covers a block selected as a whole:
// 0 not covered, 1 covered, 2 not applicable (empty bounds, or outside the selection's
// vertical extent).
uint8_t block_selection_answer(gui::Bounds<gui::Pixels> bounds, gui::Point<gui::Pixels> p1, gui::Point<gui::Pixels> p2);
// The selection running like text from its upper to its lower point passes the block's centre.
bool flow_covers(gui::Bounds<gui::Pixels> bounds, gui::Point<gui::Pixels> p1, gui::Point<gui::Pixels> p2);

// A block that takes part in the view's selection as a whole (a custom block): covered, it
// is painted over with the selection colour.
class SelectableBlock : public gui::Element {
public:
    SelectableBlock(gui::AnyElement child, NodeRenderContext context);
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void for_each_child(const std::function<void(gui::AnyElement&)>& visit) override { visit(m_child); }

private:
    gui::AnyElement m_child;
    NodeRenderContext m_context;
    std::optional<gui::Bounds<gui::Pixels>> m_bounds;
};

// The copy payload of a table: plain cell texts and a Markdown rendition with "|" escaped
// and line breaks as spaces.
TableCopyPayload table_copy_payload(const TableNode& node);

// Paints, for every corner of `bounds` with a radius above 0 (top-left, top-right,
// bottom-right, bottom-left), the area outside its quarter circle in `color`: what a scrolled
// table shows under rounded corners.
void paint_corner_mask(gui::Bounds<gui::Pixels> bounds, const std::array<float, 4>& radii, gui::Hsla color, gui::Window& window);

// One column of a table: its width without wrapping and the least it may shrink to.
struct TableColumn {
    float natural_width { 0 };
    float min_width { 0 };
    float border_width { 0 };
};
// What the cell refinement says of the columns: the cells' side paddings in pixels (12 each
// unless it sets them in pixels or rems) and whether cells keep their text on one line.
struct TableCellFit {
    float padding_left { 12 };
    float padding_right { 12 };
    bool no_wrap { false };
};
TableCellFit table_cell_fit(const gui::StyleRefinement& cell, float rem_size);
// Columns from the cells' measured widths (content + 24 + border each).
std::vector<TableColumn> table_columns(const std::vector<float>& measured, float rem_size, float scale_factor,
    bool scrolling, TableCellFit fit = {});

} // namespace ui_base::text
