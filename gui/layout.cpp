/*
 * Lays out a tree of flexbox nodes: styles are reduced to pixels and fractions, sizes are worked
 * out recursively, and each node ends up with an outer size and a location relative to its parent.
 * A tree is built bottom up, because a parent names children that already exist; then a root is
 * computed, and bounds are read back by adding up locations on the way to that root. One recursive
 * function serves both size questions and the final placing, and it remembers answers to size
 * questions per node, as a container may ask the same child several times. A frozen layout carries
 * such answers beyond the frame, so that one node can take the place of a whole subtree. Clearing
 * ends the frame and makes its ids invalid, while the node storage is kept for the next one.
 */
#include "gui/layout.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "base/fatal.hpp"

namespace gui {

namespace {

// The line limit when the main room has no bound: no sum of items exceeds it, so nothing wraps.
constexpr float infinity = std::numeric_limits<float>::infinity();

// A length with rems already turned into pixels.
struct Dim {
    enum class Kind : uint8_t { Auto, Px, Fraction };
    Kind kind { Kind::Auto };
    // Pixels for Px, a ratio for Fraction (0.5 is half the reference), unused for Auto.
    float value { 0 };

    bool is_auto() const { return kind == Kind::Auto; }
    // Nothing comes back for Auto, nor for a fraction of an unknown reference, so callers treat a
    // percentage of an undecided size like auto. A fraction of 0.5 against 200 gives 100.
    std::optional<float> resolve(std::optional<float> reference) const
    {
        if (kind == Kind::Px)
            return value;
        if (kind == Kind::Fraction && reference)
            return value * *reference;
        return std::nullopt;
    }
    // For edges and gaps, where an unresolved length counts as zero.
    float resolve_or_zero(std::optional<float> reference) const { return resolve(reference).value_or(0); }
};

// Rems are multiplied out here, 1.5 at a rem of 16 becoming 24 pixels, so no later step needs the
// rem size.
Dim to_dim(const Length& l, Pixels rem)
{
    switch (l.kind) {
    case Length::Kind::Pixels:
        return { Dim::Kind::Px, l.value };
    case Length::Kind::Rems:
        return { Dim::Kind::Px, l.value * rem.value };
    case Length::Kind::Fraction:
        return { Dim::Kind::Fraction, l.value };
    case Length::Kind::Auto:
        break;
    }
    return {};
}

// Per-axis pairs indexed by axis: 0 horizontal, 1 vertical.
template <typename T>
using Pair = std::array<T, 2>;

// The style as the computation reads it. Widths and heights are stored by axis, so the same code
// can serve rows and columns by swapping an index.
struct NodeStyle {
    Display display { Display::Flex };
    Position position { Position::Relative };
    Edges<Dim> inset;
    Pair<Dim> size, min_size, max_size;
    Edges<Dim> margin, padding, border;
    FlexDirection direction { FlexDirection::Row };
    FlexWrap wrap { FlexWrap::NoWrap };
    AlignItems align_items { AlignItems::Stretch };
    std::optional<AlignItems> align_self;
    AlignContent align_content { AlignContent::Stretch };
    JustifyContent justify { JustifyContent::Start };
    Pair<Dim> gap; // column gap (between items of a row), row gap
    float grow { 0 };
    float shrink { 1 };
    Dim basis;
    // Visible on the main axis gives a flex item its automatic minimum size; other values let it
    // shrink below its content.
    Pair<Overflow> overflow { Overflow::Visible, Overflow::Visible };
};

// Writes every field of `n`: a kept node's old style needs no reset first.
void to_node_style(NodeStyle& n, const Style& s, Pixels rem)
{
    n.display = s.display;
    n.position = s.position;
    auto edges = [&](const Edges<Length>& e) {
        return Edges<Dim> { to_dim(e.top, rem), to_dim(e.right, rem), to_dim(e.bottom, rem), to_dim(e.left, rem) };
    };
    auto pair = [&](const Size<Length>& z) { return Pair<Dim> { to_dim(z.width, rem), to_dim(z.height, rem) }; };
    n.inset = edges(s.inset);
    n.size = pair(s.size);
    n.min_size = pair(s.min_size);
    n.max_size = pair(s.max_size);
    n.margin = edges(s.margin);
    n.padding = edges(s.padding);
    n.border = edges(s.border_widths);
    n.direction = s.flex_direction;
    n.wrap = s.flex_wrap;
    n.align_items = s.align_items;
    n.align_self = s.align_self;
    n.align_content = s.align_content;
    n.justify = s.justify_content;
    n.gap = pair(s.gap);
    n.grow = s.flex_grow;
    n.shrink = s.flex_shrink;
    n.basis = to_dim(s.flex_basis, rem);
    n.overflow = { s.overflow.x, s.overflow.y };
}

using OptPair = Pair<std::optional<float>>;
using SpacePair = Pair<AvailableSpace>;

// Start and end of an edge set along an axis.
template <typename T>
T edge_start(const Edges<T>& e, int axis)
{
    return axis == 0 ? e.left : e.top;
}
template <typename T>
T edge_end(const Edges<T>& e, int axis)
{
    return axis == 0 ? e.right : e.bottom;
}

// Edge thickness in pixels. Start is left or top and end is right or bottom, whatever the flex
// direction; reversal is applied later, to positions.
struct ResolvedEdges {
    Pair<float> start { 0, 0 };
    Pair<float> end { 0, 0 };
    float sum(int axis) const { return start[axis] + end[axis]; }
};

// Percentages of padding, border and margin resolve against the width of the containing block.
ResolvedEdges resolve_edges(const Edges<Dim>& e, std::optional<float> width)
{
    ResolvedEdges r;
    for (int axis = 0; axis < 2; ++axis) {
        // An auto margin becomes 0 here. compute_flex notes separately which margins were auto and
        // gives them free space at the end.
        r.start[axis] = edge_start(e, axis).resolve_or_zero(width);
        r.end[axis] = edge_end(e, axis).resolve_or_zero(width);
    }
    return r;
}

// The minimum is applied last and so wins over a smaller maximum: 50 with a maximum of 60 and a
// minimum of 80 gives 80.
float clamp_size(float v, std::optional<float> min, std::optional<float> max)
{
    if (max)
        v = std::min(v, *max);
    if (min)
        v = std::max(v, *min);
    return v;
}

// Takes `by` off a definite space and stops at zero. Min-content and max-content carry no number
// to reduce and pass through unchanged.
AvailableSpace shrink_space(AvailableSpace s, float by)
{
    if (s.is_definite())
        s.value = std::max(0.0f, s.value - by);
    return s;
}

// Sizes of nodes are outer sizes, padding and border included. Content sizes are found by taking
// off the sums of this result.
ResolvedEdges padding_and_border(const NodeStyle& s, std::optional<float> width)
{
    ResolvedEdges padding = resolve_edges(s.padding, width);
    ResolvedEdges border = resolve_edges(s.border, width);
    ResolvedEdges pb;
    for (int a = 0; a < 2; ++a) {
        pb.start[a] = padding.start[a] + border.start[a];
        pb.end[a] = padding.end[a] + border.end[a];
    }
    return pb;
}

bool has_fraction(const Edges<Dim>& e)
{
    return e.top.kind == Dim::Kind::Fraction || e.right.kind == Dim::Kind::Fraction
        || e.bottom.kind == Dim::Kind::Fraction || e.left.kind == Dim::Kind::Fraction;
}

// Edges without percentages are the same in every computation: resolved once per node.
std::optional<ResolvedEdges> fixed_padding_and_border(const NodeStyle& s)
{
    // The width passed below may be empty only because no percentage is left to need it.
    if (has_fraction(s.padding) || has_fraction(s.border))
        return std::nullopt;
    return padding_and_border(s, std::nullopt);
}

// Empty when a percentage ties a margin to the parent's width; compute_flex then resolves the
// margins in each call.
std::optional<ResolvedEdges> fixed_margin(const NodeStyle& s)
{
    if (has_fraction(s.margin))
        return std::nullopt;
    return resolve_edges(s.margin, std::nullopt);
}

// ComputeSize asks a question and leaves the node's stored size and location alone; PerformLayout
// stores the size and places what is inside.
enum class Mode { ComputeSize, PerformLayout };
// A flex base size is the content size before the item's own min and max apply.
enum class Clamp { MinMax, ContentOnly };

// An answered size question: the three inputs compared on lookup, and the outer size they gave.
// Known sizes are compared exactly, so a nearly equal one is a new question.
struct CacheEntry {
    OptPair known;
    SpacePair available;
    Clamp clamp;
    Pair<float> size;
};

} // namespace

// What is kept of a subtree once its frame is gone: the top node's style, the size questions it
// answered and its final size. Children and measure functions are not part of it.
struct FrozenLayoutData {
    NodeStyle style;
    std::vector<CacheEntry> answers;
    Pair<float> size { 0, 0 };
};

namespace {

// A node is tested in this order: with `frozen` set it answers from the record, with a measure
// function or without children it is a leaf, and otherwise it is a flex container.
struct Node {
    NodeStyle style;
    // Set when no percentage is involved; empty means the edges are resolved against the parent's
    // width in each computation.
    std::optional<ResolvedEdges> fixed_pb;
    std::optional<ResolvedEdges> fixed_margin;
    FrozenLayout frozen;
    // Set once a question found no recorded answer and the size was filled in another way.
    bool frozen_missed { false };
    std::vector<uint32_t> children;
    MeasureFn measure;
    // The corner of the outer box, measured from the outer corner of the parent, before the
    // parent's own location is added.
    Pair<float> location { 0, 0 };
    Pair<float> size { 0, 0 };
    // Takes at most eight answers; later questions are still answered, but not remembered.
    std::vector<CacheEntry> cache;
    // The largest value stands for "no parent" and ends the walk in layout_bounds.
    uint32_t parent { std::numeric_limits<uint32_t>::max() };
    // Marks the node a computation started from, where layout_bounds stops adding even if the node
    // has a parent.
    bool is_root { false };
};

bool is_row(FlexDirection d) { return d == FlexDirection::Row || d == FlexDirection::RowReverse; }
bool is_reverse(FlexDirection d) { return d == FlexDirection::RowReverse || d == FlexDirection::ColumnReverse; }

// Working state of one child in the flow while its container is computed. Sizes include padding
// and border but not margins, and each step of compute_flex reads what the step before wrote here.
struct Item {
    uint32_t node;
    ResolvedEdges margin;
    // An auto margin counts as 0 in `margin`. These flags let it take free space later, and on the
    // cross axis they switch stretching off.
    Pair<bool> margin_start_auto { false, false };
    Pair<bool> margin_end_auto { false, false };
    OptPair style_size;
    OptPair min_size;
    OptPair max_size;
    AlignItems align { AlignItems::Stretch };
    // The main size flexing starts from, before the item's limits apply.
    float base { 0 };
    // The base within the item's limits. It decides where lines break and whether a line grows or
    // shrinks.
    float hypothetical { 0 };
    // The main size after flexing, which is the one the item is placed with.
    float target { 0 };
    // The target is settled and the item takes no further share of free space. This has nothing to
    // do with a node's frozen layout.
    bool frozen { false };
    // How far the limits moved the size in the current round: positive when a minimum raised it,
    // negative when a maximum lowered it.
    float violation { 0 };
    float cross { 0 };
    Pair<float> position { 0, 0 };
};

// How free space spreads along a line or across the lines.
enum class Distribution { Start, End, Center, Between, Around, Evenly };

// `offset` comes before the first item or line; `between` is added after each one, on top of the
// style's gap.
struct Spacing {
    float offset { 0 };
    float between { 0 };
};

// Negative free space falls back as style sheets do: "between" to the start, the others centre.
Spacing distribute(Distribution d, float free, size_t n)
{
    float count = static_cast<float>(n);
    switch (d) {
    case Distribution::Start:
        break;
    case Distribution::End:
        // Also right for negative space: the overflow then sticks out at the start.
        return { free, 0 };
    case Distribution::Center:
        return { free / 2, 0 };
    case Distribution::Between:
        // A single item has no space between, and count - 1 would be a division by zero.
        if (free > 0 && n > 1)
            return { 0, free / (count - 1) };
        break;
    case Distribution::Around:
        // Half a share goes to each end: 90 over 3 items puts 15 before the first and 30 between
        // neighbours.
        if (free > 0)
            return { free / count / 2, free / count };
        return { free / 2, 0 };
    case Distribution::Evenly:
        // The ends get as much as the middle: 100 over 4 items gives five spaces of 20.
        if (free > 0)
            return { free / (count + 1), free / (count + 1) };
        return { free / 2, 0 };
    }
    return {};
}

Distribution to_distribution(JustifyContent j)
{
    switch (j) {
    case JustifyContent::End:
        return Distribution::End;
    case JustifyContent::Center:
        return Distribution::Center;
    case JustifyContent::SpaceBetween:
        return Distribution::Between;
    case JustifyContent::SpaceAround:
        return Distribution::Around;
    case JustifyContent::SpaceEvenly:
        return Distribution::Evenly;
    case JustifyContent::Start:
        break;
    }
    return Distribution::Start;
}

Distribution to_distribution(AlignContent a)
{
    switch (a) {
    case AlignContent::End:
        return Distribution::End;
    case AlignContent::Center:
        return Distribution::Center;
    case AlignContent::SpaceBetween:
        return Distribution::Between;
    case AlignContent::SpaceAround:
        return Distribution::Around;
    case AlignContent::SpaceEvenly:
        return Distribution::Evenly;
    // Stretched lines have already grown by the free space when they are distributed. Start
    // ignores the free space it is given, so it is not spent twice.
    case AlignContent::Start:
    case AlignContent::Stretch:
        break;
    }
    return Distribution::Start;
}

// The items from `begin` up to but not including `end`. `cross` is the line's thickness and
// `offset` its distance from the start of the content box.
struct Line {
    size_t begin { 0 };
    size_t end { 0 };
    float cross { 0 };
    float offset { 0 };
};

} // namespace

// Owns the nodes and the recursion over them. Nodes refer to each other by index, because adding a
// node may move the whole vector.
struct LayoutEngine::Impl {
    // The nodes of this frame are the first `count`; the rest are kept from earlier frames
    // with their vectors' storage, so a frame builds its tree without allocating it anew.
    std::vector<Node> nodes;
    // Also the id the next node gets; an id at or above it names no node of this frame.
    uint32_t count { 0 };
    // When off, the cache lookup and the shortcuts for sizes already known are skipped, in
    // `compute` and in `place`.
    bool reuse_answers { true };

    // The lists a flex container works with, one set per level of nesting, kept from call to
    // call: a frame lays out thousands of containers, each with a handful of items.
    struct FlexLists {
        std::vector<Item> items;
        std::vector<uint32_t> absolutes;
        std::vector<Line> lines;
    };
    std::deque<FlexLists> flex_lists; // a deque: a deeper level added leaves the others in place
    // The number of list sets in use by the compute_flex calls now running; sets beyond it are
    // idle and keep their storage.
    std::size_t flex_depth { 0 };
    // Lends the lists of the current depth to one compute_flex call and gives them back on every
    // way out of it. With a single shared set, a nested container would clear the lists its parent
    // is still walking.
    class FlexLevel {
    public:
        explicit FlexLevel(Impl& impl)
            : m_impl(impl)
        {
            if (impl.flex_depth == impl.flex_lists.size())
                impl.flex_lists.emplace_back();
            FlexLists& mine = impl.flex_lists[impl.flex_depth++];
            // Contents are left from the last call at this depth; clearing drops them and keeps
            // the capacity.
            mine.items.clear();
            mine.absolutes.clear();
            mine.lines.clear();
            lists = &mine;
        }
        ~FlexLevel() { --m_impl.flex_depth; }
        // A copy would give the same level back twice.
        FlexLevel(const FlexLevel&) = delete;
        FlexLevel& operator=(const FlexLevel&) = delete;
        FlexLists* lists;

    private:
        Impl& m_impl;
    };

    // The reference holds until the next call, which may move the vector. A reused node gets its
    // per-frame fields reset here, apart from the style and the two fixed edge sets, which each
    // request method writes. A field added to Node needs a reset in one of these places, or it
    // leaks from one frame into the next.
    Node& add()
    {
        if (count == nodes.size()) {
            nodes.emplace_back();
            return nodes[count++];
        }
        // Its style is written by whoever adds it.
        Node& n = nodes[count++];
        n.frozen.reset();
        n.frozen_missed = false;
        n.children.clear();
        n.measure = nullptr;
        n.location = { 0, 0 };
        n.size = { 0, 0 };
        n.cache.clear();
        n.parent = std::numeric_limits<uint32_t>::max();
        n.is_root = false;
        return n;
    }

    // `known` holds outer sizes the caller has decided, `parent_inner` is what percentages resolve
    // against, and `available` is the room for the sides still open. An empty value means unknown.
    // The result is an outer size.
    Pair<float> compute(uint32_t id, OptPair known, OptPair parent_inner, SpacePair available, Mode mode,
        Clamp clamp = Clamp::MinMax);
    Pair<float> compute_leaf(Node& node, OptPair size, const ResolvedEdges& pb, OptPair min, OptPair max,
        SpacePair available);
    Pair<float> compute_flex(uint32_t id, OptPair size, const ResolvedEdges& pb, OptPair min, OptPair max,
        SpacePair available, Mode mode);
    void layout_absolute(uint32_t child, Pair<float> container, const ResolvedEdges& border,
        const ResolvedEdges& padding, bool main_reverse, int main_axis, Mode mode);
    void hide(uint32_t id);

    // Lays out a child at the size its parent gave it.
    void place(uint32_t child, Pair<float> size, OptPair parent_inner)
    {
        Node& c = nodes[child];
        // A leaf placed takes its size as it is: nothing to measure, nothing inside to place.
        if (reuse_answers && !c.frozen && (c.children.empty() || c.measure)) {
            c.size = size;
            return;
        }
        // Both sides are known and the room equals them. freeze records its last answer for
        // exactly this question, so a frozen node finds it when it is placed.
        compute(child, { size[0], size[1] }, parent_inner,
            { AvailableSpace::definite(px(size[0])), AvailableSpace::definite(px(size[1])) }, Mode::PerformLayout);
    }
};

// Zeroes a subtree that is not displayed. The layout does not visit it, so results of an earlier
// computation could otherwise remain in it.
void LayoutEngine::Impl::hide(uint32_t id)
{
    Node& n = nodes[id];
    n.size = { 0, 0 };
    n.location = { 0, 0 };
    for (uint32_t c : n.children)
        hide(c);
}

// Resolves limits and size against the parent, then leaves the rest to the frozen answers, the
// leaf or the flex container.
Pair<float> LayoutEngine::Impl::compute(uint32_t id, OptPair known, OptPair parent_inner, SpacePair available,
    Mode mode, Clamp clamp)
{
    Node& node = nodes[id];
    // A layout pass may not be answered from the cache: it has to run so that the descendants are
    // placed.
    if (mode == Mode::ComputeSize && reuse_answers) {
        for (const auto& e : node.cache)
            if (e.known == known && e.available == available && e.clamp == clamp)
                return e.size;
    }
    const NodeStyle& s = node.style;
    const ResolvedEdges pb = node.fixed_pb ? *node.fixed_pb : padding_and_border(s, parent_inner[0]);
    OptPair size, min, max;
    for (int a = 0; a < 2; ++a) {
        min[a] = s.min_size[a].resolve(parent_inner[a]);
        max[a] = s.max_size[a].resolve(parent_inner[a]);
        // A box is never smaller than its padding and border.
        if (clamp == Clamp::ContentOnly)
            min[a] = max[a] = std::nullopt;
        // The minimum has a value from here on, also under ContentOnly. With padding of 10 on both
        // sides it is at least 20.
        min[a] = std::max(min[a].value_or(0), pb.sum(a));
        // A size from the caller is taken as it is; only the node's own style size is held to its
        // limits.
        size[a] = known[a];
        if (!size[a]) {
            if (auto v = s.size[a].resolve(parent_inner[a]))
                size[a] = clamp_size(*v, min[a], max[a]);
        }
    }
    // A size question with both sides known has its answer without the subtree: a leaf takes
    // what it is given, a container never less than its padding and border. The layout pass
    // that places the node asks its children again, with the size it finally gets.
    if (mode == Mode::ComputeSize && known[0] && known[1] && !node.frozen && reuse_answers) {
        // The same test as in the dispatch below. The two must agree, or this shortcut would
        // answer differently from the full computation.
        const bool container = !node.children.empty() && !node.measure;
        Pair<float> result;
        // Mirrors what compute_flex returns: a container given 15 with 20 of padding and border
        // answers 20, and given 100 it answers 100.
        for (int a = 0; a < 2; ++a)
            result[a] = container ? std::max(0.0f, *size[a] - pb.sum(a)) + pb.sum(a) : *size[a];
        // The cap keeps the linear search short; an answer left out is only computed again.
        if (node.cache.size() < 8)
            node.cache.push_back({ known, available, clamp, result });
        return result;
    }
    Pair<float> result;
    if (node.frozen) {
        // The answers of the subtree this leaf stands in for; the same question, the same size.
        bool found = false;
        for (const auto& e : node.frozen->answers)
            if (e.known == known && e.available == available && e.clamp == clamp) {
                result = e.size;
                found = true;
                break;
            }
        if (!found) {
            // Not an error: a side that is known or styled keeps that size, the other takes the
            // size it had when frozen, and the flag lets the caller find out.
            node.frozen_missed = true;
            for (int a = 0; a < 2; ++a)
                result[a] = size[a].value_or(node.frozen->size[a]);
        }
    } else if (node.children.empty() || node.measure)
        result = compute_leaf(node, size, pb, min, max, available);
    else
        result = compute_flex(id, size, pb, min, max, available, mode);
    // Size questions try out rooms the node may never get, so only the layout pass may write its
    // size.
    if (mode == Mode::PerformLayout)
        node.size = result;
    else if (node.cache.size() < 8)
        node.cache.push_back({ known, available, clamp, result });
    return result;
}

// The measure function is asked only while a side is open. It deals in content sizes, so padding
// and border come off before the call and go back on after it: measured 50 with 20 of edges makes
// 70. Without a measure function the content is zero.
Pair<float> LayoutEngine::Impl::compute_leaf(Node& node, OptPair size, const ResolvedEdges& pb, OptPair min,
    OptPair max, SpacePair available)
{
    Pair<float> content { 0, 0 };
    if (node.measure && (!size[0] || !size[1])) {
        Size<std::optional<Pixels>> known;
        if (size[0])
            known.width = px(std::max(0.0f, *size[0] - pb.sum(0)));
        if (size[1])
            known.height = px(std::max(0.0f, *size[1] - pb.sum(1)));
        Size<AvailableSpace> room { shrink_space(available[0], pb.sum(0)), shrink_space(available[1], pb.sum(1)) };
        // A known size is the room for the other axis.
        if (size[0])
            room.width = AvailableSpace::definite(*known.width);
        if (size[1])
            room.height = AvailableSpace::definite(*known.height);
        Size<Pixels> measured = node.measure(known, room);
        content = { measured.width.value, measured.height.value };
    }
    Pair<float> out;
    // Sides already known went through their limits before; only measured ones are clamped here.
    for (int a = 0; a < 2; ++a)
        out[a] = size[a] ? *size[a] : clamp_size(content[a] + pb.sum(a), min[a], max[a]);
    return out;
}

// Sizes and places a child that is out of the flow. It runs after the items are placed, when the
// container's outer size is final, and it affects neither that size nor the siblings.
void LayoutEngine::Impl::layout_absolute(uint32_t child, Pair<float> container, const ResolvedEdges& border,
    const ResolvedEdges& padding, bool main_reverse, int main_axis, Mode mode)
{
    const NodeStyle cs = nodes[child].style;
    // The containing block is the padding box.
    OptPair cb { container[0] - border.sum(0), container[1] - border.sum(1) };
    ResolvedEdges margin = resolve_edges(cs.margin, cb[0]);
    Pair<std::optional<float>> start, end;
    OptPair known;
    for (int a = 0; a < 2; ++a) {
        start[a] = edge_start(cs.inset, a).resolve(cb[a]);
        end[a] = edge_end(cs.inset, a).resolve(cb[a]);
        known[a] = cs.size[a].resolve(cb[a]);
        // Without a size, two insets stretch the child between them: 20 and 30 in a block of 300
        // leave 250, less the margins.
        if (!known[a] && start[a] && end[a])
            known[a] = std::max(0.0f, *cb[a] - *start[a] - *end[a] - margin.sum(a));
        // The limits have to be applied here, because `compute` takes a known size without
        // clamping it.
        if (known[a]) {
            auto mn = cs.min_size[a].resolve(cb[a]);
            auto mx = cs.max_size[a].resolve(cb[a]);
            known[a] = clamp_size(*known[a], mn, mx);
        }
    }
    SpacePair room;
    for (int a = 0; a < 2; ++a) {
        // An inset that is not set counts as zero: a start inset of 40 in a block of 200 leaves
        // room for 160.
        float r = *cb[a] - start[a].value_or(0) - end[a].value_or(0) - margin.sum(a);
        room[a] = AvailableSpace::definite(px(std::max(0.0f, r)));
    }
    // Positions use this answer and not `known`, as a container whose padding and border need more
    // space answers with more.
    Pair<float> sz = compute(child, known, cb, room, Mode::ComputeSize);
    Pair<float> loc;
    // The start inset wins over the end one, and both are measured from the inside of the border.
    // With neither, the child sits at the start of the content box, or at its main end when the
    // direction is reversed.
    for (int a = 0; a < 2; ++a) {
        if (start[a])
            loc[a] = border.start[a] + *start[a] + margin.start[a];
        else if (end[a])
            loc[a] = border.start[a] + *cb[a] - *end[a] - sz[a] - margin.end[a];
        else if (a == main_axis && main_reverse)
            loc[a] = container[a] - border.end[a] - padding.end[a] - sz[a] - margin.end[a];
        else
            loc[a] = border.start[a] + padding.start[a] + margin.start[a];
    }
    if (mode == Mode::PerformLayout) {
        place(child, sz, cb);
        nodes[child].location = loc;
    }
}

// Collects the items, finds their base sizes, breaks them into lines and shares out the main
// space; then it sizes items and lines across, and only in a layout pass gives positions. The
// order matters: cross sizes depend on final main sizes, as the height of wrapped text depends on
// its width.
Pair<float> LayoutEngine::Impl::compute_flex(uint32_t id, OptPair size, const ResolvedEdges& pb, OptPair min,
    OptPair max, SpacePair available, Mode mode)
{
    // No node is added while a layout computes, so references into `nodes` hold.
    const NodeStyle& style = nodes[id].style;
    const std::vector<uint32_t>& children = nodes[id].children;
    // Indexes into the pairs: a row has main 0 and cross 1, a column the other way round.
    const int main = is_row(style.direction) ? 0 : 1;
    const int cross = 1 - main;
    const bool reverse = is_reverse(style.direction);
    const bool wrap = style.wrap != FlexWrap::NoWrap;

    // The content box. A side left empty here is found from the items: the main one after line
    // breaking, the cross one after the lines are sized.
    OptPair inner;
    SpacePair inner_space;
    for (int a = 0; a < 2; ++a) {
        if (size[a])
            inner[a] = std::max(0.0f, *size[a] - pb.sum(a));
        inner_space[a] = inner[a] ? AvailableSpace::definite(px(*inner[a])) : shrink_space(available[a], pb.sum(a));
        // An open side offers no more than the container's maximum allows: 500 available, with a
        // maximum of 320 and 20 of padding, becomes 300.
        if (!inner[a] && inner_space[a].is_definite() && max[a])
            inner_space[a].value = std::min(inner_space[a].value, std::max(0.0f, *max[a] - pb.sum(a)));
    }
    // Percentages of children resolve against the definite inner size only.
    OptPair reference = inner;
    // A percentage gap on a side still open counts as zero, and is not resolved again once the
    // size is found.
    Pair<float> gap { style.gap[0].resolve_or_zero(inner[0]), style.gap[1].resolve_or_zero(inner[1]) };
    float main_gap = gap[main], cross_gap = gap[cross];

    // Must live as long as `items`, `absolutes` and `lines` are used, since they refer to the
    // lists it holds.
    FlexLevel level(*this);
    std::vector<Item>& items = level.lists->items;
    items.reserve(children.size());
    std::vector<uint32_t>& absolutes = level.lists->absolutes;
    for (uint32_t c : children) {
        const NodeStyle& cs = nodes[c].style;
        // A child that is not displayed takes no space, not even a gap.
        if (cs.display == Display::None) {
            if (mode == Mode::PerformLayout)
                hide(c);
            continue;
        }
        if (cs.position == Position::Absolute) {
            // Set aside until the end, because its containing block depends on the container's
            // final size.
            absolutes.push_back(c);
            continue;
        }
        Item it;
        it.node = c;
        it.margin = nodes[c].fixed_margin ? *nodes[c].fixed_margin : resolve_edges(cs.margin, reference[0]);
        for (int a = 0; a < 2; ++a) {
            it.margin_start_auto[a] = edge_start(cs.margin, a).is_auto();
            it.margin_end_auto[a] = edge_end(cs.margin, a).is_auto();
            it.style_size[a] = cs.size[a].resolve(reference[a]);
            it.min_size[a] = cs.min_size[a].resolve(reference[a]);
            it.max_size[a] = cs.max_size[a].resolve(reference[a]);
        }
        it.align = cs.align_self.value_or(style.align_items);
        items.push_back(it);
    }

    // Whether the item takes its cross size from its line. A size of its own or an auto margin on
    // that axis prevents it; a percentage that could not be resolved counts as no size.
    auto stretches = [&](const Item& it) {
        return it.align == AlignItems::Stretch && !it.style_size[cross] && !it.margin_start_auto[cross]
            && !it.margin_end_auto[cross];
    };
    // The cross size an item is known to take before its line is sized.
    auto known_cross = [&](const Item& it) -> std::optional<float> {
        if (it.style_size[cross])
            return clamp_size(*it.style_size[cross], it.min_size[cross], it.max_size[cross]);
        // A single line is as thick as the container, so the stretched size is known in advance.
        // With wrapping a line's thickness comes from its items, and stretching waits until the
        // lines are sized.
        if (!wrap && inner[cross] && stretches(it))
            return clamp_size(std::max(0.0f, *inner[cross] - it.margin.sum(cross)), it.min_size[cross],
                it.max_size[cross]);
        return std::nullopt;
    };
    // Asks for the item's main size in the given main room. The cross size is passed along when
    // known, so text in a column can report its height for the width it will get.
    auto measure_main = [&](const Item& it, AvailableSpace main_space, Clamp clamp) {
        OptPair k;
        k[cross] = known_cross(it);
        SpacePair room;
        room[main] = main_space;
        room[cross] = shrink_space(inner_space[cross], it.margin.sum(cross));
        return compute(it.node, k, reference, room, Mode::ComputeSize, clamp)[main];
    };

    // Flex base and hypothetical main sizes.
    AvailableSpace content_space = inner_space[main].kind == AvailableSpace::Kind::MinContent
        ? AvailableSpace::min_content()
        : AvailableSpace::max_content();
    for (Item& it : items) {
        const NodeStyle& cs = nodes[it.node].style;
        // A basis that resolves wins over the style size, which wins over measuring the content. A
        // percentage basis in a container of unknown main size falls through to the other two.
        std::optional<float> basis = cs.basis.resolve(reference[main]);
        if (basis)
            it.base = *basis;
        else if (it.style_size[main])
            it.base = *it.style_size[main];
        else
            it.base = measure_main(it, content_space, Clamp::ContentOnly);
        // The automatic minimum of a flex item is its min-content size unless it clips its content.
        if (!it.min_size[main] && cs.min_size[main].is_auto() && cs.overflow[main] == Overflow::Visible) {
            // The automatic minimum never exceeds what the item asks for: content of 120 with a
            // styled size of 80 gives 80, so the item is not forced wider than its own size.
            float content_min = measure_main(it, AvailableSpace::min_content(), Clamp::MinMax);
            if (it.style_size[main])
                content_min = std::min(content_min, *it.style_size[main]);
            if (it.max_size[main])
                content_min = std::min(content_min, *it.max_size[main]);
            // Stored as if the style had set it, so the flexing rounds below keep to it as well.
            it.min_size[main] = content_min;
        }
        it.hypothetical = clamp_size(it.base, it.min_size[main], it.max_size[main]);
    }

    // Lines.
    std::vector<Line>& lines = level.lists->lines;
    {
        // The room for a line: the known inner size, else the room offered. It is zero for
        // min-content, so that even small items wrap.
        float limit = infinity;
        if (inner[main])
            limit = *inner[main];
        else if (inner_space[main].is_definite())
            limit = inner_space[main].value;
        else if (inner_space[main].kind == AvailableSpace::Kind::MinContent)
            limit = 0;
        Line line;
        float used = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypothetical + items[i].margin.sum(main);
            // The first item of a line stays however large it is, so wrapping leaves no line
            // empty. With a limit of 100, a gap of 10 and items of 40, two items use 90, and the
            // third would need 140 and starts a new line.
            if (wrap && i > line.begin && used + main_gap + outer > limit) {
                line.end = i;
                lines.push_back(line);
                line = Line { i, i };
                used = 0;
            }
            used += (i > line.begin ? main_gap : 0) + outer;
        }
        // This line is added even when there are no items; later steps use lines[0] without
        // checking.
        line.end = items.size();
        lines.push_back(line);
    }

    // The container's inner main size.
    if (!inner[main]) {
        float longest = 0;
        for (const Line& l : lines) {
            float sum = 0;
            for (size_t i = l.begin; i < l.end; ++i)
                sum += items[i].hypothetical + items[i].margin.sum(main) + (i > l.begin ? main_gap : 0);
            longest = std::max(longest, sum);
        }
        // Boxes take at most the width they are offered (shrink to fit); heights follow the content.
        if (main == 0 && inner_space[main].is_definite())
            longest = std::min(longest, inner_space[main].value);
        // Limits apply to the outer size, so edges go on before clamping and come off after: items
        // of 50, edges of 20 and a minimum of 100 leave an inner size of 80.
        float outer = clamp_size(longest + pb.sum(main), min[main], max[main]);
        inner[main] = std::max(0.0f, outer - pb.sum(main));
    }
    const float inner_main = *inner[main];

    // Resolving the flexible lengths of each line.
    for (const Line& l : lines) {
        float used = 0;
        for (size_t i = l.begin; i < l.end; ++i)
            used += items[i].hypothetical + items[i].margin.sum(main) + (i > l.begin ? main_gap : 0);
        // Decided once for the line, from hypothetical sizes; a line does not switch between
        // growing and shrinking during the rounds.
        bool growing = used < inner_main;
        for (size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            const NodeStyle& cs = nodes[it.node].style;
            float factor = growing ? cs.grow : cs.shrink;
            it.target = it.hypothetical;
            // Settled from the start are items with no factor and items whose limits already work
            // against the direction: a base of 200 held to 150 by a maximum cannot grow.
            it.frozen = factor == 0 || (growing && it.base > it.hypothetical) || (!growing && it.base < it.hypothetical);
        }
        // The test keeps the unsigned subtraction from wrapping round on an empty line.
        float gaps = main_gap * static_cast<float>(l.end - l.begin > 0 ? l.end - l.begin - 1 : 0);
        // Settled items count with their target and open ones with their base, so the result
        // changes from round to round. It is negative when the line overflows.
        auto free_space = [&] {
            float sum = gaps;
            for (size_t i = l.begin; i < l.end; ++i)
                sum += (items[i].frozen ? items[i].target : items[i].base) + items[i].margin.sum(main);
            return inner_main - sum;
        };
        const float initial_free = free_space();
        // Each round settles at least one open item, and the loop ends when none is left. Items
        // still open after the last round keep their latest target.
        for (int round = 0; round < 64; ++round) {
            bool any = false;
            float sum_factor = 0, sum_scaled = 0;
            for (size_t i = l.begin; i < l.end; ++i) {
                if (items[i].frozen)
                    continue;
                any = true;
                const NodeStyle& cs = nodes[items[i].node].style;
                sum_factor += growing ? cs.grow : cs.shrink;
                // Shrinking is weighted by size as well as factor, so a large item gives up more
                // than a small one.
                sum_scaled += cs.shrink * items[i].base;
            }
            if (!any)
                break;
            float remaining = free_space();
            // Factors adding up to less than one hand out only that part of the space: a single
            // item with a grow of 0.5 and 100 free takes 50.
            if (sum_factor < 1) {
                float scaled = initial_free * sum_factor;
                if (std::fabs(scaled) < std::fabs(remaining))
                    remaining = scaled;
            }
            float violation = 0;
            for (size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen)
                    continue;
                const NodeStyle& cs = nodes[it.node].style;
                // Bases of 100 and 50, both with a shrink of 1 and 30 too long together, lose 20
                // and 10. When the divisor would be zero the item keeps its base.
                float unclamped = it.base;
                if (growing && sum_factor > 0)
                    unclamped = it.base + remaining * cs.grow / sum_factor;
                else if (!growing && sum_scaled > 0)
                    unclamped = it.base + remaining * (cs.shrink * it.base) / sum_scaled;
                float clamped = std::max(0.0f, clamp_size(unclamped, it.min_size[main], it.max_size[main]));
                it.violation = clamped - unclamped;
                violation += it.violation;
                it.target = clamped;
            }
            // Freeze everything when nothing was clamped, else the items clamped the way the total went.
            for (size_t i = l.begin; i < l.end; ++i) {
                Item& it = items[i];
                if (it.frozen)
                    continue;
                // A positive total means minimums added more than maximums took away. The raised
                // items settle, and the others share again what is then left; a negative total
                // works the other way.
                if (violation == 0 || (violation > 0 && it.violation > 0) || (violation < 0 && it.violation < 0))
                    it.frozen = true;
            }
        }
    }

    // Hypothetical cross sizes.
    for (Item& it : items) {
        // The main size is now final, so the item is asked how thick it is at that size.
        OptPair k;
        k[main] = it.target;
        k[cross] = known_cross(it);
        SpacePair room;
        room[main] = AvailableSpace::definite(px(it.target));
        room[cross] = shrink_space(inner_space[cross], it.margin.sum(cross));
        it.cross = compute(it.node, k, reference, room, Mode::ComputeSize)[cross];
    }
    for (Line& l : lines) {
        l.cross = 0;
        for (size_t i = l.begin; i < l.end; ++i)
            l.cross = std::max(l.cross, items[i].cross + items[i].margin.sum(cross));
    }
    // A single line fills a known cross size, whether its items are thicker or thinner than that.
    if (!wrap && inner[cross])
        lines[0].cross = *inner[cross];

    // The container's inner cross size.
    if (!inner[cross]) {
        float sum = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            sum += lines[i].cross + (i > 0 ? cross_gap : 0);
        float outer = clamp_size(sum + pb.sum(cross), min[cross], max[cross]);
        inner[cross] = std::max(0.0f, outer - pb.sum(cross));
        // Taken after clamping, so a minimum also reaches the items that stretch: a line of 30 in
        // a container held to an inner size of 100 becomes 100.
        if (!wrap)
            lines[0].cross = *inner[cross];
    }
    const float inner_cross = *inner[cross];

    Pair<float> outer;
    outer[main] = inner_main + pb.sum(main);
    outer[cross] = inner_cross + pb.sum(cross);
    // A size question needs no positions.
    if (mode == Mode::ComputeSize)
        return outer;

    // Lines along the cross axis.
    {
        float total = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            total += lines[i].cross + (i > 0 ? cross_gap : 0);
        // A single line already fills the content box, which leaves nothing to distribute.
        float free = wrap ? inner_cross - total : 0;
        size_t n = lines.size();
        // Lines take equal shares whatever their size: 60 free over 3 lines adds 20 to each.
        if (style.align_content == AlignContent::Stretch && free > 0)
            for (Line& l : lines)
                l.cross += free / static_cast<float>(n);
        auto [offset, between] = distribute(to_distribution(style.align_content), free, n);
        for (size_t i = 0; i < n; ++i) {
            lines[i].offset = offset;
            offset += lines[i].cross + cross_gap + between;
        }
        // Mirrors each line within the content box: a line of 30 at offset 0 in 100 moves to 70.
        if (style.wrap == FlexWrap::WrapReverse)
            for (Line& l : lines)
                l.offset = inner_cross - l.offset - l.cross;
    }

    // Stretching and cross positions.
    for (const Line& l : lines) {
        for (size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            // Line sizes are final only now, so stretched items take theirs here; `place` then
            // lays out their contents at this size.
            if (stretches(it)) {
                it.cross = clamp_size(std::max(0.0f, l.cross - it.margin.sum(cross)), it.min_size[cross],
                    it.max_size[cross]);
            }
            float free = l.cross - it.cross - it.margin.sum(cross);
            float pos = 0;
            bool auto_start = it.margin_start_auto[cross], auto_end = it.margin_end_auto[cross];
            // Auto margins replace alignment on this axis: one at the start pushes the item to the
            // end, two centre it. An item thicker than its line stays at the start.
            if (auto_start || auto_end) {
                if (auto_start && auto_end)
                    pos = std::max(0.0f, free) / 2;
                else if (auto_start)
                    pos = std::max(0.0f, free);
            } else {
                switch (it.align) {
                case AlignItems::End:
                    pos = free;
                    break;
                case AlignItems::Center:
                    pos = free / 2;
                    break;
                default:
                    break;
                }
                // Start and end change sides in a reversed wrap: with 20 free, Start moves to 20
                // and End to 0.
                if (style.wrap == FlexWrap::WrapReverse && it.align != AlignItems::Center
                    && it.align != AlignItems::Stretch)
                    pos = free - pos;
            }
            it.position[cross] = pb.start[cross] + l.offset + it.margin.start[cross] + pos;
        }
    }

    // Main positions: auto margins take the free space first, then justification.
    for (const Line& l : lines) {
        size_t n = l.end - l.begin;
        float used = 0;
        int auto_margins = 0;
        for (size_t i = l.begin; i < l.end; ++i) {
            used += items[i].target + items[i].margin.sum(main) + (i > l.begin ? main_gap : 0);
            // Sides are counted, not items, so an item with both margins auto gets two shares.
            auto_margins += items[i].margin_start_auto[main] + items[i].margin_end_auto[main];
        }
        float free = inner_main - used;
        float per_auto = 0;
        Spacing spacing;
        // Any auto margin puts justification out of action for the line. With 90 free and three
        // auto sides each gets 30; on overflow they get nothing.
        if (auto_margins > 0)
            per_auto = std::max(0.0f, free) / static_cast<float>(auto_margins);
        else
            spacing = distribute(to_distribution(style.justify), free, n);
        auto [offset, between] = spacing;
        float cursor = offset;
        // Positions run in child order from the main start. The gap added after the last item is
        // not used.
        for (size_t i = l.begin; i < l.end; ++i) {
            Item& it = items[i];
            if (it.margin_start_auto[main])
                cursor += per_auto;
            cursor += it.margin.start[main];
            float pos = cursor;
            cursor += it.target + it.margin.end[main] + main_gap + between;
            if (it.margin_end_auto[main])
                cursor += per_auto;
            // Mirrors the finished position, which also turns justification round: an item of 50
            // at 0 in an inner size of 200 goes to 150.
            it.position[main] = pb.start[main] + (reverse ? inner_main - pos - it.target : pos);
        }
    }

    {
        for (Item& it : items) {
            Pair<float> sz;
            sz[main] = it.target;
            sz[cross] = it.cross;
            // This stores the child's size and lays out its contents; the location is left to the
            // lines below.
            place(it.node, sz, inner);
            Pair<float> loc = it.position;
            // Relative insets move the box without moving its siblings.
            const NodeStyle& cs = nodes[it.node].style;
            // Left and top win over right and bottom: left 10 moves the box 10 to the right, right
            // 10 moves it 10 to the left.
            for (int a = 0; a < 2; ++a) {
                if (auto s = edge_start(cs.inset, a).resolve(inner[a]))
                    loc[a] += *s;
                else if (auto e = edge_end(cs.inset, a).resolve(inner[a]))
                    loc[a] -= *e;
            }
            nodes[it.node].location = loc;
        }
        // Splits the combined edges again, because absolute children measure their insets from the
        // inside of the border but start inside the padding when they have none.
        ResolvedEdges border = resolve_edges(style.border, inner[0]);
        ResolvedEdges padding;
        for (int a = 0; a < 2; ++a) {
            padding.start[a] = pb.start[a] - border.start[a];
            padding.end[a] = pb.end[a] - border.end[a];
        }
        for (uint32_t c : absolutes)
            layout_absolute(c, outer, border, padding, reverse, main, mode);
    }
    return outer;
}

LayoutEngine::LayoutEngine()
    : m_impl(std::make_unique<Impl>())
{
}

// Defined here, where Impl is complete, so that its owner can destroy it.
LayoutEngine::~LayoutEngine() = default;

// Adds a node over children requested earlier in the same frame; an id that does not exist yet is
// fatal. Without children the node is an empty leaf, sized by its style and edges.
LayoutId LayoutEngine::request_layout(const Style& style, Pixels rem_size, std::span<const LayoutId> children)
{
    for (LayoutId c : children)
        if (c.value >= m_impl->count)
            base::fatal("layout child does not exist");
    // Read before the node is added, which raises the count.
    uint32_t id = m_impl->count;
    Node& node = m_impl->add();
    to_node_style(node.style, style, rem_size);
    node.fixed_pb = fixed_padding_and_border(node.style);
    node.fixed_margin = fixed_margin(node.style);
    node.children.reserve(children.size());
    for (LayoutId c : children) {
        node.children.push_back(c.value);
        // Lets layout_bounds walk upwards.
        m_impl->nodes[c.value].parent = id;
    }
    return LayoutId { id };
}

// Adds a leaf sized by a callback. During a layout it may be called several times with different
// rooms, or not at all when both sides are known, so it should not count on being run once.
// clear() lets go of it.
LayoutId LayoutEngine::request_measured_layout(const Style& style, Pixels rem_size, MeasureFn measure)
{
    uint32_t id = m_impl->count;
    Node& node = m_impl->add();
    to_node_style(node.style, style, rem_size);
    node.fixed_pb = fixed_padding_and_border(node.style);
    node.fixed_margin = fixed_margin(node.style);
    node.measure = std::move(measure);
    return LayoutId { id };
}

// Computes the subtree under `root`. Remembered answers are dropped first, because the room or the
// root's style may differ from the last computation.
void LayoutEngine::compute_layout(LayoutId root, Size<AvailableSpace> available)
{
    if (root.value >= m_impl->count)
        base::fatal("layout root does not exist");
    // Only this root's subtree: the answers other roots gave stay for those who keep them.
    std::vector<uint32_t> open { root.value };
    while (!open.empty()) {
        Node& n = m_impl->nodes[open.back()];
        open.pop_back();
        n.cache.clear();
        open.insert(open.end(), n.children.begin(), n.children.end());
    }
    // The root has no parent box, so its percentages resolve against the room where that is
    // definite and stay unresolved where it is not.
    OptPair parent;
    if (available.width.is_definite())
        parent[0] = available.width.value;
    if (available.height.is_definite())
        parent[1] = available.height.value;
    // No side is known: the root's size comes from its style, its content and the room.
    m_impl->compute(root.value, {}, parent, { available.width, available.height }, Mode::PerformLayout);
    m_impl->nodes[root.value].location = { 0, 0 };
    m_impl->nodes[root.value].is_root = true;
}

// To be called after the layout and before clear(), while the node still has its size and answers.
// The record holds copies, so it stays usable when the nodes are reused.
FrozenLayout LayoutEngine::freeze(LayoutId id) const
{
    if (id.value >= m_impl->count)
        base::fatal("layout node does not exist");
    const Node& node = m_impl->nodes[id.value];
    auto frozen = std::make_shared<FrozenLayoutData>();
    frozen->style = node.style;
    frozen->answers = node.cache;
    frozen->size = node.size;
    // How its parent placed it: asked with its final size known.
    frozen->answers.push_back({ { node.size[0], node.size[1] },
        { AvailableSpace::definite(px(node.size[0])), AvailableSpace::definite(px(node.size[1])) }, Clamp::MinMax,
        node.size });
    return frozen;
}

// Adds a childless node that answers from the record. The record is shared and not used up, so it
// can be requested again in later frames.
LayoutId LayoutEngine::request_frozen_layout(const FrozenLayout& frozen)
{
    if (!frozen)
        base::fatal("request_frozen_layout without a frozen layout");
    uint32_t id = m_impl->count;
    Node& node = m_impl->add();
    // The parent still reads margins, flex factors and limits from the node, so it needs the style
    // as well as the answers.
    node.style = frozen->style;
    node.fixed_pb = fixed_padding_and_border(node.style);
    node.fixed_margin = fixed_margin(node.style);
    node.frozen = frozen;
    return LayoutId { id };
}

// Worth asking after a layout: true means the subtree was asked something it had no answer for, so
// the sizes around it may differ from a full computation. An unknown id gives false and is not
// fatal.
bool LayoutEngine::frozen_missed(LayoutId id) const
{
    return id.value < m_impl->count && m_impl->nodes[id.value].frozen_missed;
}

// Fixes the root's size by overwriting its style and removing its limits. The change stays on the
// node for later computations of the frame. Padding and border larger than `size` still make the
// box larger.
void LayoutEngine::compute_layout_exact(LayoutId root, Size<Pixels> size)
{
    if (root.value >= m_impl->count)
        base::fatal("layout root does not exist");
    NodeStyle& style = m_impl->nodes[root.value].style;
    style.size = { Dim { Dim::Kind::Px, size.width.value }, Dim { Dim::Kind::Px, size.height.value } };
    style.min_size = { Dim {}, Dim {} };
    style.max_size = { Dim {}, Dim {} };
    compute_layout(root, { AvailableSpace::definite(size.width), AvailableSpace::definite(size.height) });
}

// The position is relative to the root of the computation: a node at 5 in a parent at 20 below the
// root has x 25. The size is the outer one.
Bounds<Pixels> LayoutEngine::layout_bounds(LayoutId id) const
{
    if (id.value >= m_impl->count)
        base::fatal("layout node does not exist");
    // Locations are relative to the parent; sum them up to the root of the computation.
    const auto& nodes = m_impl->nodes;
    float x = 0, y = 0;
    for (uint32_t n = id.value; n != std::numeric_limits<uint32_t>::max(); n = nodes[n].parent) {
        x += nodes[n].location[0];
        y += nodes[n].location[1];
        // A node computed as a root can have a parent too; its location and those above it are not
        // part of this computation.
        if (nodes[n].is_root)
            break;
    }
    const Node& node = nodes[id.value];
    return { { px(x), px(y) }, { px(node.size[0]), px(node.size[1]) } };
}

// Ends the frame: ids handed out so far no longer name anything. The nodes remain in the vector,
// to be reset one by one as they are added again.
void LayoutEngine::clear()
{
    // What the measure functions hold (text layouts) and frozen answers go with the frame.
    for (uint32_t i = 0; i < m_impl->count; ++i) {
        m_impl->nodes[i].measure = nullptr;
        m_impl->nodes[i].frozen.reset();
    }
    m_impl->count = 0;
}

size_t LayoutEngine::node_count() const { return m_impl->count; }

// Applies to the computations that follow. Answers are still stored while reuse is off, but not
// looked up.
void LayoutEngine::set_reuse_answers(bool reuse) { m_impl->reuse_answers = reuse; }

} // namespace gui
