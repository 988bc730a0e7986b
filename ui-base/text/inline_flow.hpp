// The layout of one rich text paragraph: text items with style runs and links, inline
// objects and images in one offset space (text by its bytes, every object and image one
// byte), broken into visual lines at a wrap width. Produces placed fragments, the geometry
// of empty lines, chips behind boxed runs (inline code), and the hit testing the view's
// selection and links use. The inline flow element and table cells call it; layouts are
// cached per wrap width because the flexbox engine measures a paragraph several times.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/elements/text.hpp"
#include "gui/geometry.hpp"
#include "gui/style.hpp"
#include "gui/text_system.hpp"
#include "ui-base/text/rich_document.hpp"

namespace ui_base::text {

// A box edge: pixels, rems or a fraction of the run's font size.
struct FlowLength {
    enum class Unit : uint8_t { Pixels, Rems, FontFraction };
    Unit unit { Unit::Pixels };
    float value { 0 };
    bool operator==(const FlowLength&) const = default;
};

// The chip behind a boxed run.
struct InlineBoxStyle {
    std::optional<FlowLength> padding_top, padding_right, padding_bottom, padding_left;
    std::optional<float> border_top, border_right, border_bottom, border_left; // rems
    std::optional<gui::Hsla> background;
    std::optional<gui::Hsla> border_color;
    float corner_radius { 0 };
    std::optional<float> font_size; // pixels
    bool operator==(const InlineBoxStyle&) const = default;
};

struct InlineStyleRun {
    size_t start { 0 };
    size_t end { 0 };
    std::optional<InlineBoxStyle> box;
    gui::HighlightStyle highlight;
    // A run with a relative scale is boxed: only boxed runs get box edges and chips.
    std::optional<float> font_scale;
    std::optional<std::string> font_family;
    bool operator==(const InlineStyleRun&) const = default;
};

struct FlowLink {
    size_t start { 0 };
    size_t end { 0 };
    LinkTarget target;
    bool operator==(const FlowLink&) const = default;
};

struct FlowItem {
    enum class Kind : uint8_t { Text, Object, Image };
    Kind kind { Kind::Text };
    std::string text;
    std::vector<InlineStyleRun> runs;
    std::vector<FlowLink> links;
    size_t index { 0 }; // objects: into the measurements; images: into the sizes
    bool operator==(const FlowItem&) const = default;
    size_t length() const { return kind == Kind::Text ? text.size() : 1; }
};

struct ObjectMeasure {
    float width { 0 };
    float height { 0 };
    float ascent { 0 };
    float font_size { 0 };
    bool shared_handle { false };
};

using ImageSize = std::optional<gui::Size<gui::Pixels>>;

// What request layout prepares: the items and the resolved base style.
struct FlowInput {
    std::vector<FlowItem> items;
    std::vector<ImageSize> image_sizes;
    std::vector<ObjectMeasure> objects;
    gui::TextStyle style;
    float rem_size { 16 };
    float scale_factor { 1 };
};

struct ScaleSegment {
    size_t start { 0 };
    size_t end { 0 };
    bool boxed { false };
    float scale { 1 };
    bool operator==(const ScaleSegment&) const = default;
};

struct Chip {
    InlineBoxStyle box;
    std::optional<gui::Hsla> background;
    gui::Bounds<gui::Pixels> bounds;
};

struct FlowFragment {
    enum class Kind : uint8_t { Text, Object, Image };
    Kind kind { Kind::Text };
    size_t item { 0 };
    size_t line { 0 };
    size_t start { 0 }; // byte range in the item's text (objects and images: 0, 1)
    size_t end { 0 };
    size_t flow_start { 0 };
    std::string text;
    std::vector<InlineStyleRun> runs; // clipped and rebased to the fragment
    std::vector<FlowLink> links;
    float font_size { 0 };
    std::shared_ptr<const Chip> chip;
    std::shared_ptr<const gui::ShapedLine> shaped;
    float left_edge { 0 }; // box edge before the text
    ObjectMeasure object {};
    gui::Size<gui::Pixels> image_size {};
    gui::Bounds<gui::Pixels> bounds;    // x, top, advance, height
    gui::Bounds<gui::Pixels> slot;      // the line's column the fragment occupies
    float baseline { 0 };               // the line's baseline, from the layout's top
};

struct EmptyLine {
    size_t offset { 0 };
    gui::Bounds<gui::Pixels> bounds;
};

struct FlowLine {
    size_t start { 0 };
    size_t end { 0 };
    float top { 0 };
    float height { 0 };
    float baseline { 0 };
};

struct InlineFlowLayout {
    std::vector<FlowFragment> fragments;
    std::vector<EmptyLine> empty_lines;
    std::vector<FlowLine> lines;
    std::optional<float> wrap_width;
    gui::Size<gui::Pixels> size;
    size_t length { 0 };

    // The flow offset nearest to a point relative to the layout's origin.
    size_t offset_for_point(gui::Point<gui::Pixels> p) const;
    // The caret rectangle of a flow offset (x, line top, 0, line height).
    gui::Bounds<gui::Pixels> caret_for_offset(size_t offset) const;
    // The rectangles a selection of [from, to) covers, one per fragment part.
    std::vector<gui::Bounds<gui::Pixels>> range_rects(size_t from, size_t to) const;
    // The link under a point, if any.
    const FlowLink* link_at(gui::Point<gui::Pixels> p) const;
};

// The start offset of every item and the flow's length at the end.
std::vector<size_t> item_offsets(const std::vector<FlowItem>& items);
// Gaps, runs and tail of a text item as segments of equal scale.
std::vector<ScaleSegment> scale_segments(const FlowItem& item, float base_size, float rem_size);
// Runs that overlap [from, to), clipped and shifted so that `from` is 0.
std::vector<InlineStyleRun> clip_runs(const std::vector<InlineStyleRun>& runs, size_t from, size_t to);
std::vector<FlowLink> clip_links(const std::vector<FlowLink>& links, size_t from, size_t to);

InlineFlowLayout layout_inline_flow(const FlowInput& input, std::optional<float> wrap_width, gui::TextSystem& text);

// The widest line of `text` (split at line feeds) laid out without wrapping: every stretch of
// one style shaped in its own font at its own size, a boxed run with its box's side paddings.
float unwrapped_text_width(std::string_view text, const std::vector<InlineStyleRun>& runs, const gui::TextStyle& style,
                           float rem_size, gui::TextSystem& text_system);

// Layouts by wrap width, the six used last.
class InlineFlowCache {
public:
    std::shared_ptr<const InlineFlowLayout> find(std::optional<float> wrap_width);
    void insert(std::optional<float> wrap_width, std::shared_ptr<const InlineFlowLayout> layout);
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }
    static constexpr size_t capacity = 6;

private:
    std::vector<std::pair<std::optional<float>, std::shared_ptr<const InlineFlowLayout>>> m_entries;
};

// The wrap width the engine's space asks for: none without wrapping, else the known
// width, else a definite available width, else none.
std::optional<float> flow_wrap_width(gui::Size<std::optional<gui::Pixels>> known,
    gui::Size<gui::AvailableSpace> available, gui::WhiteSpace white_space);

// The measure function's body: the cached layout for the wrap width, or a new one.
std::shared_ptr<const InlineFlowLayout> measure_inline_flow(const FlowInput* input, InlineFlowCache& cache,
    std::optional<float> wrap_width, gui::TextSystem& text);

} // namespace ui_base::text
