// The element that shows one inline flow of the rich text view (a paragraph, a heading, a
// table cell, a code block's code): it prepares the flow from the document's inline items
// (runs through the view's span styles, links, images through the owner's loader or their
// alt text), measures it through the layout cache kept in element state, paints chips,
// backgrounds, glyphs, decorations, images and the view's selection, and opens links.
// Every painted flow registers with the view's selection so that a drag across blocks,
// copying and export find it.
#pragma once

#include <map>
#include <unordered_map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/element.hpp"
#include "gui/hitbox.hpp"
#include "ui-base/text/inline_flow.hpp"
#include "ui-base/text/view_style.hpp"

namespace ui_base::text {

// The selection of one view. A position is a flow (by the address of the document's inline
// content or code block it shows) and an offset in it; flows are ordered as the last
// frame painted them.
struct ViewSelection {
    struct Painted {
        const void* key { nullptr };
        gui::Bounds<gui::Pixels> bounds;
        std::shared_ptr<const InlineFlowLayout> layout;
        // Per flow item: its start in flow offsets and in the content's plain text.
        std::vector<std::pair<size_t, size_t>> item_starts;
        // The flow's text, an object or image standing as one byte.
        std::shared_ptr<const std::string> text;
        // The flow is a selection scope of its own (a table cell): a selection that starts
        // in it stays in it.
        bool own_scope { false };
    };
    struct Position {
        const void* key { nullptr };
        size_t offset { 0 };
        bool operator==(const Position&) const = default;
    };
    // Every flow of the document in reading order with the length of its plain text, so
    // that a selection keeps an end in a flow a list has scrolled away from.
    struct FlowOrder {
        std::unordered_map<const void*, size_t> index;
        std::vector<const void*> keys;
        std::vector<size_t> plain_length;
    };
    std::vector<Painted> painted;
    std::shared_ptr<const FlowOrder> order;
    // The last paint of each flow, kept while the document stays the same.
    std::unordered_map<const void*, Painted> seen;
    std::map<const void*, std::pair<size_t, size_t>> frame_ranges;
    // The selection's ends in window coordinates, as the frame before placed them.
    std::optional<std::pair<gui::Point<gui::Pixels>, gui::Point<gui::Pixels>>> frame_points;
    std::optional<Position> anchor, head;
    bool dragging { false };
    // The user made it in the view by the pointer: a new text keeps it where its leaves go.
    bool held { false };
    // Counters for tests and benchmarks: flows laid out and painted since the last reset.
    size_t flows_laid_out { 0 };
    size_t flows_painted { 0 };

    // The painted flow nearest to a window point and the offset there; with `within`, the
    // nearest place in that flow.
    std::optional<Position> position_at(gui::Point<gui::Pixels> p, const void* within = nullptr) const;
    // Whether a selection anchored in this flow stays in it.
    bool confines(const void* key) const;
    // Where a selection's head goes for a window point: anywhere, unless the anchor's flow
    // keeps it in.
    std::optional<Position> head_at(gui::Point<gui::Pixels> p) const;
    // The caret of a position in window coordinates, when its flow was painted.
    std::optional<gui::Bounds<gui::Pixels>> caret_of(const Position& at) const;
    // Where a flow stands in the order the flows were painted.
    std::optional<size_t> order_of(const void* key) const;
    // A painted flow, or one painted before.
    const Painted* painted_or_seen(const void* key) const;
    bool is_painted(const void* key) const;
    // The selection's ends, the earlier first; none when it is empty or an end is not painted.
    std::optional<std::pair<Position, Position>> ordered_ends() const;
    // The selected flow range of a flow, none when it is outside the selection.
    std::optional<std::pair<size_t, size_t>> range_of(const void* key) const;
    // Fixes the ranges a frame paints, by the order the frame before painted the flows in
    // (a flow painted early cannot know where later ones stand), and starts a new order.
    void begin_frame();
    std::optional<std::pair<size_t, size_t>> painted_range_of(const void* key) const;
    // The same range in the content's plain text (export counts an image as one place).
    std::optional<std::pair<size_t, size_t>> plain_range_of(const void* key) const;
    bool empty() const { return !anchor || !head || *anchor == *head; }
    // A second press selects the word at a point, a third the whole flow.
    void select_unit_at(gui::Point<gui::Pixels> p, uint64_t click_count);
    // The ends of that unit, and of everything painted.
    std::optional<std::pair<Position, Position>> unit_at(gui::Point<gui::Pixels> p, uint64_t click_count) const;
    std::optional<std::pair<Position, Position>> whole() const;
    void clear() { anchor.reset(), head.reset(), dragging = false, held = false; }
    // Everything painted.
    void select_all();
};

// The place an image holds before (or without) its picture: the requested size, a missing
// height being the line height and a missing width the height; with no size at all a square
// of three quarters of the line height.
gui::Size<gui::Pixels> placeholder_size(std::optional<Length> width, std::optional<Length> height, float line_height);

class InlineFlowElement : public gui::Element {
public:
    // Shows `content`; the key identifies it for the selection (its address by default).
    InlineFlowElement(gui::ElementId id, const InlineContent& content, NodeRenderContext context);
    // Shows plain text with styled ranges (code blocks); `key` identifies it.
    InlineFlowElement(gui::ElementId id, const void* key, std::string text, std::vector<InlineStyleRun> runs,
        NodeRenderContext context);

    InlineFlowElement&& text_style(gui::TextStyleRefinement style) &&;
    // The text leaf whose streamed ranges fade in (a block's source start, a table cell).
    InlineFlowElement&& leaf(std::optional<LeafKey> key) &&;

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

    struct FrameState;

private:
    void measure_objects(gui::Window& window, gui::App& app);
    // Puts every link in the tab order and rings the focused one.
    // Every link shows the owner's preview of it while the pointer rests on it.
    void register_link_previews(const InlineFlowLayout& layout, gui::Point<gui::Pixels> origin, gui::Window& window);
    void paint_link_focus(const InlineFlowLayout& layout, gui::Point<gui::Pixels> origin, gui::Hsla ring,
        gui::Window& window, gui::App& app);
    void paint_placeholder(gui::Bounds<gui::Pixels> at, size_t index, gui::Window& window);
    // Brings the character the current view reveals into view when this flow shows it.
    void serve_reveal(gui::Bounds<gui::Pixels> bounds, const InlineFlowLayout& layout, gui::Window& window, gui::App& app);
    gui::ElementId m_id;
    const void* m_key { nullptr };
    // The document's content shown (none for code), alive while the view draws.
    const InlineContent* m_content { nullptr };
    NodeRenderContext m_context;
    FlowInput m_input;
    std::vector<std::shared_ptr<const gui::RasterImage>> m_images; // none for a placeholder
    struct Placeholder {
        size_t index { 0 };
        std::optional<Length> width, height;
        // Drawn inside the placeholder while the picture is not there.
        std::string alt;
    };
    std::vector<Placeholder> m_placeholders;
    // Custom inline objects: what each shows, and its element for this frame.
    struct ObjectSource {
        CustomInline object;
        std::string label;
    };
    std::vector<ObjectSource> m_object_sources;
    std::vector<gui::AnyElement> m_object_elements;
    std::vector<std::pair<size_t, size_t>> m_item_starts;
    std::shared_ptr<const std::string> m_flow_text;
    std::string m_plain;
    gui::TextStyleRefinement m_text_style;
    std::optional<LeafKey> m_leaf;
    std::shared_ptr<FrameState> m_state;
    std::shared_ptr<std::shared_ptr<const InlineFlowLayout>> m_current;
    gui::HitboxId m_hitbox {};
};

} // namespace ui_base::text
