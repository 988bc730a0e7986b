/*
 * Checks row arithmetic against simpler models: a summing tree against a plain vector, fold
 * conversions against a table of hidden rows, and soft wrapping against known break offsets or a
 * freshly built map. The wrapping tests share a fixture whose open call must come first, since it
 * sets the font, wraps the text and measures the advance that later resizes multiply by. The last
 * tests join both halves: folds are set in line numbers but asked about in wrapped rows, so they
 * must follow when wrapping or an edit moves those rows. An edit goes into the rope and to the
 * map's edit call before sync brings the two together under a higher version.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "gui/line_wrapper.hpp"
#include "gui/text_system.hpp"
#include "ui-base/input/display_map.hpp"
#include "ui-base/input/sum_tree.hpp"

namespace {

using namespace ui_base::input::display_map;
using ::text::ByteCount;
using ::text::Rope;

// The summary the tree keeps for a run of items: how many there are and what they weigh together.
// A seek picks one of the two as its measure.
struct Count {
    std::uint64_t items { 0 };
    std::uint64_t weight { 0 };
    static Count of(const std::uint64_t& w) { return { 1, w }; }
    // Adds the summary of the items that follow; both fields are plain sums, so partial sums can
    // be joined in any grouping.
    Count& operator+=(const Count& next)
    {
        items += next.items;
        weight += next.weight;
        return *this;
    }
};

TEST(SumTree, SeeksAndSumsLikeAPlainListThroughReplacements)
{
    ui_base::input::sum_tree::SumTree<std::uint64_t, Count> tree;
    std::vector<std::uint64_t> plain;
    // Compares the tree with the vector after each step. The ASSERT on the size leaves this lambda
    // alone on failure, which keeps the loop from reading items the tree may not have; the test
    // itself goes on.
    auto check = [&](const char* step) {
        ASSERT_EQ(tree.size(), plain.size()) << step;
        std::uint64_t total = std::accumulate(plain.begin(), plain.end(), std::uint64_t(0));
        EXPECT_EQ(tree.summary().weight, total) << step;
        std::uint64_t before = 0;
        // The running sum is added up from scratch for each sample, so looking at one item in
        // seven keeps the check cheap.
        for (std::size_t i = 0; i < plain.size(); i += 7) {
            before = std::accumulate(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(i), std::uint64_t(0));
            EXPECT_EQ(tree.prefix(i).weight, before) << step << " " << i;
            EXPECT_EQ(tree.at(i), plain[i]) << step;
            // An item of weight w covers the w positions after those before it, and the last of
            // them must still find it. After the fill, item 7 weighs 3 with 18 before it, so
            // seeking 20 gives index 7 and sum 18. An item of weight 0 would cover no position,
            // and subtracting 1 could wrap below zero.
            if (plain[i] > 0) {
                auto [index, sum] = tree.seek([](const Count& c) { return c.weight; }, before + plain[i] - 1);
                EXPECT_EQ(index, i) << step;
                EXPECT_EQ(sum.weight, before) << step;
            }
        }
        // A position equal to the total lies past the last item, so the seek answers with the size
        // as index; for the empty tree that is index 0.
        EXPECT_EQ(tree.seek([](const Count& c) { return c.weight; }, total).first, plain.size()) << step;
    };
    // Applies one replacement of the items first to last, last excluded, to both sides, so they
    // can differ only through the tree's own work.
    auto replace = [&](std::size_t first, std::size_t last, std::vector<std::uint64_t> items) {
        tree.replace(first, last, items);
        plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(first), plain.begin() + static_cast<std::ptrdiff_t>(last));
        plain.insert(plain.begin() + static_cast<std::ptrdiff_t>(first), items.begin(), items.end());
    };
    std::vector<std::uint64_t> many(1000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = 1 + i % 5;
    replace(0, 0, many);
    check("fill");
    // 300 items give way to three, which leaves 703 of the 1000.
    replace(100, 400, { 9, 9, 9 });
    check("shrink across chunks");
    replace(0, 1, {});
    check("drop the first");
    // With first and last both at the size nothing is removed, so this is a pure append: 702 items
    // become 1002.
    replace(tree.size(), tree.size(), std::vector<std::uint64_t>(300, 2));
    check("append");
    // One item at a time is taken from the same place, which wears away one region of the tree
    // instead of cutting it in a single call; 802 items are left.
    for (int i = 0; i < 200; ++i)
        replace(50, 51, {});
    check("many deletions");
    replace(0, tree.size(), {});
    check("empty");
}

// Wraps lines in a pinned font at widths counted in advances of "0".
class Wrapping : public ::testing::Test {
protected:
    gui::TextSystem text_system { gui::FontSet::Pinned };
    DisplayMap map;
    float advance { 0 };

    // Starts from a new map so no wrapping or folds carry over between texts. The advance must be
    // measured before the width is set, as the width is given in multiples of it. Callers pass
    // widths such as 10.5: ten characters fit and the spare half keeps rounding from deciding a
    // break.
    void open(std::string_view family, const std::string& text, float width_in_advances)
    {
        map = DisplayMap();
        gui::FontDescriptor font { std::string(family) };
        map.set_font(font, 14, text_system);
        gui::LineWrapper wrapper(text_system, text_system.resolve_font(font), gui::px(14));
        advance = wrapper.width_of(U'0').value;
        map.set_wrap_width(width_in_advances * advance, text_system);
        map.ensure_wrapped(Rope(text), 1, text_system);
    }
    // Changes the width of the text already open. It needs an earlier open, since the advance is 0
    // until then.
    void resize(float width_in_advances) { map.set_wrap_width(width_in_advances * advance, text_system); }
    const std::vector<std::uint64_t>& segments(std::uint64_t line) const { return map.wrapper().segments(line); }
};

// Every row's conversions agree with a plain walk over the rows the folds hide (lines
// start + 1 to end − 1 of each), for nested, touching, overlapping and far-apart folds.
TEST(FoldMap, ConversionsMatchAWalkOverTheHiddenRows)
{
    const std::uint64_t rows = 200;
    struct Case {
        const char* name;
        std::vector<FoldMap::Fold> folds;
    };
    // Starts run 3, 10, 17 up to 192, each fold hiding the three rows after its start, so 28 folds
    // hide 84 of the 200 rows.
    std::vector<FoldMap::Fold> many;
    for (std::uint64_t start = 3; start + 4 < rows; start += 7)
        many.push_back({ start, start + 4 });
    // In "touching", row 20 ends one fold and starts the next, so it stays visible, while row 29
    // starts a fold but is hidden by the one before. In "to the last row", the second fold ends
    // beyond the text and hides row 199 too, leaving rows 0 to 150.
    const Case cases[] = {
        { "none folded", {} },
        { "one", { { 10, 20 } } },
        { "nested", { { 10, 50 }, { 12, 20 } } },
        { "touching", { { 10, 20 }, { 20, 30 }, { 29, 40 } } },
        { "overlapping", { { 5, 30 }, { 25, 60 } } },
        { "too short to hide a row", { { 10, 11 }, { 40, 40 } } },
        { "to the last row", { { 150, rows - 1 }, { 190, 500 } } },
        { "many", many },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoldMap map;
        map.set_folds(c.folds);
        // The folds take effect on the rows only through rebuild, which is told here that there
        // are 200 of them.
        map.rebuild(1, rows);
        // The model: a fold keeps its first and last row and hides those between. Marking flags
        // makes nested and overlapping folds come out right without any merging.
        std::vector<bool> hidden(rows, false);
        for (const auto& f : c.folds)
            for (std::uint64_t r = f.start + 1; r < f.end && r < rows; ++r)
                hidden[r] = true;
        std::vector<std::uint64_t> shown;
        for (std::uint64_t r = 0; r < rows; ++r)
            if (!hidden[r])
                shown.push_back(r);
        ASSERT_EQ(map.visible_rows(), shown.size());
        // The header is the display row of the last visible row passed so far. A fold hides rows
        // from start + 1 on, so row 0 is always visible and sets the header before a hidden row
        // can need it.
        std::uint64_t display = 0, header = 0;
        for (std::uint64_t r = 0; r < rows; ++r) {
            auto [visible, row] = map.to_display_offset(r);
            ASSERT_EQ(visible, !hidden[r]) << r;
            if (!hidden[r]) {
                ASSERT_EQ(row, display) << r;
                header = display++;
            }
            // A hidden row moves up to the header its fold keeps.
            ASSERT_EQ(map.clamp_display_offset(r), hidden[r] ? header : row) << r;
        }
        // A row past the end is clamped to the last display row instead of being refused.
        EXPECT_EQ(map.clamp_display_offset(rows + 3), shown.size() - 1);
        // The way back: each display row must give the buffer row it was made from, and the first
        // one past the end must be reported as invalid.
        for (std::uint64_t d = 0; d < shown.size(); ++d) {
            auto [valid, row] = map.to_buffer_offset(d);
            ASSERT_TRUE(valid) << d;
            ASSERT_EQ(row, shown[d]) << d;
        }
        EXPECT_FALSE(map.to_buffer_offset(shown.size()).first);
    }
}

TEST(FoldMap, AFoldThatEndsBeforeItStartsIsAProgrammingError)
{
    // EXPECT_DEATH runs the statement in a child process and matches the text it prints on dying,
    // so changing the wording of the check breaks this test. Equal ends are allowed and hide
    // nothing.
    EXPECT_DEATH(FoldMap::Fold(5, 3), "fold start_line must be <= end_line");
    EXPECT_EQ(FoldMap::Fold(4, 4).end, 4u);
}

TEST_F(Wrapping, BreaksAtOpportunitiesOnGraphemesAndKeepsIndentation)
{
    struct Case {
        const char* name;
        std::string line;
        float width;
        std::vector<std::uint64_t> segments;
        std::int32_t indent;
    };
    // Segments are the byte offsets where rows start, so the first is 0. In the combining case
    // each "e" with its accent takes 3 bytes but one advance. In the indented case later rows lose
    // 8 columns: "bbbb cccc" needs 9 plus 8, more than 14.5, so it breaks again at 18; without the
    // indent it would fit.
    const std::vector<Case> cases = {
        { "words break after their spaces", "hello world foo", 10.5f, { 0, 6 }, 0 },
        { "spaces before an opportunity fit", "hello      world", 11.5f, { 0, 11 }, 0 },
        { "and count toward the row's width", "hello      world", 10.5f, { 0, 10 }, 0 },
        { "a long word breaks between graphemes", "abcdefghijklmnopqrstuvwxy", 10.5f, { 0, 10, 20 }, 0 },
        { "a grapheme wider than the row still fills one", "abc", 0.5f, { 0, 1, 2 }, 0 },
        { "combining marks stay with their base", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 1.5f, { 0, 3, 6 }, 0 },
        { "a fitting line has one segment", "short", 10.5f, { 0 }, 0 },
        { "an empty line has one segment", "", 10.5f, { 0 }, 0 },
        { "no break inside the leading spaces", "        aaaa bbbb cccc", 14.5f, { 0, 13, 18 }, 8 },
        { "tabs are not indentation", "\taaaa bbbb cccc", 10.5f, { 0, 6 }, 0 },
    };
    for (const auto& c : cases) {
        open("DejaVu Sans Mono", c.line, c.width);
        EXPECT_EQ(segments(0), c.segments) << c.name;
        EXPECT_EQ(map.wrapper().line(0).indent, c.indent) << c.name;
    }
    // Without a width every line is one segment with the full interval.
    map.set_wrap_width(std::nullopt, text_system);
    // The map still holds the last case, a tabbed line that took two rows, so dropping the width
    // has to bring it back to one.
    EXPECT_EQ(segments(0), (std::vector<std::uint64_t> { 0 }));
    // NaN lies in no interval, not even the full one, while a huge finite width lies in it.
    EXPECT_FALSE(width_in(std::numeric_limits<float>::quiet_NaN(), map.wrapper().line(0).valid_from,
        map.wrapper().line(0).valid_below));
    EXPECT_TRUE(width_in(1e30f, map.wrapper().line(0).valid_from, map.wrapper().line(0).valid_below));
}

TEST_F(Wrapping, AProportionalFontWrapsToo)
{
    open("DejaVu Sans", "iiii iiii iiii iiii WWWW WWWW", 12);
    // The glyph widths of this font are not spelled out, so the test asks for at least one break,
    // not an exact place. Each word is four letters and a space, so a break after a space falls on
    // a multiple of 5.
    EXPECT_GE(segments(0).size(), 2u);
    EXPECT_EQ(segments(0).back() % 5, 0u) << "breaks fall after spaces";
}

TEST_F(Wrapping, AWidthChangeRewrapsOnlyTheLinesItChanges)
{
    std::string text;
    for (int i = 0; i < 99; ++i)
        text += "short line\n";
    text += "a much longer line of words that wraps";
    open("DejaVu Sans Mono", text, 20.5f);
    ASSERT_EQ(map.wrapper().line_count(), 100u);
    EXPECT_EQ(map.wrapper().summary().longest_line, 99u);
    // The counter runs on from the first wrapping, so the later checks compare against this
    // starting value.
    auto wrapped = map.lines_wrapped();

    resize(20.5f); // the same width
    resize(20.7f); // inside every line's interval
    EXPECT_EQ(map.lines_wrapped(), wrapped);

    // At 20.5 the long line breaks at 19, before "of"; at 25.5 "of " fits as well and the break
    // moves to 22. The short lines need 10 columns and stay valid.
    resize(25.5f); // one line changes: it alone is rewrapped
    EXPECT_EQ(map.lines_wrapped(), wrapped + 1);
    EXPECT_EQ(map.resize_passes(), 0u);

    // Now "short line" no longer fits in 8 columns and breaks after "short ", at byte 6. The
    // counter grows by 100, one for each line, all in a single pass.
    resize(8.5f); // two lines change in 100 (threshold 1): one pass keeping the valid lines
    EXPECT_EQ(map.resize_passes(), 1u);
    EXPECT_EQ(map.lines_wrapped(), wrapped + 1 + 100);
    EXPECT_EQ(segments(0), (std::vector<std::uint64_t> { 0, 6 }));
}

TEST_F(Wrapping, AWholePassAtANewWidthWrapsAsAFreshMapWould)
{
    // Lines of every kind over many rope chunks: code, lines longer than a chunk, text that
    // is not ASCII, empty lines.
    std::string text;
    for (int i = 0; i < 600; ++i) {
        switch (i % 6) {
        case 0: text += "    let value_" + std::to_string(i) + " = compute(alpha, beta, \"text\") + " + std::to_string(i) + ";"; break;
        case 1: text += std::string(static_cast<std::size_t>(1500 + i), 'a') + " end -flag (x) $(12.5)%"; break;
        case 2: text += "gr\xC3\xBC\xC3\x9F dich, sch\xC3\xB6ne Welt, e\xCC\x81t\xC3\xA9 " + std::to_string(i); break;
        case 3: break;
        case 4: text += "if (a->b[i] >= -1.5e-3 && !done) { return x ? 'y' : \"z\"; } // " + std::to_string(i); break;
        default: text += "see http://example.com/a-b?c=1&d=2#frag, then -v --flag"; break;
        }
        text += '\n';
    }
    // The text is first wrapped at another width, so the resize has old results to work from; the
    // assertion on the pass count makes sure the path under test really ran.
    open("DejaVu Sans Mono", text, 30.5f);
    resize(17.5f);
    ASSERT_EQ(map.resize_passes(), 1u);
    DisplayMap fresh;
    gui::FontDescriptor font { "DejaVu Sans Mono" };
    fresh.set_font(font, 14, text_system);
    // The second map gets the narrow width before it sees the text, so it never holds results for
    // 30.5 columns and can serve as the reference.
    fresh.set_wrap_width(17.5f * advance, text_system);
    fresh.ensure_wrapped(Rope(text), 1, text_system);
    ASSERT_EQ(map.wrapper().line_count(), fresh.wrapper().line_count());
    // Line lengths are taken from the string itself, so a mistake shared by both maps would still
    // show. The text ends in a line feed, so the last entry is an empty line of length 0, the
    // 601st.
    std::vector<std::uint64_t> lengths;
    for (std::size_t start = 0;;) {
        auto lf = text.find('\n', start);
        lengths.push_back((lf == std::string::npos ? text.size() : lf) - start);
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    ASSERT_EQ(map.wrapper().line_count(), lengths.size());
    for (std::uint64_t line = 0; line < fresh.wrapper().line_count(); ++line) {
        const auto& a = map.wrapper().line(line);
        const auto& b = fresh.wrapper().line(line);
        ASSERT_EQ(a.segments, b.segments) << "line " << line;
        ASSERT_EQ(a.indent, b.indent) << "line " << line;
        ASSERT_EQ(a.len, lengths[line]) << "line " << line;
        ASSERT_EQ(b.len, lengths[line]) << "line " << line;
        // The stored interval must contain the width in use; otherwise a later resize would judge
        // by stale bounds whether the line can be kept.
        ASSERT_TRUE(width_in(17.5f * advance, a.valid_from, a.valid_below)) << "line " << line;
    }
    EXPECT_EQ(map.wrapper().row_count(), fresh.wrapper().row_count());
}

TEST_F(Wrapping, FoldsFollowRowsThatMoveAndLinesThatEdits)
{
    // Line 0 wraps into two rows at 10.5 and fits at 15.5, so the rows of the fold move up.
    std::string text = "aaaa bbbb cccc\n";
    for (int i = 1; i < 10; ++i)
        text += "line " + std::to_string(i) + "\n";
    open("DejaVu Sans Mono", text, 10.5f);
    auto& folds = map.fold_map();
    folds.set_folds({ { 2, 5 } }); // hides lines 3 and 4
    // Neither the text nor the version has changed; the sync is there to apply the new folds to
    // the rows before they are queried.
    map.sync(map.text(), 1, text_system);
    auto rows = map.wrapper().row_count();
    std::uint64_t line3 = map.wrapper().first_row_of_line(3);
    EXPECT_FALSE(folds.to_display_offset(line3).first);
    EXPECT_EQ(map.display_rows(), rows - 2);

    resize(15.5f);
    std::uint64_t moved3 = map.wrapper().first_row_of_line(3);
    ASSERT_EQ(moved3, line3 - 1);
    EXPECT_FALSE(folds.to_display_offset(moved3).first) << "the fold moved with its rows";
    EXPECT_TRUE(folds.to_display_offset(map.wrapper().first_row_of_line(5)).first);

    // Two lines inserted above the fold move it down by two lines; an edit inside it moves
    // its end.
    Rope edited = map.text();
    edited.insert(ByteCount(0), "new\nnew\n");
    // The map is told of the edit at its old position with the inserted text, then synced with the
    // changed rope and the next version. Told nothing, the fold could not be moved from 2..5 to
    // 4..7.
    map.edit({ ByteCount(0), ByteCount(0) }, "new\nnew\n", 2);
    map.sync(edited, 2, text_system);
    EXPECT_EQ(folds.folded(), (std::vector<FoldMap::Fold> { { 4, 7 } }));
    EXPECT_FALSE(folds.to_display_offset(map.wrapper().first_row_of_line(5)).first);
    EXPECT_TRUE(folds.to_display_offset(map.wrapper().first_row_of_line(7)).first);
    ByteCount in_fold = edited.row_start(::text::RowCount(5));
    edited.insert(in_fold, "x\n");
    map.edit({ in_fold, in_fold }, "x\n", 3);
    map.sync(edited, 3, text_system);
    EXPECT_EQ(folds.folded(), (std::vector<FoldMap::Fold> { { 4, 8 } }));
    // Lines put in front of the fold's first line (Enter at its start) move the whole fold,
    // so its first line stays its header; typed at the end of that line they go into the fold.
    ByteCount header = edited.row_start(::text::RowCount(4));
    edited.insert(header, "above\n");
    map.edit({ header, header }, "above\n", 4);
    map.sync(edited, 4, text_system);
    EXPECT_EQ(folds.folded(), (std::vector<FoldMap::Fold> { { 5, 9 } }));
    EXPECT_TRUE(folds.to_display_offset(map.wrapper().first_row_of_line(5)).first);
    EXPECT_FALSE(folds.to_display_offset(map.wrapper().first_row_of_line(6)).first);
    ByteCount header_end = edited.row_end(::text::RowCount(5));
    edited.insert(header_end, "\n");
    map.edit({ header_end, header_end }, "\n", 5);
    map.sync(edited, 5, text_system);
    EXPECT_EQ(folds.folded(), (std::vector<FoldMap::Fold> { { 5, 10 } }));
}

TEST_F(Wrapping, RowsThatMoveWithoutChangingTheTotalStillMoveTheFolds)
{
    // Narrow "i"s fit one row in the proportional font, wide "W"s need two: line 0 gives a
    // row back and line 9 takes one, so the total stays while the fold's rows move up.
    std::string text = "iiii iiii iiii iiii\n";
    for (int i = 1; i < 9; ++i)
        text += "l" + std::to_string(i) + "\n";
    text += "WWWW WWWW";
    open("DejaVu Sans Mono", text, 10.5f);
    auto& folds = map.fold_map();
    folds.set_folds({ { 2, 5 } });
    map.sync(map.text(), 1, text_system);
    // Checks the starting point in the monospaced font: 19 characters need two rows at 10.5
    // columns and 9 need one. Without this the swap below might not happen and the test would
    // prove nothing.
    ASSERT_EQ(segments(0).size(), 2u);
    ASSERT_EQ(segments(9).size(), 1u);
    auto rows = map.wrapper().row_count();
    // The wrap width stays as measured from the monospaced font; only the glyphs change, and the
    // lines are rewrapped within this call, with no sync after it.
    map.set_font(gui::FontDescriptor { "DejaVu Sans" }, 14, text_system);
    ASSERT_EQ(segments(0).size(), 1u);
    ASSERT_EQ(segments(9).size(), 2u);
    ASSERT_EQ(map.wrapper().row_count(), rows);
    EXPECT_FALSE(folds.to_display_offset(map.wrapper().first_row_of_line(3)).first);
    EXPECT_FALSE(folds.to_display_offset(map.wrapper().first_row_of_line(4)).first);
    EXPECT_TRUE(folds.to_display_offset(map.wrapper().first_row_of_line(5)).first);
    EXPECT_TRUE(folds.to_display_offset(map.wrapper().first_row_of_line(2)).first);
}

} // namespace
