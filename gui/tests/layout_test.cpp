/*
 * Checks the flexbox engine on small trees written as plain data. box() and text() make a Spec
 * tree, build() requests it from a LayoutEngine, compute_layout() places it, and layout_bounds()
 * is then read for the ids collected in preorder. Text is measured by measure_words(), which
 * depends only on word widths and the width offered, so the expected numbers can be worked out by
 * hand. The table pins positions and sizes to within 0.01, while the last test asks for exactly
 * equal floats with and without reused answers, over that same table and over trees of its own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/layout.hpp"

namespace {

using namespace gui;

// A node of a test tree: a box with children, or a text-like leaf made of words that wraps.
struct Spec {
    Style style;
    // Not looked at when words is filled: build() then requests a measured leaf, which takes no
    // children.
    std::vector<Spec> children;
    std::vector<float> words; // a measured leaf when not empty
    float line_height { 10 };
};

// The setter edits a default Style in place, so a case names only the properties it is about. The
// defaults therefore take part in the results: the expected numbers count on a row direction,
// stretched cross sizes and a shrink factor of 1.
Spec box(std::function<void(Style&)> set, std::vector<Spec> children = {})
{
    Spec s;
    set(s.style);
    s.children = std::move(children);
    return s;
}

// Give at least one word: build() tells a leaf from a box by the words alone, so an empty list
// would be laid out as a box without children.
Spec text(std::vector<float> words, std::function<void(Style&)> set = [](Style&) { })
{
    Spec s;
    set(s.style);
    s.words = std::move(words);
    return s;
}

// Greedy word wrapping with words that need no spaces between them.
Size<Pixels> measure_words(const std::vector<float>& words, float line_height, Size<std::optional<Pixels>> known,
    Size<AvailableSpace> available)
{
    // A known width wins over the available one. Max-content keeps the infinite limit, so all
    // words share one line; min-content sets it to 0, so each word gets its own line and the
    // widest word decides the width.
    float limit = std::numeric_limits<float>::infinity();
    if (known.width)
        limit = known.width->value;
    else if (available.width.kind == AvailableSpace::Kind::Definite)
        limit = available.width.value;
    else if (available.width.kind == AvailableSpace::Kind::MinContent)
        limit = 0;
    float widest = 0, line = 0;
    int lines = 1;
    for (size_t i = 0; i < words.size(); ++i) {
        // The i > 0 test keeps the first word from opening a second line, even when it is wider
        // than the limit. With words 40, 40, 40 and a limit of 100, the line reaches 80, the third
        // word would make 120, and so it starts line two.
        if (i > 0 && line + words[i] > limit) {
            ++lines;
            line = 0;
        }
        line += words[i];
        widest = std::max(widest, line);
    }
    // A known width is returned as given, not cut to the text: the words above measure 100 by 20
    // when the width is known to be 100, but 80 by 20 when 100 is merely available. The known
    // height and the available height play no part.
    return { px(known.width ? known.width->value : widest), px(lines * line_height) };
}

// The engine wants child ids when a parent is requested, so requests run from the leaves up, while
// the expected values are listed parent first. The preorder vector bridges the two orders and must
// start empty for its indices to line up with a case's list.
LayoutId build(LayoutEngine& engine, const Spec& spec, std::vector<LayoutId>& preorder)
{
    // Holds the parent's place until its id exists. It is an index because the recursive calls
    // push to the same vector and may move its storage.
    size_t slot = preorder.size();
    preorder.push_back({});
    LayoutId id;
    if (!spec.words.empty()) {
        // The measure function runs later, during compute_layout(), so it owns a copy of the words
        // and does not depend on the Spec staying alive.
        auto words = spec.words;
        float lh = spec.line_height;
        id = engine.request_measured_layout(spec.style, px(16), [words, lh](auto known, auto available) {
            return measure_words(words, lh, known, available);
        });
    } else {
        std::vector<LayoutId> children;
        for (const Spec& c : spec.children)
            children.push_back(build(engine, c, preorder));
        // The px(16) is the size of one rem: in the table, a left margin of rems(1) puts the box
        // at x = 16.
        id = engine.request_layout(spec.style, px(16), children);
    }
    preorder[slot] = id;
    return id;
}

// The origin is measured from the root's corner, not from the parent's, so a nested node's
// expected position includes its ancestors' padding and offsets.
struct Expect {
    float x, y, w, h;
};

struct Case {
    const char* name;
    Spec root;
    std::vector<Expect> expect; // preorder
    // Percentages on a root resolve against this. In the last case, a full-size root becomes 1000
    // by 1000, and its child's maximum of 90% by 86% cuts 2000 by 2000 down to 900 by 860.
    Size<AvailableSpace> available { AvailableSpace::definite(px(1000)), AvailableSpace::definite(px(1000)) };
};

// The values are captured by copy because the returned setter outlives this call. Only the size is
// set, so the box can still shrink below it in a tight row.
auto sized(float w, float h)
{
    return [w, h](Style& s) {
        s.size = { px(w), px(h) };
    };
}

// Every node needs its own entry, hidden ones included: a Display::None child keeps its id and
// reports zero bounds, and the sibling after it starts at 0. A case with an entry too few or too
// many fails on the count before any bounds are compared.
std::vector<Case> table_cases()
{
    // The width is min-content and the height max-content. The case that uses it wraps words 30,
    // 50 and 20 one to a line, so the text is 50 by 30, and the root adds 2 of left padding to
    // reach 52.
    const auto definite_min_width = Size<AvailableSpace> { AvailableSpace::min_content(), AvailableSpace::max_content() };
    // Some results traced. Growing: 300 less the fixed 50 leaves 250, split 1 to 2 into 83.333 and
    // 166.667. Shrinking: two bases of 80 overflow 100 by 60, shared by weights 80 and 240, so
    // they lose 15 and 45 and end at 65 and 35. Absolute insets count from inside the border but
    // ignore the padding: with a border of 1 in a 200 wide box, left 10 gives x = 11 and a width
    // of 198 - 10 - 20 = 168, while the child in normal flow starts at 11 after border and
    // padding.
    return {
        { "row grows by weight beside a fixed item",
            box(sized(300, 100),
                { box(sized(50, 20)), box([](Style& s) { s.flex_grow = 1; }), box([](Style& s) { s.flex_grow = 2; }) }),
            { { 0, 0, 300, 100 }, { 0, 0, 50, 20 }, { 50, 0, 83.333f, 100 }, { 133.333f, 0, 166.667f, 100 } } },
        { "row-reverse starts at the right",
            box([](Style& s) { s.size = { px(300), px(50) }; s.flex_direction = FlexDirection::RowReverse; },
                { box(sized(50, 10)), box(sized(100, 10)) }),
            { { 0, 0, 300, 50 }, { 250, 0, 50, 10 }, { 150, 0, 100, 10 } } },
        { "column-reverse starts at the bottom",
            box([](Style& s) { s.size = { px(100), px(100) }; s.flex_direction = FlexDirection::ColumnReverse; },
                { box(sized(10, 10)), box(sized(10, 20)) }),
            { { 0, 0, 100, 100 }, { 0, 90, 10, 10 }, { 0, 70, 10, 20 } } },
        { "column with padding and gap stretches children and fits its content",
            box([](Style& s) { s.size.width = px(200); s.flex_direction = FlexDirection::Column; s.padding = Edges<Length>::all(px(10)); s.gap = { px(5), px(5) }; },
                { box([](Style& s) { s.size.height = px(20); }), box([](Style& s) { s.size.height = px(30); }) }),
            { { 0, 0, 200, 75 }, { 10, 10, 180, 20 }, { 10, 35, 180, 30 } } },
        { "shrink in proportion to shrink times basis",
            box(sized(100, 10),
                { box([](Style& s) { s.flex_basis = px(80); s.overflow.x = Overflow::Hidden; }),
                    box([](Style& s) { s.flex_basis = px(80); s.flex_shrink = 3; s.overflow.x = Overflow::Hidden; }) }),
            { { 0, 0, 100, 10 }, { 0, 0, 65, 10 }, { 65, 0, 35, 10 } } },
        { "min and max clamp flexed sizes",
            box(sized(300, 10),
                { box([](Style& s) { s.flex_grow = 1; s.max_size.width = px(50); }),
                    box([](Style& s) { s.flex_grow = 1; s.min_size.width = px(150); }),
                    box([](Style& s) { s.flex_grow = 1; }) }),
            { { 0, 0, 300, 10 }, { 0, 0, 50, 10 }, { 50, 0, 150, 10 }, { 200, 0, 100, 10 } } },
        { "a max that frees space gives it to the others",
            box(sized(300, 10),
                { box([](Style& s) { s.flex_grow = 1; s.max_size.width = px(50); }), box([](Style& s) { s.flex_grow = 1; }) }),
            { { 0, 0, 300, 10 }, { 0, 0, 50, 10 }, { 50, 0, 250, 10 } } },
        { "percentages and rems",
            box(sized(400, 200),
                { box([](Style& s) { s.size = { percent(25), percent(50) }; s.margin.left = rems(1); s.padding.top = rems(0.5f); }) }),
            { { 0, 0, 400, 200 }, { 16, 0, 100, 100 } } },
        { "auto margins push and centre",
            box(sized(300, 100),
                { box([](Style& s) { s.size = { px(50), px(50) }; s.margin = Edges<Length>::all(auto_length()); }) }),
            { { 0, 0, 300, 100 }, { 125, 25, 50, 50 } } },
        { "an auto left margin pushes to the end",
            box(sized(300, 100), { box(sized(20, 20)), box([](Style& s) { s.size = { px(50), px(50) }; s.margin.left = auto_length(); }) }),
            { { 0, 0, 300, 100 }, { 0, 0, 20, 20 }, { 250, 0, 50, 50 } } },
        { "negative margins overlap",
            box(sized(300, 100), { box(sized(50, 10)), box([](Style& s) { s.size = { px(50), px(10) }; s.margin.left = px(-10); s.margin.top = rems(-0.25f); }) }),
            { { 0, 0, 300, 100 }, { 0, 0, 50, 10 }, { 40, -4, 50, 10 } } },
        { "absolute children with insets",
            box([](Style& s) { s.size = { px(200), px(100) }; s.padding = Edges<Length>::all(px(10)); s.border_widths = Edges<Length>::all(px(1)); },
                { box([](Style& s) { s.position = Position::Absolute; s.inset.left = px(10); s.inset.right = px(20); s.inset.top = px(5); s.size.height = px(30); }),
                    box([](Style& s) { s.position = Position::Absolute; s.inset.right = px(0); s.inset.bottom = px(0); s.size = { px(20), px(20) }; }),
                    box([](Style& s) { s.position = Position::Absolute; s.inset.left = percent(50); s.inset.top = px(-4); s.size = { px(8), px(8) }; }),
                    box([](Style& s) { s.position = Position::Absolute; s.inset = Edges<Length>::all(px(0)); }),
                    box(sized(30, 30)) }),
            { { 0, 0, 200, 100 }, { 11, 6, 168, 30 }, { 179, 79, 20, 20 }, { 100, -3, 8, 8 }, { 1, 1, 198, 98 }, { 11, 11, 30, 30 } } },
        { "a relative inset moves only the item",
            box(sized(100, 10), { box([](Style& s) { s.size = { px(10), px(10) }; s.inset.left = px(5); s.inset.top = px(-2); }), box(sized(10, 10)) }),
            { { 0, 0, 100, 10 }, { 5, -2, 10, 10 }, { 10, 0, 10, 10 } } },
        { "text wraps at the width of its column",
            box([](Style& s) { s.size.width = px(100); s.flex_direction = FlexDirection::Column; }, { text({ 40, 40, 40 }) }),
            { { 0, 0, 100, 20 }, { 0, 0, 100, 20 } } },
        { "an auto-sized row takes its content's max-content width",
            box([](Style&) { }, { text({ 40, 40, 40 }), box(sized(10, 5)) }),
            { { 0, 0, 130, 10 }, { 0, 0, 120, 10 }, { 120, 0, 10, 5 } } },
        { "text shrinks only down to its min-content width",
            box(sized(60, 100), { text({ 40, 40 }), box([](Style& s) { s.size = { px(50), px(10) }; s.flex_shrink = 0; }) }),
            { { 0, 0, 60, 100 }, { 0, 0, 40, 100 }, { 40, 0, 50, 10 } } },
        { "a zero min width lets text shrink for truncation",
            box(sized(60, 100), { text({ 40, 40 }, [](Style& s) { s.min_size.width = px(0); s.align_self = AlignItems::Start; }), box([](Style& s) { s.size = { px(50), px(10) }; s.flex_shrink = 0; }) }),
            { { 0, 0, 60, 100 }, { 0, 0, 10, 20 }, { 10, 0, 50, 10 } } },
        { "min-content available space sizes to the widest word",
            box([](Style& s) { s.padding.left = px(2); }, { text({ 30, 50, 20 }) }),
            { { 0, 0, 52, 30 }, { 2, 0, 50, 30 } },
            definite_min_width },
        { "flex 1 splits the row evenly over a basis of zero",
            box(sized(300, 10), { text({ 100 }, [](Style& s) { s.flex_grow = 1; s.flex_basis = px(0); }), box([](Style& s) { s.flex_grow = 1; s.flex_basis = px(0); }) }),
            { { 0, 0, 300, 10 }, { 0, 0, 150, 10 }, { 150, 0, 150, 10 } } },
        { "wrap with row and column gaps",
            box([](Style& s) { s.size.width = px(100); s.flex_wrap = FlexWrap::Wrap; s.gap = { px(10), px(10) }; s.align_items = AlignItems::Start; },
                { box(sized(40, 20)), box(sized(40, 20)), box(sized(40, 20)), box(sized(40, 20)) }),
            { { 0, 0, 100, 50 }, { 0, 0, 40, 20 }, { 50, 0, 40, 20 }, { 0, 30, 40, 20 }, { 50, 30, 40, 20 } } },
        { "wrapped lines centred by align-content",
            box([](Style& s) { s.size = { px(100), px(100) }; s.flex_wrap = FlexWrap::Wrap; s.align_content = AlignContent::Center; },
                { box(sized(60, 20)), box(sized(60, 20)) }),
            { { 0, 0, 100, 100 }, { 0, 30, 60, 20 }, { 0, 50, 60, 20 } } },
        { "justify space-between with centred items",
            box([](Style& s) { s.size = { px(300), px(100) }; s.justify_content = JustifyContent::SpaceBetween; s.align_items = AlignItems::Center; },
                { box(sized(50, 20)), box(sized(50, 20)), box([](Style& s) { s.size = { px(50), px(20) }; s.align_self = AlignItems::End; }) }),
            { { 0, 0, 300, 100 }, { 0, 40, 50, 20 }, { 125, 40, 50, 20 }, { 250, 80, 50, 20 } } },
        { "justify centre and end in a column",
            box([](Style& s) { s.size = { px(100), px(100) }; s.flex_direction = FlexDirection::Column; s.justify_content = JustifyContent::End; s.align_items = AlignItems::Center; },
                { box(sized(20, 10)), box(sized(40, 10)) }),
            { { 0, 0, 100, 100 }, { 40, 80, 20, 10 }, { 30, 90, 40, 10 } } },
        { "hidden children take no room",
            box(sized(100, 10), { box([](Style& s) { s.size = { px(30), px(10) }; s.display = Display::None; }), box(sized(20, 10)) }),
            { { 0, 0, 100, 10 }, { 0, 0, 0, 0 }, { 0, 0, 20, 10 } } },
        { "percent max width of the window",
            box([](Style& s) { s.size = { full(), full() }; s.align_items = AlignItems::Start; },
                { box([](Style& s) { s.size.width = px(2000); s.max_size = { percent(90), percent(86) }; s.size.height = px(2000); }) }),
            { { 0, 0, 1000, 1000 }, { 0, 0, 900, 860 } } },
    };
}

TEST(Layout, TableOfCases)
{
    const std::vector<Case> cases = table_cases();
    // The ASSERT inside returns from this lambda only, so a case with the wrong node count skips
    // its own bounds and the remaining cases still run. The pass text tells which of the three
    // runs failed.
    auto check = [](LayoutEngine& engine, const Case& c, const char* pass) {
        std::vector<LayoutId> ids;
        LayoutId root = build(engine, c.root, ids);
        engine.compute_layout(root, c.available);
        ASSERT_EQ(ids.size(), c.expect.size()) << c.name;
        // On the reused engine this also proves that clear() dropped the previous tree: the first
        // two cases have 4 and 3 nodes, and without clearing the second would count 7.
        EXPECT_EQ(engine.node_count(), ids.size()) << c.name << pass;
        for (size_t i = 0; i < ids.size(); ++i) {
            Bounds<Pixels> b = engine.layout_bounds(ids[i]);
            const Expect& e = c.expect[i];
            // The tolerance is needed because thirds are written rounded in the table, such as
            // 83.333.
            EXPECT_NEAR(b.origin.x.value, e.x, 0.01) << c.name << pass << " node " << i;
            EXPECT_NEAR(b.origin.y.value, e.y, 0.01) << c.name << pass << " node " << i;
            EXPECT_NEAR(b.size.width.value, e.w, 0.01) << c.name << pass << " node " << i;
            EXPECT_NEAR(b.size.height.value, e.h, 0.01) << c.name << pass << " node " << i;
        }
    };
    // A fresh engine per case comes first, so a failure here is about the layout itself, while one
    // seen only in the later passes points to state left from an earlier tree.
    for (const Case& c : cases) {
        LayoutEngine engine;
        check(engine, c, "");
    }
    // One engine for every case, cleared between them as between frames, in both orders: the
    // storage it keeps from a bigger tree must leave nothing (parents, answers, measures) to
    // a smaller one.
    LayoutEngine reused;
    for (const Case& c : cases) {
        check(reused, c, " (reused)");
        reused.clear();
    }
    // Relies on the clear() that ended the forward loop. Going backwards gives each case a
    // different predecessor: the six-node tree of absolute children is followed by the relative
    // inset case in one direction and by the negative margins case in the other.
    for (auto c = cases.rbegin(); c != cases.rend(); ++c) {
        check(reused, *c, " (reused, backwards)");
        reused.clear();
    }
}

TEST(Layout, NestedBoundsAreRelativeToTheRootAndSubtreesLayOutAsRoots)
{
    LayoutEngine engine;
    Style leaf;
    leaf.size = { px(10), px(10) };
    // Ids are passed upwards, so the innermost node is requested first. None of the three boxes is
    // stretched to the 500 available; the two outer ones fit their content.
    LayoutId a = engine.request_layout(leaf, px(16), {});
    Style inner;
    inner.padding = Edges<Length>::all(px(5));
    LayoutId mid = engine.request_layout(inner, px(16), std::vector { a });
    Style outer;
    outer.padding = Edges<Length>::all(px(7));
    LayoutId root = engine.request_layout(outer, px(16), std::vector { mid });
    engine.compute_layout(root, { AvailableSpace::definite(px(500)), AvailableSpace::definite(px(500)) });
    // Both paddings add up: 7 from the outer box and 5 from the inner one put the leaf at 12. The
    // root is 10 + 2 * 5 + 2 * 7 = 34 on each side.
    EXPECT_EQ(engine.layout_bounds(a).origin, (Point<Pixels> { px(12), px(12) }));
    EXPECT_EQ(engine.layout_bounds(root).size, (Size<Pixels> { px(34), px(34) }));

    // A subtree laid out on its own answers relative to itself.
    engine.compute_layout(mid, { AvailableSpace::min_content(), AvailableSpace::min_content() });
    // The second computation replaced the leaf's bounds, now counted from mid, so the outer
    // padding of 7 is gone from them. Bounds relative to the old root have to be read before a
    // subtree is laid out again.
    EXPECT_EQ(engine.layout_bounds(a).origin, (Point<Pixels> { px(5), px(5) }));
    EXPECT_EQ(engine.layout_bounds(mid).size, (Size<Pixels> { px(20), px(20) }));
}

TEST(Layout, MeasureSeesKnownSizesAndAvailableSpace)
{
    LayoutEngine engine;
    // Records the arguments of each measure call in order, so the test can check what the engine
    // asked and not only the final bounds.
    std::vector<std::pair<Size<std::optional<Pixels>>, Size<AvailableSpace>>> calls;
    Style s;
    s.padding = Edges<Length>::all(px(4));
    // The answer is the same for any question, which makes it plain which parts of it the engine
    // uses.
    LayoutId leaf = engine.request_measured_layout(s, px(16), [&](auto known, auto available) {
        calls.push_back({ known, available });
        return Size<Pixels> { px(30), px(12) };
    });
    Style col;
    col.flex_direction = FlexDirection::Column;
    col.size.width = px(100);
    LayoutId root = engine.request_layout(col, px(16), std::vector { leaf });
    engine.compute_layout(root, { AvailableSpace::definite(px(100)), AvailableSpace::definite(px(80)) });
    // With no calls at all, the loop below would pass without checking anything.
    ASSERT_FALSE(calls.empty());
    // Stretched in the column: the width is known, less the padding.
    for (const auto& [known, available] : calls) {
        // Asked of every call, not just the last: the width is settled by the 100 wide column
        // before the text is first measured. The 92 is 100 less 4 of padding on each side, so a
        // measure function deals in content size and never sees the padding.
        ASSERT_TRUE(known.width);
        EXPECT_EQ(*known.width, px(92));
    }
    // The measured width of 30 loses to the stretched 100, while the height is taken from the
    // answer: 12 plus 4 above and 4 below is 20.
    EXPECT_EQ(engine.layout_bounds(leaf).size, (Size<Pixels> { px(100), px(20) }));
}

// Every node's bounds, in preorder, with or without the answers the engine reuses.
std::vector<Bounds<Pixels>> lay_out(const Spec& spec, Size<AvailableSpace> available, bool reuse)
{
    // A new engine for each call, so the two runs being compared share no stored answers and
    // differ only in the reuse setting.
    LayoutEngine engine;
    // Has to precede compute_layout(), since that is where answers would be stored and reused.
    engine.set_reuse_answers(reuse);
    std::vector<LayoutId> ids;
    LayoutId root = build(engine, spec, ids);
    engine.compute_layout(root, available);
    std::vector<Bounds<Pixels>> out;
    for (LayoutId id : ids)
        out.push_back(engine.layout_bounds(id));
    return out;
}

// Exactly the same floats: a different rounding moves pixels.
::testing::AssertionResult same_bounds(Bounds<Pixels> a, Bounds<Pixels> b)
{
    // No tolerance here, unlike the table test: a difference far below 0.01 still counts as a
    // failure.
    if (a == b)
        return ::testing::AssertionSuccess();
    auto show = [](Bounds<Pixels> x) {
        return std::to_string(x.origin.x.value) + "," + std::to_string(x.origin.y.value) + " "
            + std::to_string(x.size.width.value) + "x" + std::to_string(x.size.height.value);
    };
    // The first argument is reported as the result and the second as the wanted value, so callers
    // pass the reused bounds first.
    return ::testing::AssertionFailure() << show(a) << " instead of " << show(b);
}

// Runs every tree twice in the same space, once computing everything and once reusing answers, and
// takes the full run as the reference. Agreement alone does not show that the numbers are right,
// as both runs could share a mistake; that is the job of the table test.
TEST(Layout, ReusedAnswersLayOutWhatAFullComputationLaysOut)
{
    using S = Style&;
    // The kind of space changes which size questions reach the nodes, so one tree is tried in
    // several: definite on both axes, or min-content or max-content in width with an unlimited
    // height.
    const Size<AvailableSpace> roomy { AvailableSpace::definite(px(400)), AvailableSpace::definite(px(300)) };
    const Size<AvailableSpace> min_content { AvailableSpace::min_content(), AvailableSpace::max_content() };
    const Size<AvailableSpace> max_content { AvailableSpace::max_content(), AvailableSpace::max_content() };
    // Puts a box without a size of its own between the row and the text, so the squeeze has to
    // reach the text through another node.
    auto wrapper = [](S s) { s.flex_shrink = 1; };
    struct Tree {
        const char* name;
        Spec root;
        std::vector<Size<AvailableSpace>> spaces;
    };
    // The first tree traced: the text is 160 wide on one line, its sibling keeps 60, and the row
    // has 150. The overflow of 70 falls on the wrapper, which ends at 90, and there the words wrap
    // two by two into a height of 20. An answer kept from the 160 measurement would give a height
    // of 10. Other trees set sizes below their own padding, such as 10 with 8 on each side.
    std::vector<Tree> trees = {
        // Measured at its content width, then squeezed by a fixed sibling: laid out narrower
        // than any size question asked it before.
        { "a wrapped text measured wide and laid out narrow",
            box([](S s) { s.size.width = px(150); s.flex_direction = FlexDirection::Column; },
                { box([](S) { },
                    { box(wrapper, { text({ 40, 40, 40, 40 }) }), box([](S s) { s.size = { px(60), px(12) }; s.flex_shrink = 0; }) }),
                    text({ 70, 30, 50 }, [](S s) { s.padding = Edges<Length>::all(px(3)); }) }),
            { roomy, min_content, max_content } },
        { "a text whose height follows each width it is offered",
            box([](S s) { s.size.height = px(200); s.align_items = AlignItems::Start; },
                { text({ 30, 30, 30, 30 }, [](S s) { s.flex_grow = 1; s.min_size.width = px(0); }),
                    text({ 45, 45 }, [](S s) { s.flex_grow = 2; s.flex_basis = px(20); }),
                    box([](S s) { s.flex_direction = FlexDirection::Column; s.max_size.width = px(70); },
                        { text({ 25, 25, 25 }), text({ 90 }) }) }),
            { roomy, { AvailableSpace::definite(px(120)), AvailableSpace::max_content() }, min_content, max_content } },
        // Percentages resolve only against a definite parent: a parent asked first without
        // its width and then laid out with it must not keep the first answers.
        { "percentage children under a parent that becomes definite",
            box([](S s) { s.size = { px(300), px(200) }; s.flex_direction = FlexDirection::Column; },
                { box([](S) { },
                    { box([](S s) { s.size.width = percent(50); s.padding.left = percent(10); }, { text({ 20, 20 }) }),
                        box([](S s) { s.size.height = percent(40); s.margin.left = percent(5); s.flex_grow = 1; }) }),
                    box([](S s) { s.padding = { percent(10), percent(5), px(0), px(2) }; s.border_widths.top = px(1); },
                        { box([](S s) { s.size = { percent(25), px(8) }; s.min_size.width = percent(10); }) }) }),
            { roomy, min_content } },
        { "nested wrapping rows",
            box([](S s) { s.size.width = px(230); s.flex_wrap = FlexWrap::Wrap; s.gap = { px(6), px(4) }; },
                { box([](S s) { s.flex_wrap = FlexWrap::Wrap; s.flex_grow = 1; s.align_content = AlignContent::SpaceBetween; },
                      { text({ 50, 50 }), box([](S s) { s.size = { px(70), px(15) }; }), text({ 35 }) }),
                    box([](S s) { s.flex_wrap = FlexWrap::WrapReverse; s.max_size.width = px(120); s.padding = Edges<Length>::all(px(4)); },
                        { box([](S s) { s.size = { px(50), px(10) }; }), box([](S s) { s.size = { px(50), px(20) }; }), text({ 60, 20 }) }),
                    text({ 80, 80, 10 }, [](S s) { s.flex_grow = 1; }) }),
            { roomy, { AvailableSpace::definite(px(90)), AvailableSpace::max_content() }, min_content, max_content } },
        { "absolute children",
            box([](S s) { s.padding = Edges<Length>::all(px(6)); s.border_widths = Edges<Length>::all(px(2)); s.flex_direction = FlexDirection::Column; },
                { text({ 40, 40 }),
                    box([](S s) { s.position = Position::Absolute; s.inset.left = px(4); s.inset.right = px(10); s.inset.top = px(0); },
                        { text({ 30, 30, 30 }), box([](S s) { s.size.height = percent(50); }) }),
                    box([](S s) { s.position = Position::Absolute; s.size = { percent(50), percent(25) }; s.inset.bottom = px(0); s.padding.left = px(7); },
                        { box([](S s) { s.flex_grow = 1; }) }),
                    box([](S s) { s.position = Position::Absolute; s.inset = Edges<Length>::all(px(1)); s.flex_direction = FlexDirection::ColumnReverse; },
                        { text({ 15, 15 }), box([](S s) { s.size.height = px(5); }) }) }),
            { roomy, min_content, max_content } },
        // Sizes fixed on both sides, some smaller than the box's own padding, some clamped.
        { "stretched, clamped and overfull boxes",
            box([](S s) { s.size = { px(200), px(40) }; },
                { box([](S s) { s.size = { px(10), px(10) }; s.padding = Edges<Length>::all(px(8)); }, { text({ 5 }) }),
                    text({ 30 }, [](S s) { s.size = { px(6), px(6) }; s.padding = Edges<Length>::all(px(5)); }),
                    box([](S s) { s.max_size.height = px(25); s.min_size.width = px(30); s.padding.top = px(3); }, { text({ 20, 20 }) }),
                    box([](S s) { s.flex_grow = 1; s.padding = Edges<Length>::all(px(30)); }, { box([](S s) { s.flex_grow = 1; }) }),
                    box([](S s) { s.size.width = px(20); s.align_self = AlignItems::Center; s.flex_direction = FlexDirection::Column; },
                        { text({ 12, 12 }), text({ 8 }) }) }),
            { roomy, min_content, max_content, { AvailableSpace::definite(px(50)), AvailableSpace::definite(px(10)) } } },
        { "boxes smaller than their padding, centred in a row that fits them",
            box([](S s) { s.align_items = AlignItems::Center; },
                { box([](S s) { s.size = { px(10), px(10) }; s.padding = Edges<Length>::all(px(8)); }, { text({ 5 }) }),
                    text({ 30 }, [](S s) { s.size = { px(6), px(6) }; s.padding = Edges<Length>::all(px(5)); }),
                    box([](S s) { s.size = { px(4), px(3) }; s.border_widths = Edges<Length>::all(px(3)); }) }),
            { roomy, min_content } },
    };
    for (const Tree& t : trees) {
        for (const auto& space : t.spaces) {
            std::vector<Bounds<Pixels>> full = lay_out(t.root, space, false);
            std::vector<Bounds<Pixels>> reused = lay_out(t.root, space, true);
            // Guards the shared index below. Both lists come from the same Spec through build(),
            // so equal indices mean the same node.
            ASSERT_EQ(full.size(), reused.size());
            for (size_t i = 0; i < full.size(); ++i)
                EXPECT_TRUE(same_bounds(reused[i], full[i])) << t.name << ", node " << i << ", width space kind "
                                              << static_cast<int>(space.width.kind);
        }
    }
    // The table's cases too, each in its own space.
    for (const Case& c : table_cases()) {
        // The table is built anew here, and its expected values are not consulted: only the two
        // runs are compared, which catches differences too small for the table test to notice.
        std::vector<Bounds<Pixels>> full = lay_out(c.root, c.available, false);
        std::vector<Bounds<Pixels>> reused = lay_out(c.root, c.available, true);
        for (size_t i = 0; i < full.size(); ++i)
            EXPECT_TRUE(same_bounds(reused[i], full[i])) << c.name << ", node " << i;
    }
}

} // namespace
