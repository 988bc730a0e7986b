/*
 * Exercises TextSystem from font lookup to laid-out paragraphs. Text goes in as a string plus
 * TextRuns whose byte lengths cover it, and comes out as ShapedLines whose glyphs carry byte
 * indices back into that string. Plain lines can be shaped by a direct path and others by a Pango
 * layout; several tests hold the two to identical results, as callers of shape_line cannot tell
 * which one ran. Most tests use the pinned DejaVu faces, so that exact names and measures can be
 * expected, while the last ones use the machine's own fonts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/fs.hpp"
#include "gui/text_system.hpp"

namespace {

using namespace gui;

// A run of len bytes, not characters, in the given family with the descriptor's other fields at
// their defaults.
TextRun run(size_t len, std::string family = ".SystemUIFont")
{
    TextRun r;
    r.len = ::text::bytes(len);
    r.font.family = std::move(family);
    return r;
}

class TextSystemTest : public ::testing::Test {
protected:
    // Made anew for each test, so fonts registered in one are not seen by the next. Inside the
    // tests this member hides the namespace of the same name, which is why that is written ::text.
    TextSystem text { FontSet::Pinned };

    // Shapes s as a single run covering the whole string. The run is a local, passed as a span
    // that is valid for the call alone.
    std::shared_ptr<const ShapedLine> shape(std::string_view s, float size = 16, std::string family = ".SystemUIFont")
    {
        TextRun r = run(s.size(), std::move(family));
        return text.shape_line(s, px(size), std::span(&r, 1));
    }
};

// Names pass through aliases and a case-insensitive match before they reach a face, and an unknown
// name ends at the default family instead of failing.
TEST_F(TextSystemTest, PinnedFamiliesAndAliases)
{
    EXPECT_EQ(text.font_family_names(), (std::vector<std::string> { "DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif" }));
    EXPECT_EQ(text.resolve_family(".SystemUIFont"), "DejaVu Sans");
    EXPECT_EQ(text.resolve_family(".AppleSystemUIFont"), "DejaVu Sans");
    EXPECT_EQ(text.resolve_family("Menlo"), "DejaVu Sans Mono");
    EXPECT_EQ(text.resolve_family("dejavu serif"), "DejaVu Serif");
    EXPECT_EQ(text.resolve_family("No Such Family"), "DejaVu Sans");

    FontId mono = text.resolve_font({ .family = "Menlo" });
    EXPECT_EQ(text.font_descriptor(mono).family, "DejaVu Sans Mono");
    EXPECT_EQ(text.metrics(mono).units_per_em, 2048);
    // The monospace cell is 7.83 px at 13 px.
    EXPECT_NEAR(text.advance(mono, px(13), U'0')->value, 7.826f, 0.01f);
    FontId bold = text.resolve_font({ .family = ".SystemUIFont", .weight = FontWeight::bold() });
    EXPECT_NE(bold, text.resolve_font({ .family = ".SystemUIFont" }));
    // The alias and the real name, bold by name and by number, lead to one id, so ids can be
    // compared to tell whether two descriptors mean the same face.
    EXPECT_EQ(bold, text.resolve_font({ .family = "DejaVu Sans", .weight = FontWeight { 700 } }));
    EXPECT_TRUE(text.glyph_for_char(mono, U'→'));
    auto zero = text.glyph_metrics(mono, px(13), *text.glyph_for_char(mono, U'0'));
    ASSERT_TRUE(zero);
    EXPECT_NEAR(zero->advance.value, 7.826f, 0.01f);
    // y grows downwards from the baseline, so the top of a digit is negative and its bottom is
    // near 0.
    EXPECT_LT(zero->bounds.top().value, -8); // digits rise well above the baseline
    EXPECT_NEAR(zero->bounds.bottom().value, 0, 0.5f);
    // The lookup is for this one face and does not fall back: a character it lacks gives an empty
    // result.
    EXPECT_FALSE(text.glyph_for_char(mono, U'\U0001F600'));
    // The pinned fonts' tables carry no cap or x height: they come from "H" and "x" (DejaVu
    // draws both 1493 and 1120 units high), or inline-code chips shrink to a strip.
    for (FontId id : { mono, text.resolve_font({}) }) {
        // In font units, of which there are 2048 to the em, so they must be scaled by the font
        // size before use as pixels.
        EXPECT_NEAR(text.metrics(id).cap_height, 1493, 1) << text.font_descriptor(id).family;
        EXPECT_NEAR(text.metrics(id).x_height, 1120, 1) << text.font_descriptor(id).family;
    }
}

// The reported list replaces the names offered, whether or not the pinned set has them:
// "Liberation Mono" is listed too. The names come back sorted, not in the order given.
TEST_F(TextSystemTest, ReportedFamiliesCanBeChosen)
{
    text.set_reported_families({ "Liberation Mono", "DejaVu Serif" });
    EXPECT_EQ(text.font_family_names(), (std::vector<std::string> { "DejaVu Serif", "Liberation Mono" }));
    // A family no longer reported resolves like any missing one.
    EXPECT_EQ(text.resolve_family("DejaVu Sans Mono"), "DejaVu Sans");
    EXPECT_EQ(text.resolve_family("dejavu serif"), "DejaVu Serif");
}

// The string is 5 bytes but 4 glyphs: "a" at 0, "é" at 1 and 2, the space at 3, "b" at 4.
TEST_F(TextSystemTest, ShapedLineMapsByteOffsetsAndPositions)
{
    // "é" is two bytes, so "b" sits at byte 4.
    auto line = shape("a\xc3\xa9 b");
    ASSERT_EQ(line->len, ::text::bytes(5));
    // Loose lower bounds that catch lines measured in the wrong unit or not at all; exact values
    // are compared in other tests.
    EXPECT_GT(line->width.value, 20);
    EXPECT_GT(line->ascent.value, 10);
    EXPECT_GT(line->descent.value, 2);
    std::vector<::text::ByteCount> indices;
    for (const auto& r : line->runs)
        for (const auto& g : r.glyphs)
            indices.push_back(g.index);
    // No glyph carries 2, the second byte of "é": an index names the start of a character.
    EXPECT_EQ(indices, (std::vector { ::text::bytes(0), ::text::bytes(1), ::text::bytes(3), ::text::bytes(4) }));

    Pixels xb = line->x_for_index(::text::bytes(4));
    Pixels xe = line->x_for_index(::text::bytes(1));
    EXPECT_GT(xb.value, xe.value);
    EXPECT_EQ(line->x_for_index(::text::bytes(5)), line->width);
    EXPECT_EQ(line->x_for_index(::text::bytes(2)), line->x_for_index(::text::bytes(3))); // inside "é": the next character's start

    // index_for_x names the character under x and has no answer outside the line, unlike
    // closest_index_for_x below, which clamps to the two ends.
    EXPECT_EQ(line->index_for_x(px(0.5f)), ::text::bytes(0));
    EXPECT_EQ(line->index_for_x(xb + px(0.5f)), ::text::bytes(4));
    EXPECT_EQ(line->index_for_x(px(-1)), std::nullopt);
    EXPECT_EQ(line->index_for_x(line->width + px(1)), std::nullopt);

    Pixels b_end = line->width;
    EXPECT_EQ(line->closest_index_for_x(xb + px(0.2f)), ::text::bytes(4));
    // Still over "b", but nearer its right edge than its left, so the caret position after it, 5,
    // is the closest.
    EXPECT_EQ(line->closest_index_for_x(b_end - px(0.2f)), ::text::bytes(5));
    EXPECT_EQ(line->closest_index_for_x(px(-10)), ::text::bytes(0));
    EXPECT_EQ(line->closest_index_for_x(px(1000)), ::text::bytes(5));

    // Same inputs, same shape (cached); a frame that does not use it lets it go after two frames.
    EXPECT_EQ(shape("a\xc3\xa9 b"), line);
}

// Each run is shaped in its own font, and characters that font lacks are taken from another one,
// which shows in the font ids of the resulting runs.
TEST_F(TextSystemTest, RunsPickTheirFontsAndFallBack)
{
    std::string s = "abc0123";
    std::vector<TextRun> runs { run(3), run(4, "Menlo") };
    auto line = text.shape_line(s, px(13), runs);
    ASSERT_EQ(line->runs.size(), 2u);
    EXPECT_EQ(text.font_descriptor(line->runs[0].font_id).family, "DejaVu Sans");
    EXPECT_EQ(text.font_descriptor(line->runs[1].font_id).family, "DejaVu Sans Mono");
    // Monospace digits advance by one cell each.
    const auto& g = line->runs[1].glyphs;
    // From the first digit to the fourth are three cells: 3 x 7.826 = 23.478 px. A difference is
    // used because positions count from the start of the line, after "abc".
    EXPECT_NEAR((g[3].position.x - g[0].position.x).value, 3 * 7.826f, 0.05f);

    // A symbol the serif face lacks comes from another face of the set.
    auto symbols = shape("\xe2\x8f\x8ex", 16, "DejaVu Serif"); // "⏎x"
    bool any_fallback = false;
    // Looks at each run, since the fallback splits the line and just the symbol's run should have
    // changed family.
    for (const auto& r : symbols->runs)
        any_fallback |= text.font_descriptor(r.font_id).family != "DejaVu Serif";
    EXPECT_TRUE(any_fallback);
    for (const auto& r : symbols->runs)
        for (const auto& glyph : r.glyphs)
            EXPECT_LT(glyph.id, 0x0FFFFFFFu) << "no missing-glyph box";
}

// Compares two lines without tolerance, because the direct path has to be interchangeable with the
// layout. The sizes are asserted before the elements are indexed; a failed assertion leaves this
// helper, not the test that called it.
void expect_same_line(const ShapedLine& direct, const ShapedLine& layout)
{
    EXPECT_EQ(direct.font_size, layout.font_size);
    EXPECT_EQ(direct.width, layout.width);
    EXPECT_EQ(direct.ascent, layout.ascent);
    EXPECT_EQ(direct.descent, layout.descent);
    EXPECT_EQ(direct.len, layout.len);
    ASSERT_EQ(direct.runs.size(), layout.runs.size());
    for (size_t r = 0; r < direct.runs.size(); ++r) {
        const auto& a = direct.runs[r];
        const auto& b = layout.runs[r];
        // Ids can be compared directly because both lines come from the same TextSystem.
        EXPECT_EQ(a.font_id, b.font_id) << "run " << r;
        ASSERT_EQ(a.glyphs.size(), b.glyphs.size()) << "run " << r;
        for (size_t g = 0; g < a.glyphs.size(); ++g) {
            EXPECT_EQ(a.glyphs[g].id, b.glyphs[g].id) << "run " << r << " glyph " << g;
            EXPECT_EQ(a.glyphs[g].position.x, b.glyphs[g].position.x) << "run " << r << " glyph " << g;
            // The vertical position matters where runs of different metrics share a baseline, as
            // the icon font's do with text.
            EXPECT_EQ(a.glyphs[g].position.y, b.glyphs[g].position.y) << "run " << r << " glyph " << g;
            EXPECT_EQ(a.glyphs[g].index, b.glyphs[g].index) << "run " << r << " glyph " << g;
        }
    }
}

// Shapes each case by both paths and compares them. The cases cover kerning and ligatures,
// combining marks, fallback, several runs in a line and characters that draw nothing.
TEST_F(TextSystemTest, PlainLinesShapeDirectlyExactlyAsALayoutDoes)
{
    // A face of other metrics, for runs that stand on another run's baseline.
    auto icons = base::read_file(std::filesystem::path(OSTREL_CODICON_FONT));
    ASSERT_TRUE(icons);
    ASSERT_TRUE(text.register_font(std::as_bytes(std::span(icons->data(), icons->size()))));
    FontDescriptor codicon { .family = "codicon" };
    FontDescriptor sans;
    FontDescriptor bold { .weight = FontWeight::bold() };
    FontDescriptor serif_italic { .family = "DejaVu Serif", .style = FontStyle::Italic };
    FontDescriptor mono { .family = "Menlo" };
    // Switches features off, while fractions switches one on, so that runs with differing features
    // meet within a line.
    FontDescriptor no_ligatures { .features = { "liga=0", "kern=0" } };
    FontDescriptor fractions { .family = "DejaVu Serif", .features = { "frac" } };
    FontDescriptor with_fallback { .family = "DejaVu Serif", .fallbacks = { "Menlo" } };
    struct Case {
        std::string text;
        // Lengths must fall on character boundaries: in the case with two ideographs and a space,
        // the first run is 3 + 3 + 1 = 7 bytes.
        std::vector<std::pair<size_t, FontDescriptor>> runs; // byte lengths; the last takes the rest
        float size;
    };
    // Every seventh letter becomes a capital, so the 300 letters are not one repeated glyph: A at
    // 0, H at 7, O at 14, V at 21, then C at 28, as 28 % 26 is 2.
    std::string long_name(300, 'x');
    for (size_t i = 0; i < long_name.size(); i += 7)
        long_name[i] = static_cast<char>('A' + i % 26);
    const Case cases[] = {
        { "report-2026.pdf", { { 0, sans } }, 13 },
        { "Makefile", { { 0, sans } }, 16.5f },
        { long_name + ".tar.gz", { { 0, sans } }, 12 },
        { "Ærøskøbing café naïve Šťastný", { { 0, sans } }, 13 },
        { "e\xcc\x81 combining and fi ffl office", { { 0, serif_italic } }, 14 },
        { "漢字のファイル.txt", { { 0, sans } }, 13 },           // no face of the set has them
        { "photo \xf0\x9f\x98\x80 \xe2\x8f\x8e done", { { 0, sans } }, 13 }, // an emoji, a symbol from another face
        { "\xe2\x8f\x8e x", { { 0, FontDescriptor { .family = "DejaVu Serif" } } }, 16 }, // serif lacks it
        { "name.extension", { { 4, bold }, { 0, sans } }, 13 },
        { "Serif then mono 0123", { { 11, serif_italic }, { 0, mono } }, 15 },
        { "AVA office 1/2 fi", { { 10, no_ligatures }, { 0, fractions } }, 14 },
        { "WAVE Toffee", { { 5, sans }, { 0, no_ligatures } }, 13 }, // the same face with and without features
        { "int main() { return 0; }", { { 0, mono } }, 13 },
        { "fallback ⏎ list", { { 0, with_fallback } }, 13 },
        { "   ", { { 0, sans } }, 13 },
        { "12345", { { 0, sans } }, 13 }, // no strong direction
        { "bad \xff byte", { { 0, sans } }, 13 },
        { "name  .ext", { { 4, sans }, { 0, bold }, { 2, mono }, { 0, sans } }, 13 }, // an empty run, one of spaces
        { "2026-12-28 04:10", { { 10, mono }, { 0, sans } }, 13 },                 // no letter: common script
        { "  x", { { 1, sans }, { 0, serif_italic } }, 13 },
        { "漢字 \xee\xa9\xa0\xee\xaa\x80", { { 7, sans }, { 0, codicon } }, 13 }, // icons on the ideographic baseline
        { "\xee\xa9\xa0 abc", { { 3, codicon }, { 0, sans } }, 13 },
        { "abc \xee\xa9\xa0", { { 4, sans }, { 0, codicon } }, 13 },
        { "zero\xe2\x80\x8bwidth \xe2\x80\x8d", { { 0, sans } }, 13 },       // empty glyphs between and at the end
        { "\xe2\x80\x8b", { { 0, mono } }, 13 },                                 // nothing but an empty glyph
        { "caf\xc3\xa9 office \xee\xa9\xa0", { { 12, no_ligatures }, { 0, codicon } }, 13 }, // features beyond ASCII
    };
    // Doubling turns 13 px into 26, so rounding that happens to agree at one size is tried at
    // another.
    for (float scale : { 1.0f, 2.0f }) {
        for (const auto& c : cases) {
            std::vector<TextRun> runs;
            size_t at = 0;
            for (size_t i = 0; i < c.runs.size(); ++i) {
                // The last run takes what is left. For "name  .ext", 10 bytes, the lengths are 4,
                // 0, 2 and then 10 - 6 = 4; the 0 in the middle really is an empty run.
                size_t len = i + 1 == c.runs.size() ? c.text.size() - at : c.runs[i].first;
                runs.push_back({ ::text::bytes(len), c.runs[i].second });
                at += len;
            }
            SCOPED_TRACE(c.text + " at " + std::to_string(c.size * scale));
            auto direct = text.shape_line_directly(c.text, px(c.size * scale), runs);
            // An empty result means the direct path declined the line. That would be correct in
            // use but would leave nothing to compare here.
            ASSERT_TRUE(direct);
            expect_same_line(*direct, *text.shape_line_with_layout(c.text, px(c.size * scale), runs));
        }
    }
}

// Warming up fonts is meant to change when work is done, not its result. A second system that is
// never prepared shapes the same lines as the reference.
TEST_F(TextSystemTest, PreparedFontsShapeAsUnpreparedOnesAndKeepNoLine)
{
    auto icons = base::read_file(std::filesystem::path(OSTREL_CODICON_FONT));
    ASSERT_TRUE(icons);
    TextSystem fresh { FontSet::Pinned };
    for (TextSystem* system : { &text, &fresh })
        ASSERT_TRUE(system->register_font(std::as_bytes(std::span(icons->data(), icons->size()))));
    FontDescriptor sans { .fallbacks = { "" } };
    FontDescriptor prompt { .family = "Menlo", .weight = FontWeight::semibold(), .fallbacks = { "" } };
    FontDescriptor codicon { .family = "codicon" };
    // Matched ahead as the start does, then prepared: neither may change what a line takes.
    using Empty = TextSystem::EmptyLine;
    // Lists the same fonts and sizes that are prepared one by one below; the sizes matter, as 14
    // px serves later as an unprepared one.
    const TextSystem::FontAhead ahead[]
        = { { sans, px(13), Empty::Prepare }, { prompt, px(12), Empty::Prepare }, { codicon, px(16), Empty::Skip } };
    text.match_fonts_ahead(ahead);
    text.prepare_font(sans, px(13));
    text.prepare_font(prompt, px(12));
    text.prepare_font(codicon, px(16), Empty::Skip, "\xee\xa9\xa0");
    // Neither the matching nor the preparing may count as a layout, so the counts below start from
    // zero.
    EXPECT_EQ(text.layouts_made(), 0u);

    struct Case {
        std::string text;
        FontDescriptor font;
        float size;
    };
    // Each case differs from the others in text, font or size. A repeated one would be found in
    // the cache of shaped lines and fail the count below.
    const Case cases[] = {
        { "entry-1.txt", sans, 13 }, { "..", sans, 13 }, { "", sans, 13 }, { "Ag0 ./", sans, 13 },
        { "/tmp/home> ", prompt, 12 }, { "", prompt, 12 }, { "\xee\xa9\xa0\xee\xaa\x80", codicon, 16 },
        { "entry-1.txt", sans, 14 }, // a size not prepared
        { "Ωμέγα 1", sans, 13 }, // another script than the Latin of the prepared lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" at " + std::to_string(c.size));
        TextRun r { ::text::bytes(c.text.size()), c.font };
        // Taken before each call: the count must rise by exactly one, which shows that the line
        // was shaped now and not left over from the preparation.
        std::size_t made = text.layouts_made();
        auto prepared = text.shape_line(c.text, px(c.size), std::span(&r, 1));
        EXPECT_EQ(text.layouts_made(), made + 1) << "shaped anew, not found among prepared lines";
        auto plain = fresh.shape_line(c.text, px(c.size), std::span(&r, 1));
        EXPECT_EQ(prepared->width, plain->width);
        EXPECT_EQ(prepared->ascent, plain->ascent);
        EXPECT_EQ(prepared->descent, plain->descent);
        ASSERT_EQ(prepared->runs.size(), plain->runs.size());
        for (size_t i = 0; i < plain->runs.size(); ++i) {
            // Font ids belong to the system that gave them out, so the descriptors are compared
            // instead. Glyph ids come from the font itself and can be compared as they are.
            EXPECT_EQ(text.font_descriptor(prepared->runs[i].font_id), fresh.font_descriptor(plain->runs[i].font_id));
            ASSERT_EQ(prepared->runs[i].glyphs.size(), plain->runs[i].glyphs.size());
            for (size_t g = 0; g < plain->runs[i].glyphs.size(); ++g) {
                EXPECT_EQ(prepared->runs[i].glyphs[g].id, plain->runs[i].glyphs[g].id);
                EXPECT_EQ(prepared->runs[i].glyphs[g].position.x, plain->runs[i].glyphs[g].position.x);
            }
        }
    }
}

// The direct path must decline what it cannot shape as a layout would: control characters, line
// and paragraph separators, soft hyphens and text running right to left. Accepting one would give
// a line that differs from the layout's.
TEST_F(TextSystemTest, LinesALayoutTreatsApartAreShapedByTheLayout)
{
    // The last literal is split in two because a hex escape takes in as many hex digits as follow,
    // and the letters d, c, b and a are such digits.
    const std::string texts[] = {
        "",
        "a\tb",
        "two\nlines",
        "nul \x7f",
        "line\xe2\x80\xa8separator",
        "para\xe2\x80\xa9separator",
        "soft\xc2\xadhyphen",
        "hyphenation\xe2\x80\xa7",
        "\xc2\x85next line",
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt",        // Hebrew: right to left
        "notes \xd9\x85\xd9\x84\xd9\x81.txt",            // Arabic inside a left-to-right name
        "abc\xe2\x80\xae" "dcba",                            // an override to the right
    };
    for (const auto& t : texts) {
        TextRun r = run(t.size());
        EXPECT_FALSE(text.shape_line_directly(t, px(13), std::span(&r, 1))) << t;
        // and shape_line still shapes them, through the layout
        auto line = text.shape_line(t, px(13), std::span(&r, 1));
        expect_same_line(*line, *text.shape_line_with_layout(t, px(13), std::span(&r, 1)));
    }
    // A line wider than Pango's units hold is the layout's to make something of.
    std::string wide(3000, 'W');
    // Pango counts 1024 units to a pixel in an int, which ends near 2.1 million px. At 1000 px,
    // 3000 letters pass that once each is wider than about 700 px, as W is.
    TextRun r = run(wide.size());
    EXPECT_FALSE(text.shape_line_directly(wide, px(1000), std::span(&r, 1)));
    EXPECT_TRUE(text.shape_line(wide, px(1000), std::span(&r, 1)));
}

// Truncation gives back new text and new runs that can be shaped as they are, and leaves a line
// that fits unchanged.
TEST_F(TextSystemTest, TruncatesWithAnEllipsis)
{
    std::string s = "the quick brown fox jumps";
    TextRun r = run(s.size());
    auto whole = text.truncate_line(s, px(16), std::span(&r, 1), px(1000));
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.text, s);

    auto cut = text.truncate_line(s, px(16), std::span(&r, 1), px(80));
    EXPECT_TRUE(cut.truncated);
    // The ellipsis is 3 bytes in UTF-8, so 4 means that at least one byte of the original is kept,
    // and the subtractions below cannot wrap around.
    ASSERT_GE(cut.text.size(), 4u);
    EXPECT_EQ(cut.text.substr(cut.text.size() - 3), "\xe2\x80\xa6");
    // What precedes the ellipsis is an unaltered beginning of the original.
    EXPECT_EQ(s.substr(0, cut.text.size() - 3), cut.text.substr(0, cut.text.size() - 3));
    ::text::ByteCount total;
    for (const auto& k : cut.runs)
        total += k.len;
    // The runs must cover the cut text exactly, ellipsis included, because they are passed to
    // shape_line with it just below.
    EXPECT_EQ(total, ::text::bytes(cut.text.size()));
    auto shaped = text.shape_line(cut.text, px(16), cut.runs);
    EXPECT_LE(shaped->width.value, 80.01f);
    // A lower bound too, so that cutting away far more than needed would be noticed.
    EXPECT_GT(shaped->width.value, 60);

    // Nothing fits: only the ellipsis remains.
    auto tiny = text.truncate_line(s, px(16), std::span(&r, 1), px(3));
    // The ellipsis stays even where it is wider than the space given, so a caller cannot rely on
    // the result fitting very small widths.
    EXPECT_EQ(tiny.text, "\xe2\x80\xa6");
}

// Lines are byte ranges of the original text, and each has the same given height, 20 px here.
TEST_F(TextSystemTest, WrappedLayoutBreaksAtWordsAndHardBreaks)
{
    std::string s = "alpha beta gamma delta\nepsilon";
    TextRun r = run(s.size());
    auto layout = text.layout_wrapped(s, px(16), std::span(&r, 1), px(100), px(20));
    // At least three lines for the words before the newline and one for "epsilon".
    ASSERT_GE(layout.lines.size(), 4u);
    EXPECT_EQ(layout.lines.front().start, ::text::bytes(0));
    EXPECT_EQ(layout.lines.back().end, ::text::bytes(s.size()));
    // The last line starts after the newline, which belongs to no text drawn on it.
    EXPECT_EQ(s.substr(layout.lines.back().start.value), "epsilon");
    for (const auto& l : layout.lines)
        EXPECT_LE(l.shaped->width.value, 100.5f) << s.substr(l.start.value, (l.end - l.start).value);
    // The height follows from the number of lines times 20, not from the font's own ascent and
    // descent.
    EXPECT_EQ(layout.size().height, px(20 * static_cast<float>(layout.lines.size())));

    // Positions and indices agree.
    ::text::ByteCount e = ::text::bytes(s.find("epsilon") + 2);
    // Byte 2 of "epsilon", its "s". The position is the left edge of the character and the top of
    // its line, so y is 20 times the number of lines above.
    Point<Pixels> p = layout.position_for_index(e);
    EXPECT_EQ(p.y, px(20 * static_cast<float>(layout.lines.size() - 1)));
    // Half a pixel right and 5 px down is inside the same character, so the round trip must return
    // the same index.
    EXPECT_EQ(layout.index_for_position({ p.x + px(0.5f), p.y + px(5) }), e);
    // Left of the line, the closest index is that line's start, not the end of the one before. The
    // strict lookup below gives nothing for a point above the first line.
    EXPECT_EQ(layout.closest_index_for_position({ px(-5), p.y + px(5) }), layout.lines.back().start);
    EXPECT_EQ(layout.index_for_position({ px(5), px(-1) }), std::nullopt);

    TextRun seven = run(7);
    // Without a width there is no wrapping, and this text has no newline, so one line remains.
    auto unwrapped = text.layout_wrapped("one two", px(16), std::span(&seven, 1), std::nullopt, px(20));
    EXPECT_EQ(unwrapped.lines.size(), 1u);
}

// Guards the choice of face when a family has one lighter than normal: a request for no particular
// weight must not end at the lightest.
TEST_F(TextSystemTest, TextOfNoNamedWeightTakesTheNormalFaceBesideALighterOne)
{
    // DejaVu Sans again, its weight class (OS/2 table) made extra-light (200): the family then
    // has a face lighter than its normal one.
    auto bytes = base::read_file(std::filesystem::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(bytes);
    std::string& font = *bytes;
    // Font files are big-endian. The bytes go through uint8_t because char may be signed, and a
    // byte above 127 would otherwise turn negative and spoil the sum.
    auto u16 = [&](size_t at) { return size_t(uint8_t(font[at])) << 8 | uint8_t(font[at + 1]); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    bool patched = false;
    // The table directory follows a 12-byte header: the count of tables is at offset 4, and each
    // record takes 16 bytes, beginning with a 4-byte tag.
    for (size_t i = 0; i < u16(4) && !patched; ++i) {
        size_t record = 12 + 16 * i;
        if (font.compare(record, 4, "OS/2") == 0) {
            // The table's offset in the file is 8 bytes into its record, and the weight class 4
            // bytes into the table.
            size_t weight_class = u32(record + 8) + 4;
            // The value 200 as a 16-bit number, high byte first.
            font[weight_class] = 0;
            font[weight_class + 1] = char(200);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    // The family name is unchanged, so this face joins the pinned DejaVu Sans instead of forming a
    // family of its own.
    ASSERT_TRUE(text.register_font(std::as_bytes(std::span(font.data(), font.size()))));

    // Weight 0 stands for none named and takes the 400 face. Thin has no face of its own and takes
    // the nearest, 200.
    const struct {
        FontWeight asked;
        float face;
    } cases[] = { { FontWeight { 0 }, 400 }, { FontWeight::normal(), 400 }, { FontWeight::thin(), 200 },
        { FontWeight::bold(), 700 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked.value);
        // Asked both ways, by lookup here and by shaping below, since the two must agree on the
        // face.
        EXPECT_EQ(text.font_descriptor(text.resolve_font({ .weight = c.asked })).weight.value, c.face);
        TextRun r { ::text::bytes(5), FontDescriptor { .weight = c.asked } };
        auto line = text.shape_line("plain", px(13), std::span(&r, 1));
        ASSERT_EQ(line->runs.size(), 1u);
        EXPECT_EQ(text.font_descriptor(line->runs[0].font_id).weight.value, c.face);
    }
}

TEST_F(TextSystemTest, RegistersFontsFromBytes)
{
    // The length leaves out the terminating zero. Bytes that are no font come back as a failed
    // result.
    auto bad = text.register_font(std::as_bytes(std::span("not a font", 10)));
    ASSERT_FALSE(bad);

    // A font the build installs and whose family the pinned set surely lacks: what else
    // a machine has installed varies (and may belong to a pinned family).
    std::filesystem::path extra = OSTREL_CODICON_FONT;
    auto bytes = base::read_file(extra);
    ASSERT_TRUE(bytes);
    auto before = text.font_family_names();
    ASSERT_TRUE(text.register_font(std::as_bytes(std::span(bytes->data(), bytes->size()))));
    auto after = text.font_family_names();
    // Compared with the names before, so the test does not depend on how many families the system
    // started with.
    EXPECT_GT(after.size(), before.size());
    EXPECT_NE(std::find(after.begin(), after.end(), "codicon"), after.end());
}

TEST(SystemTextSystems, TheFontsOneRegistersStayOutOfTheOthers)
{
    // The first of the process shares fontconfig's default configuration; each one after it
    // has its own, and none sees what another registered.
    auto bytes = base::read_file(std::filesystem::path(OSTREL_CODICON_FONT));
    ASSERT_TRUE(bytes);
    auto has = [](const TextSystem& text, const char* family) {
        auto names = text.font_family_names();
        return std::find(names.begin(), names.end(), family) != names.end();
    };
    // Both exist before the registration, and the third is made after it, so the test covers a
    // configuration already in use as well as one made later.
    TextSystem first { FontSet::System };
    TextSystem second { FontSet::System };
    EXPECT_TRUE(has(first, "DejaVu Sans"));
    EXPECT_TRUE(has(second, "DejaVu Sans"));
    ASSERT_TRUE(first.register_font(std::as_bytes(std::span(bytes->data(), bytes->size()))));
    EXPECT_TRUE(has(first, "codicon"));
    EXPECT_FALSE(has(second, "codicon"));
    TextSystem third { FontSet::System };
    EXPECT_FALSE(has(third, "codicon"));
}

// Points the temporary folder at a new, empty one, registers the font in two systems whose
// lifetimes do not overlap, and then checks that the folder is still empty.
TEST(SystemTextSystems, ARegisteredFontLeavesNoFileBehindAndOutlivesTheSystemThatRegisteredIt)
{
    // Whatever a registration writes to the temporary folder stays there when the process is
    // killed; the font must still draw in a system made after the first is gone.
    auto bytes = base::read_file(std::filesystem::path(OSTREL_CODICON_FONT));
    ASSERT_TRUE(bytes);
    auto font = std::as_bytes(std::span(bytes->data(), bytes->size()));
    // mkdtemp replaces the six X's in place, so the string must be writable, and it names the
    // folder afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "text-system-tmp-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path tmp = pattern;
    const char* was = std::getenv("TMPDIR");
    // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    std::string previous = was ? was : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    {
        // The inner block destroys this system before the next is made, so the second cannot lean
        // on anything the first still holds.
        TextSystem first { FontSet::System };
        ASSERT_TRUE(first.register_font(font));
        // A registration that fails must not leave a file either.
        EXPECT_FALSE(first.register_font(std::as_bytes(std::span("not a font", 10))));
    }
    TextSystem second { FontSet::System };
    ASSERT_TRUE(second.register_font(font));
    FontDescriptor codicon { .family = "codicon" };
    FontId id = second.resolve_font(codicon);
    EXPECT_EQ(second.font_descriptor(id).family, "codicon");
    EXPECT_TRUE(second.glyph_for_char(id, 0xEA60)); // the first icon
    // Checked while the second system is alive and has the font in use, so it is not enough for a
    // file to be removed on destruction.
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // A variable that was not set is removed again, since an empty value is not the same as none.
    if (was)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    std::filesystem::remove_all(tmp);
}

} // namespace
