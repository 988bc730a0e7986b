// Text widths for soft wrapping with the pinned fonts: the monospace probe, the shaped-width
// cache, the character-advance path, and the inlays and inline tokens rows make room for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/text_system.hpp"
#include "ui-base/input/display_map.hpp"
#include "ui-base/input/tab_stops.hpp"
#include "ui-base/input/tests/input_fixture.hpp"
#include "ui-base/input/text_measure.hpp"

namespace {

using namespace ui_base::input::text_measure;
using namespace ui_base::input::display_map;
using ::text::Rope;

// The tests run text through the measuring and wrapping code and compare the results with shaped
// widths, row start offsets or counters. They start with single pieces: the probe, tab stops, the
// width cache and the per-character widths. They then wrap whole texts through a display map and
// finally drive an editor state in a window. Most expectations are counted in advances of one
// monospace font, so a row break can be worked out by counting columns. Counters of shapes,
// misses, batches, wrapped lines and notifications show whether work was really skipped, which
// equal results alone would not.
MeasureFont mono(float size = 14) { return { gui::FontDescriptor { "DejaVu Sans Mono" }, size, 0 }; }

TEST(MonospaceProbe, PassesAMonospaceFontOnceAndRefusesAProportionalOne)
{
    // The pinned font set keeps the counts and widths below independent of the fonts installed on
    // the machine.
    gui::TextSystem ts { gui::FontSet::Pinned };
    std::uint64_t shapes = 0;
    auto p = probe(ts, mono(13.5f), &shapes);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 4097u);
    EXPECT_EQ((*p)[0], 0.f);
    EXPECT_EQ(shapes, 243u) << "every step ran";
    std::uint64_t again = 0;
    // The second call has its own counter, so the zero below proves that the answer came without
    // any shaping.
    EXPECT_EQ(probe(ts, mono(13.5f), &again), p) << "remembered for the font and size";
    EXPECT_EQ(again, 0u);
    // Another size is another probe.
    EXPECT_NE(probe(ts, mono(15.5f)), p);

    shapes = 0;
    // The probe gives up at the first step that fails, so a refusal costs 2 shapes where a full
    // pass costs 243.
    EXPECT_FALSE(probe(ts, { gui::FontDescriptor { "DejaVu Sans" }, 13.5f, 0 }, &shapes));
    EXPECT_EQ(shapes, 2u) << "the printable ASCII positions already differ";
}

TEST(TextMeasure, TabsReachTheirStopsFromTheRowStart)
{
    using ui_base::input::tab_stops::next_tab_stop;
    // Position x, tab width w and the expected stop. At 15.999 the stop at 16 is too close to
    // count, so the tab goes on to 32, just as it does from 16 exactly. A width of 0 has no stops
    // and leaves x at 3.
    struct Case {
        double x, w, stop;
    } cases[] = { { 0, 16, 16 }, { 15.999, 16, 32 }, { 8, 16, 16 }, { 16, 16, 32 }, { 3, 0, 3 } };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(next_tab_stop(c.x, c.w), c.stop) << c.x << " " << c.w;

    gui::TextSystem ts { gui::FontSet::Pinned };
    auto font = mono();
    double advance = measure(ts, font, "0");
    font.tab_width = 4 * advance;
    EXPECT_NEAR(measure(ts, font, "\tx"), 5 * advance, 0.01);
    // Two columns, then the tab fills up to column 4 and the x ends at 5. With "abcd" the tab
    // starts on column 4, so it runs to 8 and the x ends at 9.
    EXPECT_NEAR(measure(ts, font, "ab\tx"), 5 * advance, 0.01);
    EXPECT_NEAR(measure(ts, font, "abcd\tx"), 9 * advance, 0.01) << "a tab on a stop moves to the next";
    // Starting inside a row: the stops stay where the row's are.
    EXPECT_NEAR(measure(ts, font, "\tx", 2 * advance), 3 * advance, 0.01);
}

TEST(TextWidthCache, KeepsWidthsByTextWithinItsBounds)
{
    gui::TextSystem ts { gui::FontSet::Pinned };
    TextWidthCache cache;
    auto font = mono();
    // The first call is the miss and the second a hit, hence one miss after two calls. This entry
    // is also the oldest one when the cache fills up below.
    double w = cache.width(ts, font, "hello");
    EXPECT_EQ(cache.width(ts, font, "hello"), w);
    EXPECT_EQ(cache.misses(), 1u);

    std::string big(5u << 20, 'a');
    cache.width(ts, font, big);
    EXPECT_EQ(cache.size(), 1u) << "a text over 4 MiB is measured, never kept";

    // Starting at 1 adds max_entries - 1 texts, which together with "hello" fill the cache exactly
    // without pushing anything out.
    for (std::size_t i = 1; i < TextWidthCache::max_entries; ++i)
        cache.width(ts, font, std::to_string(i));
    EXPECT_EQ(cache.size(), TextWidthCache::max_entries);
    auto misses = cache.misses();
    // A full cache drops one entry for the new one, so the size stays at the limit.
    cache.width(ts, font, "one more");
    EXPECT_EQ(cache.size(), TextWidthCache::max_entries);
    // Looked up before "hello", because measuring "hello" again stores it in the full cache and
    // pushes another entry out.
    cache.width(ts, font, "1");
    EXPECT_EQ(cache.misses(), misses + 1) << "still kept";
    cache.width(ts, font, "hello");
    EXPECT_EQ(cache.misses(), misses + 2) << "the oldest went first";
}

TEST(MonospaceState, ClassifiesLinesAndLearnsCharacterWidthsInBatches)
{
    gui::TextSystem ts { gui::FontSet::Pinned };
    auto font = mono();
    font.tab_width = 4 * measure(ts, font, " ");
    MonospaceState state(probe(ts, font));
    struct Case {
        const char* name;
        std::string line;
        bool accepted;
    } cases[] = {
        { "ASCII with tabs checks once against shaping", "a\tb", true },
        { "an emoji always shapes", "ok \xF0\x9F\x98\x80", false },
        { "so does a line ending in CR", "text\r", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(state.accept(ts, font, c.line), c.accepted) << c.name;

    // Cyrillic: unknown at first, measured in one batch, then known.
    std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80"; // Привет мир
    EXPECT_EQ(state.classify(cyrillic), LineClass::Pending);
    // Accepting the line is what measures its unknown characters, all in one batch however many
    // there are. After that, any line made of the same characters is classified without measuring.
    EXPECT_TRUE(state.accept(ts, font, cyrillic));
    EXPECT_EQ(state.batches(), 1u);
    EXPECT_EQ(state.classify("\xD0\xBC\xD0\xB8\xD1\x80"), LineClass::CachedWide);
    // The range is in bytes, 19 for these 10 characters, and refers to the line accepted last.
    // Classifying another string in between does not disturb it, and the batch count below shows
    // that nothing was measured anew.
    EXPECT_NEAR(state.fast_width(0, static_cast<std::uint32_t>(cyrillic.size())), measure(ts, font, cyrillic), 0.01);
    EXPECT_EQ(state.batches(), 1u);
}

// A map in DejaVu Sans Mono at 14 px wrapped at a width counted in advances.
struct Wrapped {
    gui::TextSystem ts { gui::FontSet::Pinned };
    DisplayMap map;
    double advance { 0 };
    Wrapped(const std::string& text, float width_in_advances)
    {
        // The order matters: the font comes first, the wrap width needs the measured advance, and
        // the text is wrapped last, when both are set.
        map.set_font(gui::FontDescriptor { "DejaVu Sans Mono" }, 14, ts);
        advance = measure(ts, mono(), "0");
        map.set_wrap_width(static_cast<float>(width_in_advances * advance), ts);
        map.ensure_wrapped(Rope(text), 1, ts);
    }
    // Byte offsets within the line at which its rows start; the first is 0 even when the line does
    // not wrap.
    std::vector<std::uint64_t> segments(std::uint64_t line = 0) const { return map.wrapper().segments(line); }
};

TEST(Inlays, RowsMakeRoomForThemWhereTheyBelong)
{
    // A half advance in the width keeps rounding from deciding a break. "aaaa bbbb " takes 10
    // columns and fits in 10.5, so "cccc" starts the second row at byte 10.
    Wrapped w("aaaa bbbb cccc\nxx", 10.5f);
    EXPECT_EQ(w.segments(), (std::vector<std::uint64_t> { 0, 10 }));
    double label = w.map.inlay_width("ab", w.ts);
    // A label is shaped at 0.8 of the text size and gets 0.24 of that size as padding, about 0.4
    // of an advance in this font.
    EXPECT_NEAR(label, measure(w.ts, mono(14 * 0.8f), "ab") + 0.24 * 14, 0.01);

    // "type" takes 3.2 advances plus padding, so 9 columns of text no longer fit beside it and the
    // row breaks at 5. "type:xxxx" takes about 7.6: at 10 it leaves room for two of the c's, hence
    // the break at 12. At 14 it stays with the character before it, so the last c moves down with
    // it and the row starts at 13.
    struct Case {
        const char* name;
        std::vector<Inlay> inlays;
        std::vector<std::uint64_t> segments;
    } cases[] = {
        { "none", {}, { 0, 10 } },
        { "inside the first row pushes its last word down", { { 2, "type" } }, { 0, 5 } },
        { "at a break widens the row that starts there", { { 10, "type:xxxx" } }, { 0, 10, 12 } },
        { "at the line's end widens the last row", { { 14, "type:xxxx" } }, { 0, 10, 13 } },
        { "at the end of a row's text that fits", { { 14, "t" } }, { 0, 10 } },
    };
    for (auto& c : cases) {
        // Each call replaces the whole set and wraps again at once, so the last case gets back to
        // two rows after the wider labels.
        w.map.set_inlays(c.inlays, w.ts);
        EXPECT_EQ(w.segments(), c.segments) << c.name;
        // Offset 14 is the end of the first line and the second starts at 15, so no label here may
        // reach "xx".
        EXPECT_EQ(w.segments(1), (std::vector<std::uint64_t> { 0 })) << c.name;
    }

    // Edits: an inlay inside a replaced range goes, one at the insertion point moves after it.
    InlayMap map;
    // Arguments of an edit are the start, the old end and the new length. The insertion moves b
    // and c to 8 and d to 12; the deletion drops a and moves the others back by 3, to 5 and 9.
    map.assign({ { 2, "a" }, { 5, "b" }, { 5, "c" }, { 9, "d" } });
    map.edit(5, 5, 3); // an insertion at 5
    map.edit(1, 4, 0); // a deletion around 2
    EXPECT_EQ(map.all(), (std::vector<Inlay> { { 5, "b" }, { 5, "c" }, { 9, "d" } }));
    // Replacing bytes 4 to 6 by one byte drops both inlays at 5 and moves d from 9 to 8. The flag
    // of in_range then decides whether an inlay exactly at the range's end counts.
    map.edit(4, 6, 1);
    EXPECT_EQ(map.all(), (std::vector<Inlay> { { 8, "d" } }));
    EXPECT_EQ(map.in_range(1, 8, false).size(), 0u);
    EXPECT_EQ(map.in_range(1, 8, true).size(), 1u);
}

TEST(Inlays, TheStateDropsBadHintsAndTellsOnlyRealChanges)
{
    input_test::InputWindow<ui_base::input::state::EditorState> input;
    input.update([&](auto& s, gui::Window& w, auto& cx) {
        s.set_mode(ui_base::input::mode::CodeEditorSetting {});
        s.set_value("h\xC3\xA9llo world", w, cx);
    });
    input.window().draw();
    int notified = 0;
    auto observe = input.cx().app().observe(input.entity(),
        [&](gui::Entity<ui_base::input::state::EditorState>, gui::App&) { ++notified; });
    using Tag = ui_base::input::state::EditorState::InlayTag;
    Tag one = std::array<std::uint8_t, 16> { 1 };
    Tag two = std::array<std::uint8_t, 16> { 2 };
    input.update([&](auto& s, gui::Window& w, auto& cx) {
        // Offsets are bytes: the é covers 1 and 2, so 2 falls inside it, and the text is 12 bytes
        // long, so 99 lies past its end. Empty labels and labels with a line break are dropped
        // too. The rest is sorted by offset, but hints at the same offset keep the order given, b
        // before a.
        s.set_inlay_hints({ { 99, "beyond" }, { 2, "inside a character" }, { 3, "" }, { 4, "new\nline" }, { 6, "b" }, { 6, "a" }, { 0, "x" } },
            one, w, cx);
    });
    const auto& kept = input.state().display_map().inlays().all();
    EXPECT_EQ(kept, (std::vector<Inlay> { { 0, "x" }, { 6, "b" }, { 6, "a" } }));
    EXPECT_EQ(notified, 1);
    // Taken after the first hints are in, so the comparison further down covers both later calls
    // with the same list.
    auto wrapped = input.state().display_map().lines_wrapped();
    input.update([&](auto& s, gui::Window& w, auto& cx) { s.set_inlay_hints({ { 0, "x" }, { 6, "b" }, { 6, "a" } }, one, w, cx); });
    EXPECT_EQ(notified, 1) << "the same hints with the same tag";
    input.update([&](auto& s, gui::Window& w, auto& cx) { s.set_inlay_hints({ { 0, "x" }, { 6, "b" }, { 6, "a" } }, two, w, cx); });
    EXPECT_EQ(notified, 2) << "a new tag only notifies";
    EXPECT_EQ(input.state().inlay_tag(), two);
    EXPECT_EQ(input.state().display_map().lines_wrapped(), wrapped);
    // The tag is unchanged here, but the list differs from the kept one, and that alone is enough
    // to notify.
    input.update([&](auto& s, gui::Window& w, auto& cx) { s.set_inlay_hints({}, two, w, cx); });
    EXPECT_TRUE(input.state().display_map().inlays().empty());
    EXPECT_EQ(notified, 3);
}

TEST(TokenWidths, ALineWithATokenWrapsAroundItsChipOnEveryWidthChange)
{
    Wrapped w("aaaa bbbb cccc\nxx\nyy", 10.5f);
    EXPECT_EQ(w.segments(), (std::vector<std::uint64_t> { 0, 10 }));
    auto wrapped = w.map.lines_wrapped();
    // "bbbb" drawn as a chip of 9 advances: it no longer fits after "aaaa ".
    w.map.set_token_widths({ { 5, 9, static_cast<float>(9 * w.advance) } }, w.ts);
    EXPECT_EQ(w.map.lines_wrapped(), wrapped + 1) << "only the token's line";
    // The chip needs 9 advances after the 5 of "aaaa ", 14 against 10.5, so it starts a row at 5.
    // With the space behind it that row takes 10, and "cccc" moves to a third row.
    EXPECT_EQ(w.segments(), (std::vector<std::uint64_t> { 0, 5, 10 }));
    w.map.set_token_widths({ { 5, 9, static_cast<float>(9 * w.advance) } }, w.ts);
    EXPECT_EQ(w.map.lines_wrapped(), wrapped + 1) << "the same widths change nothing";
    // The small change of width leaves the rows of the two plain lines valid, so the counter goes
    // up by one for the token's line and not by three.
    w.map.set_wrap_width(static_cast<float>(10.6 * w.advance), w.ts);
    EXPECT_EQ(w.map.lines_wrapped(), wrapped + 2) << "a token line is never valid for another width";
    // A token across two lines makes neither use the chip.
    w.map.set_token_widths({ { 12, 16, static_cast<float>(30 * w.advance) } }, w.ts);
    // Bytes 12 to 16 span the line break at 14, so the width of 30 advances is ignored and the
    // rows are those of the plain text again.
    EXPECT_EQ(w.segments(), (std::vector<std::uint64_t> { 0, 10 }));
}

} // namespace
