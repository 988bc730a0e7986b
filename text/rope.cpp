/*
 * Stores UTF-8 text in a balanced tree: leaves hold chunks of text, and inner nodes hold their
 * children with the counts of each. Reads go down from the root, subtracting the counts of the
 * children they pass, and so convert between bytes, characters, UTF-16 units and rows while
 * scanning only one leaf. An edit first tries to change one leaf and the nodes above it; failing
 * that, it rebuilds the touched nodes, merges those too small and makes a new root. Ropes can
 * share nodes, so a node is written in place only when no other owner can reach it.
 */
#include "text/rope.hpp"

#include "base/fatal.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace text {

namespace detail {

// Leaves hold whole characters; a full leaf is split in two halves that still count as
// full enough, so most leaves stay between the two bounds.
constexpr std::size_t kMaxLeafBytes = Rope::max_chunk_bytes;
constexpr std::size_t kSplitLeafBytes = kMaxLeafBytes - 8; // room for moving cuts to character starts
// A leaf below this is merged with a neighbour. The root is exempt when it is a leaf, since a
// short text has nothing to merge with.
constexpr std::size_t kMinLeafBytes = 384;
constexpr std::size_t kMaxChildren = 16;
// Half of kMaxChildren, so that one child too many, 17, still splits into two parents of 8 and 9.
constexpr std::size_t kMinChildren = 8;

// Has no virtual functions: height alone tells a Leaf from an Inner, and the casts below depend on
// it. Nodes are created with make_shared of their real type, whose control block destroys that
// type even through a pointer to const Node.
struct Node {
    std::uint8_t height { 0 }; // 0 for leaves
    TextSummary summary;
};

struct Leaf : Node {
    std::string text;
};

// Keeps its children's summaries beside the pointers so that a descent reads one node.
struct Inner : Node {
    std::size_t count { 0 };
    std::array<std::shared_ptr<const Node>, kMaxChildren> children;
    std::array<TextSummary, kMaxChildren> sums;
};

} // namespace detail

namespace {

using detail::Inner;
using detail::kMaxChildren;
using detail::kMaxLeafBytes;
using detail::kMinChildren;
using detail::kMinLeafBytes;
using detail::kSplitLeafBytes;
using detail::Leaf;
using detail::Node;
using NodePtr = std::shared_ptr<const Node>;
using NodeList = std::vector<NodePtr>;

const Leaf& as_leaf(const Node& node) { return static_cast<const Leaf&>(node); }
const Inner& as_inner(const Node& node) { return static_cast<const Inner&>(node); }

using base::utf8::is_continuation;

// Moves back to the start of the character that the offset lies in; 0 and the end of the text are
// boundaries already. In "aäb" offset 2 is inside the ä and becomes 1.
std::size_t floor_boundary(std::string_view text, std::size_t at)
{
    while (at > 0 && at < text.size() && is_continuation(static_cast<unsigned char>(text[at])))
        --at;
    return at;
}

std::size_t ceil_boundary(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

NodePtr make_leaf(std::string_view text)
{
    auto leaf = std::make_shared<Leaf>();
    leaf->text.assign(text);
    leaf->summary = TextSummary::of(leaf->text);
    return leaf;
}

// Needs at least one child, and all of one height, since the first one sets the parent's height.
// The summaries must be added in text order, because the length of the last row depends on what
// comes last.
NodePtr make_inner(const NodePtr* children, std::size_t count)
{
    auto inner = std::make_shared<Inner>();
    inner->height = static_cast<std::uint8_t>(children[0]->height + 1);
    inner->count = count;
    for (std::size_t i = 0; i < count; ++i) {
        inner->children[i] = children[i];
        inner->sums[i] = children[i]->summary;
        inner->summary += children[i]->summary;
    }
    return inner;
}

bool underfull(const Node& node)
{
    return node.height == 0 ? as_leaf(node).text.size() < kMinLeafBytes : as_inner(node).count < kMinChildren;
}

// Cuts text into leaves of nearly equal size, each on character boundaries.
void push_leaves(std::string_view text, NodeList& out)
{
    if (text.empty())
        return;
    // Rounds up, so a text one byte over kSplitLeafBytes gives two halves and not a full leaf with
    // a one-byte rest.
    const std::size_t pieces = (text.size() + kSplitLeafBytes - 1) / kSplitLeafBytes;
    std::size_t from = 0;
    for (std::size_t i = 1; i <= pieces; ++i) {
        // In valid UTF-8 a cut moves back by at most 3 bytes, so a piece grows to kSplitLeafBytes
        // + 3 at the most, within the 8 bytes held back from the limit.
        std::size_t to = i == pieces ? text.size() : floor_boundary(text, text.size() * i / pieces);
        out.push_back(make_leaf(text.substr(from, to - from)));
        from = to;
    }
}

// Groups siblings under as few parents as possible, spread evenly so that each parent
// has at least the minimum number of children when there is more than one.
void package(const NodeList& list, NodeList& out)
{
    const std::size_t n = list.size();
    if (n == 0)
        return;
    const std::size_t groups = (n + kMaxChildren - 1) / kMaxChildren;
    for (std::size_t g = 0; g < groups; ++g) {
        std::size_t from = n * g / groups;
        std::size_t to = n * (g + 1) / groups;
        out.push_back(make_inner(list.data() + from, to - from));
    }
}

void fix_underfull(NodeList& list);

// Joins two neighbouring siblings into one or two nodes that are full enough.
void merge(const NodePtr& left, const NodePtr& right, NodeList& out)
{
    if (left->height == 0) {
        std::string joined;
        joined.reserve(left->summary.bytes.value + right->summary.bytes.value);
        joined += as_leaf(*left).text;
        joined += as_leaf(*right).text;
        push_leaves(joined, out);
        return;
    }
    const Inner& a = as_inner(*left);
    const Inner& b = as_inner(*right);
    NodeList kids;
    kids.reserve(a.count + b.count);
    kids.insert(kids.end(), a.children.begin(), a.children.begin() + static_cast<std::ptrdiff_t>(a.count));
    kids.insert(kids.end(), b.children.begin(), b.children.begin() + static_cast<std::ptrdiff_t>(b.count));
    // A lone child may have been left underfull, as fix_underfull has nothing to merge it with;
    // beside the other node's children it now has a neighbour, so this has to happen before
    // packaging.
    fix_underfull(kids);
    package(kids, out);
}

// Merges every underfull node of a sibling list into a neighbour, so that only a lone
// node may stay underfull.
void fix_underfull(NodeList& list)
{
    std::size_t i = 0;
    while (list.size() > 1 && i < list.size()) {
        if (!underfull(*list[i])) {
            ++i;
            continue;
        }
        // The last node has no right neighbour and merges with the left one; a is the left of the
        // pair either way. Going on from a checks the merged nodes too.
        std::size_t a = i + 1 < list.size() ? i : i - 1;
        NodeList merged;
        merge(list[a], list[a + 1], merged);
        auto at = list.erase(list.begin() + static_cast<std::ptrdiff_t>(a), list.begin() + static_cast<std::ptrdiff_t>(a + 2));
        list.insert(at, merged.begin(), merged.end());
        i = a;
    }
}

// Replaces the node's bytes [start, end) by `text` and appends what replaces the node
// (siblings of its height, possibly none) to `out`.
void replace_in(const NodePtr& node, std::uint64_t start, std::uint64_t end, std::string_view text, NodeList& out)
{
    if (node->height == 0) {
        const std::string& old = as_leaf(*node).text;
        std::string joined;
        joined.reserve(old.size() - (end - start) + text.size());
        joined.append(old, 0, start);
        joined += text;
        joined.append(old, end);
        push_leaves(joined, out);
        return;
    }
    const Inner& inner = as_inner(*node);
    // The child where the range starts (the left one when it starts on a border of two
    // children and is empty) and the child where it ends.
    std::size_t first = 0;
    std::uint64_t first_start = 0;
    while (first + 1 < inner.count) {
        std::uint64_t child_end = first_start + inner.sums[first].bytes.value;
        if (start < child_end || (start == end && start == child_end))
            break;
        first_start = child_end;
        ++first;
    }
    std::size_t last = first;
    std::uint64_t last_start = first_start;
    while (last + 1 < inner.count && end > last_start + inner.sums[last].bytes.value) {
        last_start += inner.sums[last].bytes.value;
        ++last;
    }

    NodeList list;
    list.reserve(inner.count + 4);
    list.insert(list.end(), inner.children.begin(), inner.children.begin() + static_cast<std::ptrdiff_t>(first));
    if (first == last) {
        replace_in(inner.children[first], start - first_start, end - first_start, text, list);
    } else {
        // The new text goes to the first child alone, the last child only loses its head, and the
        // children between are dropped by not being copied to the list. With three children of 500
        // bytes, the range 400 to 1100 removes 400 to 500 of the first and 0 to 100 of the third.
        replace_in(inner.children[first], start - first_start, inner.sums[first].bytes.value, text, list);
        replace_in(inner.children[last], 0, end - last_start, {}, list);
    }
    list.insert(list.end(), inner.children.begin() + static_cast<std::ptrdiff_t>(last + 1),
        inner.children.begin() + static_cast<std::ptrdiff_t>(inner.count));
    // The list now mixes untouched and rebuilt children of one height. Repairing it before
    // packaging keeps small nodes from being buried under a new parent; that parent may itself
    // have too few children, which the caller's own repair settles.
    fix_underfull(list);
    package(list, out);
}

// Turns a list of nodes of one height into a tree, adding levels until one node is left. No nodes
// at all gives an empty leaf, so the root is never null.
NodePtr build_root(NodeList list)
{
    fix_underfull(list);
    while (list.size() > 1) {
        NodeList parents;
        package(list, parents);
        list = std::move(parents);
    }
    if (list.empty())
        return make_leaf({});
    NodePtr root = list.front();
    // Deletions can leave a root with a single child; dropping such roots keeps the tree low, and
    // check_node demands at least two children of an inner root.
    while (root->height > 0 && as_inner(*root).count == 1)
        root = as_inner(*root).children[0];
    return root;
}

std::string sanitized(std::string_view text) { return base::utf8::lossy(text); }

// Whether a node may be changed in place: the rope holds the only reference to it and to
// every node above it, so no snapshot can see the change.
bool sole_owner(const NodePtr& node)
{
    if (node.use_count() != 1)
        return false;
    // Pairs with the release in the other owners' reference drop.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

// The common edit, typing or deleting inside one chunk that stays within its size
// bounds: only the nodes on the path to that chunk change. They are changed in place
// where the rope owns them alone, and copied where a snapshot shares them. False when
// the edit needs the general path.
bool edit_in_one_leaf(NodePtr& root, std::uint64_t start, std::uint64_t end, std::string_view text)
{
    struct Step {
        const Inner* node;
        std::size_t index;
    };
    std::array<Step, 40> path;
    std::size_t depth = 0;
    const Node* node = root.get();
    bool owned = sole_owner(root);
    std::size_t owned_depth = owned ? 1 : 0; // nodes [0, owned_depth) of the path are ours alone
    while (node->height > 0) {
        const Inner& inner = as_inner(*node);
        std::size_t k = 0;
        std::uint64_t child_start = 0;
        for (; k + 1 < inner.count; ++k) {
            std::uint64_t child_end = child_start + inner.sums[k].bytes.value;
            if (start < child_end || (start == end && start == child_end))
                break;
            child_start = child_end;
        }
        if (end > child_start + inner.sums[k].bytes.value || depth == path.size())
            return false;
        path[depth++] = { &inner, k };
        start -= child_start;
        end -= child_start;
        // A child with one reference is still visible to a snapshot that shares its parent, so
        // ownership ends for good at the first shared node. With a root and an inner node of our
        // own above a shared leaf, depth is 2 and owned_depth 2, so the leaf is copied and both
        // nodes above are changed in place.
        owned = owned && sole_owner(inner.children[k]);
        owned_depth += owned;
        node = inner.children[k].get();
    }
    const Leaf& leaf = as_leaf(*node);
    std::size_t new_size = leaf.text.size() - (end - start) + text.size();
    // Beyond these bounds leaves must be split or merged, which the general path does. A leaf that
    // is the root has no lower bound, so it can be emptied here.
    if (new_size > kMaxLeafBytes || (depth > 0 && new_size < kMinLeafBytes))
        return false;

    NodePtr replacement; // the copy that the nearest owned ancestor (or the rope) takes in
    if (owned_depth > depth) {
        auto& mine = const_cast<Leaf&>(leaf);
        if (new_size > mine.text.capacity()) {
            std::string grown;
            grown.reserve(new_size + 64); // room for the next few keystrokes
            grown.append(mine.text, 0, start).append(text).append(mine.text, end);
            mine.text.swap(grown);
        } else {
            mine.text.replace(start, end - start, text);
        }
        mine.summary = TextSummary::of(mine.text);
    } else {
        auto copy = std::make_shared<Leaf>();
        copy->text.reserve(new_size);
        copy->text.append(leaf.text, 0, start).append(text).append(leaf.text, end);
        copy->summary = TextSummary::of(copy->text);
        replacement = std::move(copy);
    }
    // From the leaf's parent up to the root: put in the copied child if there is one, then refresh
    // the counts. This is needed even where the child changed in place, since the parent keeps its
    // own copy of the child's summary.
    for (std::size_t d = depth; d-- > 0;) {
        const Step& step = path[d];
        Inner* target;
        std::shared_ptr<Inner> copy;
        if (d < owned_depth) {
            target = const_cast<Inner*>(step.node);
        } else {
            copy = std::make_shared<Inner>(*step.node);
            target = copy.get();
        }
        if (replacement)
            target->children[step.index] = std::move(replacement);
        target->sums[step.index] = target->children[step.index]->summary;
        // Added up afresh, because the length of the last row cannot be corrected by adding a
        // difference.
        TextSummary sum;
        for (std::size_t i = 0; i < target->count; ++i)
            sum += target->sums[i];
        target->summary = sum;
        // Null when this node was changed in place, and then the nodes above only refresh their
        // counts.
        replacement = std::move(copy);
    }
    if (replacement)
        root = std::move(replacement);
    return true;
}

// Walks down to the leaf that holds byte `offset` (the left leaf on a border when
// `side` is Before) and adds the summaries of everything before that leaf to `before`.
const Leaf& leaf_at(const Node* node, std::uint64_t& offset, ChunkSide side, TextSummary* before)
{
    while (node->height > 0) {
        const Inner& inner = as_inner(*node);
        std::size_t k = 0;
        for (; k + 1 < inner.count; ++k) {
            std::uint64_t size = inner.sums[k].bytes.value;
            // With two children of 500 bytes, offset 500 stays in the first as its end for Before
            // and becomes offset 0 of the second for After. The loop leaves out the last child, so
            // an offset at the very end stays in that leaf.
            if (side == ChunkSide::Before ? offset <= size : offset < size)
                break;
            offset -= size;
            if (before)
                *before += inner.sums[k];
        }
        node = inner.children[k].get();
    }
    return as_leaf(*node);
}

// Walks down to the leaf where a count of one unit reaches `target`: the first leaf whose
// units pass it (or, with Reach::AtLeast, reach it). `target` becomes the remainder inside
// that leaf.
enum class Reach { Past, AtLeast };

template <typename Metric>
const Leaf& seek(const Node* node, std::uint64_t& target, std::uint64_t& leaf_start, Reach reach, Metric metric)
{
    leaf_start = 0;
    while (node->height > 0) {
        const Inner& inner = as_inner(*node);
        std::size_t k = 0;
        for (; k + 1 < inner.count; ++k) {
            std::uint64_t units = metric(inner.sums[k]);
            // AtLeast finds the n-th unit itself, Past the place after n units. If the first child
            // holds 3 line feeds, target 3 stays there with AtLeast and moves on with a rest of 0
            // with Past.
            if (reach == Reach::Past ? target < units : target <= units)
                break;
            target -= units;
            leaf_start += inner.sums[k].bytes.value;
        }
        node = inner.children[k].get();
    }
    return as_leaf(*node);
}

} // namespace

// --- TextSummary ---

TextSummary TextSummary::of(std::string_view text)
{
    // Branch-free counting so that the compiler can vectorise it.
    std::uint64_t chars = 0;
    // Counts lead bytes from F0 up, which start four-byte characters. These take two UTF-16 units,
    // so "a" and an emoji are 5 bytes, 2 characters and 3 units.
    std::uint64_t astral = 0;
    std::uint64_t feeds = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size(); ++i) {
        chars += !is_continuation(char(p[i]));
        astral += p[i] >= 0xF0;
        feeds += p[i] == '\n';
    }
    std::size_t last_row = text.size();
    if (feeds > 0) {
        const void* last_feed = memrchr(text.data(), '\n', text.size());
        last_row = text.size() - (static_cast<const char*>(last_feed) - text.data()) - 1;
    }
    TextSummary s;
    s.bytes = ByteCount(text.size());
    s.chars = CharCount(chars);
    s.utf16 = Utf16Count(chars + astral);
    s.line_feeds = RowCount(feeds);
    s.last_row_bytes = ByteCount(last_row);
    return s;
}

TextSummary& TextSummary::operator+=(const TextSummary& next)
{
    bytes += next.bytes;
    chars += next.chars;
    utf16 += next.utf16;
    // If next has a line feed, the last row starts inside it; otherwise next extends the current
    // one. "ab\ncd" plus "ef" gives 2 + 2 = 4, and "cd" plus "\nx" gives 1.
    last_row_bytes = next.line_feeds > RowCount() ? next.last_row_bytes : last_row_bytes + next.last_row_bytes;
    line_feeds += next.line_feeds;
    return *this;
}

// --- Chunks ---

void Chunks::Iterator::load_leaf(const detail::Node* leaf, std::uint64_t leaf_start)
{
    const std::string& text = as_leaf(*leaf).text;
    // Clips the leaf to the range: for a leaf at 100 to 200 and the range 150 to 170 the chunk is
    // 20 bytes long. m_leaf_end stays unclipped at 200, as operator++ compares it with m_end and
    // takes it as the start of the next leaf.
    std::uint64_t from = std::max(leaf_start, m_start.value);
    std::uint64_t to = std::min(leaf_start + text.size(), m_end);
    m_leaf_end = leaf_start + text.size();
    m_text = std::string_view(text).substr(from - leaf_start, to - from);
    m_start = ByteCount(from);
}

void Chunks::Iterator::descend_leftmost(const detail::Node* node, std::uint64_t node_start)
{
    while (node->height > 0) {
        m_stack[m_depth++] = { &as_inner(*node), 0 };
        node = as_inner(*node).children[0].get();
    }
    load_leaf(node, node_start);
}

Chunks::Iterator& Chunks::Iterator::operator++()
{
    if (m_done)
        return *this;
    if (m_leaf_end >= m_end) {
        m_done = true;
        return *this;
    }
    std::uint64_t next_start = m_leaf_end;
    while (m_depth > 0 && m_stack[m_depth - 1].index + 1 >= m_stack[m_depth - 1].node->count)
        --m_depth;
    if (m_depth == 0) {
        m_done = true;
        return *this;
    }
    Frame& top = m_stack[m_depth - 1];
    ++top.index;
    m_start = ByteCount(next_start);
    descend_leftmost(top.node->children[top.index].get(), next_start);
    return *this;
}

Chunks::Iterator Chunks::begin() const
{
    Iterator it;
    if (m_range.start >= m_range.end)
        return it;
    it.m_done = false;
    it.m_end = m_range.end.value;
    it.m_start = m_range.start;
    std::uint64_t offset = m_range.start.value;
    std::uint64_t node_start = 0;
    const Node* node = m_root.get();
    while (node->height > 0) {
        const Inner& inner = as_inner(*node);
        std::size_t k = 0;
        // The >= moves an offset on a border into the next leaf, so the first chunk is not empty.
        // The path taken is stored for operator++.
        for (; k + 1 < inner.count && offset >= inner.sums[k].bytes.value; ++k) {
            offset -= inner.sums[k].bytes.value;
            node_start += inner.sums[k].bytes.value;
        }
        it.m_stack[it.m_depth++] = { &inner, k };
        node = inner.children[k].get();
    }
    it.load_leaf(node, node_start);
    return it;
}

// --- Rope ---

Rope::Rope()
    : m_root(make_leaf({}))
{
}

Rope::Rope(std::string_view text)
{
    std::string clean;
    if (!base::utf8::is_valid(text)) {
        clean = sanitized(text);
        text = clean;
    }
    NodeList leaves;
    leaves.reserve(text.size() / kSplitLeafBytes + 1);
    push_leaves(text, leaves);
    m_root = build_root(std::move(leaves));
}

ByteCount Rope::len() const { return m_root->summary.bytes; }
CharCount Rope::char_len() const { return m_root->summary.chars; }
Utf16Count Rope::utf16_len() const { return m_root->summary.utf16; }
RowCount Rope::line_feeds() const { return m_root->summary.line_feeds; }
const TextSummary& Rope::summary() const { return m_root->summary; }

void Rope::replace(ByteRange range, std::string_view text)
{
    // Both ends widen to whole characters, so the range 2 to 2 in "aäb" becomes 1 to 3 and
    // replaces the ä. An end past the text is cut to its length; a start greater than the end is
    // fatal.
    ByteCount end = ceil_char_boundary(min(range.end, len()));
    ByteCount start = floor_char_boundary(range.start);
    if (start > end)
        base::fatal("rope edit range starts after its end");
    if (start == end && text.empty())
        return;
    std::string clean;
    if (!base::utf8::is_valid(text)) {
        clean = sanitized(text);
        text = clean;
    }
    if (edit_in_one_leaf(m_root, start.value, end.value, text))
        return;
    NodeList out;
    replace_in(m_root, start.value, end.value, text, out);
    m_root = build_root(std::move(out));
}

Rope Rope::slice(ByteRange range) const
{
    Rope part = *this;
    ByteCount end = ceil_char_boundary(min(range.end, len()));
    // Unlike in replace, a reversed range is no error and gives an empty rope.
    ByteCount start = min(floor_char_boundary(range.start), end);
    // The tail goes first: cutting the head first would shift the offset where the tail begins.
    part.remove({ end, len() });
    part.remove({ ByteCount(), start });
    return part;
}

bool Rope::is_char_boundary(ByteCount offset) const
{
    if (offset >= len() || offset == ByteCount())
        return true;
    std::uint64_t local = offset.value;
    // After, together with an offset below len(), puts local before the end of the leaf, so the
    // index below is in range.
    const Leaf& leaf = leaf_at(m_root.get(), local, ChunkSide::After, nullptr);
    return !is_continuation(static_cast<unsigned char>(leaf.text[local]));
}

ByteCount Rope::floor_char_boundary(ByteCount offset) const
{
    if (offset >= len())
        return len();
    std::uint64_t local = offset.value;
    const Leaf& leaf = leaf_at(m_root.get(), local, ChunkSide::After, nullptr);
    return offset - ByteCount(local - floor_boundary(leaf.text, local));
}

ByteCount Rope::ceil_char_boundary(ByteCount offset) const
{
    if (offset >= len())
        return len();
    std::uint64_t local = offset.value;
    const Leaf& leaf = leaf_at(m_root.get(), local, ChunkSide::After, nullptr);
    return offset + ByteCount(ceil_boundary(leaf.text, local) - local);
}

std::optional<char32_t> Rope::char_at(ByteCount offset) const
{
    if (offset >= len())
        return std::nullopt;
    std::uint64_t local = offset.value;
    const Leaf& leaf = leaf_at(m_root.get(), local, ChunkSide::After, nullptr);
    auto decoded = base::utf8::decode(leaf.text, local);
    if (!decoded)
        return std::nullopt;
    return decoded->code_point;
}

std::optional<char32_t> Rope::char_before(ByteCount offset) const
{
    if (offset == ByteCount() || offset > len())
        return std::nullopt;
    std::uint64_t local = offset.value;
    // Before picks the leaf that ends at a border, and with offset above 0 local is at least 1, so
    // the character to decode ends in this leaf.
    const Leaf& leaf = leaf_at(m_root.get(), local, ChunkSide::Before, nullptr);
    if (local < leaf.text.size() && is_continuation(static_cast<unsigned char>(leaf.text[local])))
        return std::nullopt;
    std::size_t start = floor_boundary(leaf.text, local - 1);
    auto decoded = base::utf8::decode(leaf.text, start);
    if (!decoded)
        return std::nullopt;
    return decoded->code_point;
}

TextSummary Rope::summary_to(ByteCount offset) const
{
    TextSummary before;
    std::uint64_t local = min(offset, len()).value;
    const Leaf& leaf = leaf_at(m_root.get(), local, ChunkSide::Before, &before);
    before += TextSummary::of(std::string_view(leaf.text).substr(0, floor_boundary(leaf.text, local)));
    return before;
}

Point Rope::offset_to_point(ByteCount offset) const
{
    TextSummary before = summary_to(offset);
    // Rows count from 0 and the column is in bytes: offset 4 in "ab\ncd" is row 1, column 1.
    return { before.line_feeds, before.last_row_bytes };
}

CharCount Rope::offset_to_chars(ByteCount offset) const { return summary_to(offset).chars; }

Utf16Count Rope::offset_to_utf16(ByteCount offset) const { return summary_to(offset).utf16; }

ByteCount Rope::chars_to_offset(CharCount chars) const
{
    if (chars >= char_len())
        return len();
    std::uint64_t target = chars.value;
    std::uint64_t leaf_start = 0;
    const std::string& text
        = seek(m_root.get(), target, leaf_start, Reach::Past, [](const TextSummary& s) { return s.chars.value; }).text;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        // Stops at the lead byte after target characters, so continuation bytes are stepped over:
        // 2 characters into "aäb" is byte 3.
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            if (target == 0)
                break;
            --target;
        }
    }
    return ByteCount(leaf_start + i);
}

ByteCount Rope::utf16_to_offset(Utf16Count units) const
{
    if (units >= utf16_len())
        return len();
    std::uint64_t target = units.value;
    std::uint64_t leaf_start = 0;
    const std::string& text
        = seek(m_root.get(), target, leaf_start, Reach::Past, [](const TextSummary& s) { return s.utf16.value; }).text;
    // The character in which the unit falls: the first whose units reach past it.
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t size = base::utf8::sequence_length(static_cast<unsigned char>(text[i]));
        std::uint64_t units_here = size == 4 ? 2 : 1;
        // A unit that is the second half of a surrogate pair gives the start of its character:
        // with an emoji after "a", unit 2 gives byte 1.
        if (target < units_here)
            break;
        target -= units_here;
        i += size;
    }
    return ByteCount(leaf_start + i);
}

ByteCount Rope::row_start(RowCount row) const
{
    if (row == RowCount())
        return ByteCount();
    if (row > line_feeds())
        return len();
    // The byte after the row-th LF.
    std::uint64_t target = row.value;
    std::uint64_t leaf_start = 0;
    const std::string& text = seek(m_root.get(), target, leaf_start, Reach::AtLeast,
        [](const TextSummary& s) { return s.line_feeds.value; })
                                  .text;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        if (text[i] == '\n' && --target == 0)
            break;
    }
    return ByteCount(leaf_start + i + 1);
}

ByteCount Rope::row_end(RowCount row) const
{
    if (row >= line_feeds())
        return len();
    // One byte before the next row's start, so the line feed is left out but a carriage return
    // before it still counts as part of the row.
    return row_start(row + RowCount(1)) - ByteCount(1);
}

ByteCount Rope::point_to_offset(Point point) const
{
    if (point.row > line_feeds())
        return len();
    ByteCount start = row_start(point.row);
    ByteCount end = row_end(point.row);
    // A column past the row's end stops before its line feed, so column 9 of row 0 in "ab\ncd"
    // gives 2.
    return floor_char_boundary(min(start + point.column, end));
}

Chunk Rope::chunk_at(ByteCount offset, ChunkSide side) const
{
    std::uint64_t local = min(offset, len()).value;
    const Leaf& leaf = leaf_at(m_root.get(), local, side, nullptr);
    return { leaf.text, min(offset, len()) - ByteCount(local) };
}

Chunks Rope::chunks(ByteRange range) const
{
    ByteCount end = min(range.end, len());
    return Chunks(m_root, { min(range.start, end), end });
}

std::string Rope::to_string() const { return to_string({ ByteCount(), len() }); }

std::string Rope::to_string(ByteRange range) const
{
    std::string out;
    Chunks parts = chunks(range);
    // The check keeps a reversed range from wrapping below zero in the unsigned subtraction; such
    // a range gives an empty string.
    out.reserve(range.end > range.start ? min(range.end, len()).value - min(range.start, len()).value : 0);
    for (std::string_view part : parts)
        out += part;
    return out;
}

bool Rope::operator==(const Rope& other) const
{
    if (m_root == other.m_root)
        return true;
    if (len() != other.len() || line_feeds() != other.line_feeds())
        return false;
    Chunks mine = chunks();
    Chunks theirs = other.chunks();
    auto a = mine.begin();
    auto b = theirs.begin();
    std::string_view left;
    std::string_view right;
    while (true) {
        // Equal texts can be cut into leaves at different places, so each side takes a new chunk
        // when its own is used up and only the shared length is compared.
        if (left.empty() && !(a == std::default_sentinel)) {
            left = *a;
            ++a;
        }
        if (right.empty() && !(b == std::default_sentinel)) {
            right = *b;
            ++b;
        }
        // An empty view here means that side has ended; the ropes are equal only if both end
        // together.
        if (left.empty() || right.empty())
            return left.empty() && right.empty();
        std::size_t n = std::min(left.size(), right.size());
        if (left.substr(0, n) != right.substr(0, n))
            return false;
        left.remove_prefix(n);
        right.remove_prefix(n);
    }
}

namespace {

// Checks a subtree and describes the first broken rule, or returns nullopt. Only the root may be
// smaller than the minimum: a leaf of any size down to empty, or an inner node with two children.
std::optional<std::string> check_node(const Node& node, bool is_root)
{
    if (node.height == 0) {
        const std::string& text = as_leaf(node).text;
        if (text.size() > kMaxLeafBytes)
            return "leaf of " + std::to_string(text.size()) + " bytes";
        if (!is_root && text.size() < kMinLeafBytes)
            return "underfull leaf of " + std::to_string(text.size()) + " bytes";
        if (!base::utf8::is_valid(text))
            return "leaf that is not valid UTF-8";
        if (!(TextSummary::of(text) == node.summary))
            return "leaf with wrong counts";
        return std::nullopt;
    }
    const Inner& inner = as_inner(node);
    if (inner.count > kMaxChildren || inner.count < (is_root ? 2 : kMinChildren))
        return "inner node with " + std::to_string(inner.count) + " children";
    TextSummary sum;
    for (std::size_t i = 0; i < inner.count; ++i) {
        const Node& child = *inner.children[i];
        if (child.height + 1 != node.height)
            return "unbalanced tree";
        if (!(child.summary == inner.sums[i]))
            return "stale child summary";
        if (auto fault = check_node(child, false))
            return fault;
        sum += child.summary;
    }
    if (!(sum == node.summary))
        return "inner node with wrong counts";
    return std::nullopt;
}

} // namespace

std::optional<std::string> Rope::check_invariants() const { return check_node(*m_root, true); }

} // namespace text
