// The code editor's decoration sets: layers by key with versions, entries fitted to the text,
// interval queries that match a plain scan, edits that move every layer, and the style overlay
// the painter lays over the syntax colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ui-base/input/decorations.hpp"

namespace {

namespace deco = ui_base::input::decorations;
using ::text::ByteCount;
using ::text::ByteRange;

// Builds a half-open byte range without checking it, so a test can ask for a backwards range or
// one past the end on purpose.
ByteRange br(std::uint64_t a, std::uint64_t b) { return { ByteCount(a), ByteCount(b) }; }

// A query hands back pointers to entries; copying their ranges into values lets the expected list
// be compared by content and printed on failure.
std::vector<ByteRange> ranges_of(const std::vector<const deco::HighlightDecoration*>& hits)
{
    std::vector<ByteRange> out;
    for (const auto* h : hits)
        out.push_back(h->range);
    return out;
}

TEST(EditorDecorations, LayersAreFittedToTheTextAndReplacedByKey)
{
    ::text::Rope text("h\xC3\xA9llo world"); // 12 bytes, "é" at 1..3
    deco::EditorDecorations d;
    // Five entries go in and two stay. Byte 2 is the second byte of "é", so 2..5 becomes 1..5;
    // 7..12 ends exactly at the text's length, which still counts as inside.
    auto key = d.insert_layer(std::vector<deco::HighlightDecoration> {
                                  { br(2, 5) },   // starts inside "é": widened to 1
                                  { br(4, 4) },   // empty: not stored
                                  { br(6, 3) },   // backwards: not stored
                                  { br(13, 20) }, // past the end: not stored
                                  { br(7, 12) },
                              },
        text);
    EXPECT_EQ(key, 0u);
    ASSERT_EQ(d.highlights.layers.at(key).entries().size(), 2u);
    EXPECT_EQ(d.highlights.layers.at(key).entries()[0].range, br(1, 5));
    // Inserting a layer does not raise the version, which is still 0 here; the first accepted
    // update below takes it to 1.
    EXPECT_EQ(d.highlights.version, 0u);

    // Markers keep points; the marker set counts its own version.
    auto markers = d.insert_layer(deco::DecorationSetKind::Marker, { { br(4, 4) }, { br(2, 2) }, { br(9, 8) } }, text);
    EXPECT_EQ(markers, 0u) << "each set has its own keys";
    // Of three markers 9..8 is dropped. The other two keep the order they were given in: 2..2,
    // moved to 1..1, stays at index 1 behind 4..4 although it starts earlier.
    ASSERT_EQ(d.markers.layers.at(markers).entries().size(), 2u);
    EXPECT_EQ(d.markers.layers.at(markers).entries()[1].range, br(1, 1)) << "a point inside a character moves to its start";

    EXPECT_FALSE(d.update_layer(7, std::vector<deco::HighlightDecoration> { { br(0, 1) } }, text)) << "a key never inserted";
    // A refused update must leave the version alone, or whoever compares versions would see a
    // change that never happened.
    EXPECT_EQ(d.highlights.version, 0u);
    // Replacing a layer's entries with nothing is a real change: the set becomes empty and its
    // version goes from 0 to 1, while the marker set's version stays at 0.
    EXPECT_TRUE(d.update_layer(key, std::vector<deco::HighlightDecoration> {}, text));
    EXPECT_EQ(d.highlights.version, 1u);
    EXPECT_TRUE(d.highlights.empty());
    EXPECT_EQ(d.markers.version, 0u);
}

TEST(EditorDecorations, ALayerTakenOutGoesFromItsSetOnly)
{
    ::text::Rope text("hello world");
    deco::EditorDecorations d;
    auto highlight = d.insert_layer(std::vector<deco::HighlightDecoration> { { br(0, 5) } }, text);
    auto marker = d.insert_layer(deco::DecorationSetKind::Marker, { { br(1, 2) } }, text);
    // The key was given out by the marker set, and no background layer was ever inserted, so the
    // same number finds nothing there and the marker layer survives.
    EXPECT_FALSE(d.remove_layer(deco::DecorationSetKind::Background, marker)) << "each set has its own keys";
    EXPECT_TRUE(d.remove_layer(deco::DecorationSetKind::Highlight, highlight));
    EXPECT_TRUE(d.highlights.layers.empty());
    // Taking a layer out counts as a change, so the version goes to 1. The second attempt below
    // finds no such key and must not raise it again.
    EXPECT_EQ(d.highlights.version, 1u);
    EXPECT_EQ(d.markers.layers.size(), 1u);
    EXPECT_FALSE(d.remove_layer(deco::DecorationSetKind::Highlight, highlight)) << "already gone";
    EXPECT_EQ(d.highlights.version, 1u);
}

TEST(EditorDecorations, QueriesFindWhatAPlainScanFindsInOrderOfStart)
{
    // The seed is fixed, so each run checks the same 300 ranges. Starts are 0 to 999 and lengths 1
    // to 40, so no end passes 1039 and the 1100-byte text leaves the entries as they are.
    std::mt19937 random(7);
    std::vector<deco::HighlightDecoration> entries;
    for (int i = 0; i < 300; ++i) {
        std::uint64_t a = random() % 1000;
        entries.push_back({ br(a, a + 1 + random() % 40) });
    }
    ::text::Rope text(std::string(1100, 'x'));
    // The same entries go in once from last to first and once from first to last. Both layers must
    // answer in order of start, so the result cannot lean on the order of insertion.
    auto descending = entries;
    std::sort(descending.begin(), descending.end(), [](const auto& x, const auto& y) { return x.range.start > y.range.start; });
    auto ascending = descending;
    std::reverse(ascending.begin(), ascending.end());
    deco::EditorDecorations d;
    auto k1 = d.insert_layer(descending, text);
    auto k2 = d.insert_layer(ascending, text);
    for (auto [a, b] : { std::pair { 0, 10 }, { 500, 520 }, { 990, 1100 }, { 30, 30 }, { 0, 1100 } }) {
        // The scan keeps a range that starts before b and ends after a, so ranges that merely
        // touch the query do not count. The a < b test makes the empty query 30..30 expect
        // nothing, even where a range spans 30.
        std::vector<ByteRange> expected;
        for (const auto& e : ascending)
            if (e.range.start.value < static_cast<std::uint64_t>(b) && e.range.end.value > static_cast<std::uint64_t>(a) && a < b)
                expected.push_back(e.range);
        std::vector<const deco::HighlightDecoration*> one, two;
        d.highlights.layers.at(k1).query(a, b, false, one);
        d.highlights.layers.at(k2).query(a, b, false, two);
        // Random ranges can share a start, and their order among themselves is not fixed, since
        // std::sort is not stable. Comparing starts alone leaves that order open.
        auto starts = [](std::vector<ByteRange> v) {
            std::vector<std::uint64_t> s;
            for (auto r : v)
                s.push_back(r.start.value);
            return s;
        };
        EXPECT_EQ(starts(ranges_of(one)), starts(expected)) << a << ".." << b;
        EXPECT_EQ(starts(ranges_of(two)), starts(expected)) << a << ".." << b;
    }
    // Points of the positioned set count when the query starts on them.
    auto p = d.insert_layer(std::vector<deco::PositionedItem> { { br(5, 5), "here" }, { br(9, 12), "there" } }, text);
    // The empty query 5..5 finds the point at 5 because points are asked for with true. Below,
    // 6..10 finds 9..12, which overlaps it, but not the point at 5, which lies before its start.
    EXPECT_EQ(d.positioned.query(br(5, 5), true).size(), 1u);
    EXPECT_EQ(d.positioned.query(br(6, 10), true).size(), 1u);
    (void)p;
}

TEST(EditorDecorations, EditsMoveEveryLayerAndDropWhatTheyEmpty)
{
    ::text::Rope text(std::string(40, 'x'));
    deco::EditorDecorations d;
    auto h = d.insert_layer(std::vector<deco::HighlightDecoration> { { br(10, 14) }, { br(20, 24) }, { br(2, 4) } }, text);
    auto m = d.insert_layer(deco::DecorationSetKind::Marker, { { br(12, 12) }, { br(30, 33) } }, text);
    auto b = d.insert_layer(deco::DecorationSetKind::Background, { { br(0, 1) } }, text);
    // An edit replaces bytes c to d with n new bytes. The steps build on each other: each one
    // starts from the ranges the step before it left, so a step cannot be moved or dropped without
    // reworking those after it.
    struct Step {
        const char* name;
        std::uint64_t c, d, n;
        std::vector<ByteRange> highlights;
        std::vector<ByteRange> markers;
    } steps[] = {
        { "typing at a highlight's start moves it", 10, 10, 2, { br(2, 4), br(12, 16), br(22, 26) }, { br(14, 14), br(32, 35) } },
        { "typing at its end does not grow it", 16, 16, 1, { br(2, 4), br(12, 16), br(23, 27) }, { br(14, 14), br(33, 36) } },
        { "deleting a highlight's text removes it, a point inside goes to the start", 11, 17, 0, { br(2, 4), br(17, 21) },
            { br(11, 11), br(27, 30) } },
        { "deleting a marker's text keeps it as a point", 27, 30, 0, { br(2, 4), br(17, 21) }, { br(11, 11), br(27, 27) } },
    };
    for (const auto& s : steps) {
        // In the third step bytes 11..17 go away: highlight 12..16 lies wholly inside and
        // vanishes, 23..27 moves back by 6 to 17..21, and the marker at 14 lands on 11.
        d.adjust_for_edit(ByteCount(s.c), ByteCount(s.d), ByteCount(s.n));
        std::vector<ByteRange> hs, ms;
        // Highlights are asked for without points and markers with them, since a marker whose text
        // was deleted lives on as a point. The range 0..100 reaches past the text, so nothing is
        // missed.
        for (const auto* e : d.highlights.query(br(0, 100)))
            hs.push_back(e->range);
        for (const auto* e : d.markers.query(br(0, 100), true))
            ms.push_back(e->range);
        EXPECT_EQ(hs, s.highlights) << s.name;
        EXPECT_EQ(ms, s.markers) << s.name;
    }
    EXPECT_EQ(d.backgrounds.layers.at(b).entries()[0].range, br(0, 1)) << "a layer before every edit stays";
    (void)h, (void)m;
}

TEST(EditorDecorations, StylesLayOverTheSyntaxColoursAndColourlessOnesAreFaintText)
{
    gui::Hsla red { 0, 1, 0.5f, 1 }, blue { 0.6f, 1, 0.5f, 1 }, green { 0.3f, 1, 0.5f, 1 };
    std::vector<gui::Highlight> syntax = { { 0, 5, { .color = red } }, { 8, 10, { .color = red } } };
    // Blue 3..9 cuts the first red run at 3 and the second at 9 and also fills the uncoloured gap
    // 5..8. Green comes later in the list, so it wins over blue at 4..5. The result is in order
    // and without overlaps.
    auto out = deco::overlay_styles(syntax, { { 3, 9, { .color = blue } }, { 4, 5, { .color = green } } });
    std::vector<std::tuple<std::size_t, std::size_t, gui::Hsla>> got;
    for (const auto& h : out)
        got.emplace_back(h.start, h.end, *h.style.color);
    EXPECT_EQ(got, (std::vector<std::tuple<std::size_t, std::size_t, gui::Hsla>> {
                       { 0, 3, red }, { 3, 4, blue }, { 4, 5, green }, { 5, 9, blue }, { 9, 10, red } }));

    gui::Hsla text { 0, 0, 0.9f, 1 };
    // With no colour of its own a decoration takes the text colour at alpha 0.12.
    EXPECT_FLOAT_EQ(deco::decoration_color(std::nullopt, text).a, 0.12f);
    EXPECT_FLOAT_EQ(deco::marker_color({ br(0, 1) }, text).a, 0.12f);
    // A marker's own colour is used at full alpha when its third field is true; with false, as
    // below, it falls back to the faint value although a colour is given.
    EXPECT_FLOAT_EQ(deco::marker_color({ br(0, 1), blue, true }, text).a, 1.0f);
    EXPECT_FLOAT_EQ(deco::marker_color({ br(0, 1), blue, false }, text).a, 0.12f);
}

} // namespace
