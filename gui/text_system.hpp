// Text shaping and fonts on Pango: the font registry and families, font resolution with the
// program's family aliases, shaped lines indexed in UTF-8 bytes (`text::ByteCount`), wrapped
// layouts, truncation with an ellipsis, and font metrics. Text elements, editors and the
// renderer use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/geometry.hpp"
#include "gui/style.hpp"
#include "text/units.hpp"

typedef struct _cairo_font_face cairo_font_face_t;

namespace gui {

struct FontId {
    uint32_t value { 0 };
    constexpr bool operator==(const FontId&) const = default;
};

struct FontDescriptor {
    std::string family { ".SystemUIFont" };
    FontWeight weight {};
    FontStyle style { FontStyle::Normal };
    // OpenType features as "tag=value" or "tag", e.g. "calt=0".
    std::vector<std::string> features {};
    std::vector<std::string> fallbacks {};
    bool operator==(const FontDescriptor&) const = default;
};

// A run of `len` bytes of a line's text in one font.
struct TextRun {
    text::ByteCount len;
    FontDescriptor font;
};

// Metrics in font units; multiply by size / units_per_em for pixels.
struct FontMetrics {
    float units_per_em { 1000 };
    float ascent { 0 };
    float descent { 0 }; // positive, below the baseline
    float line_gap { 0 };
    float cap_height { 0 };
    float x_height { 0 };
    float underline_position { 0 }; // positive, below the baseline
    float underline_thickness { 0 };
};

struct ShapedGlyph {
    uint32_t id { 0 };
    // From the line's origin on the baseline; x may be changed after shaping (tab expansion).
    Point<Pixels> position;
    text::ByteCount index; // offset of the glyph's cluster in the line's text
};

struct ShapedRun {
    FontId font_id;
    std::vector<ShapedGlyph> glyphs;
};

// One line of shaped text, glyph runs in visual order.
struct ShapedLine {
    Pixels font_size;
    Pixels width;
    Pixels ascent;
    Pixels descent;
    text::ByteCount len;
    std::vector<ShapedRun> runs;

    // The x where the character at byte `index` starts; the line's width past the end.
    Pixels x_for_index(text::ByteCount index) const;
    // The byte offset of the character under `x`; none outside the line.
    std::optional<text::ByteCount> index_for_x(Pixels x) const;
    // The character boundary nearest to `x`.
    text::ByteCount closest_index_for_x(Pixels x) const;
};

// A paragraph broken into lines at a wrap width (and at its hard line breaks).
struct WrappedLayout {
    struct Line {
        text::ByteCount start; // offsets into the paragraph
        text::ByteCount end;
        std::shared_ptr<const ShapedLine> shaped; // glyph indices are paragraph offsets
    };
    std::vector<Line> lines;
    Pixels line_height;
    text::ByteCount len;

    Size<Pixels> size() const;
    Point<Pixels> position_for_index(text::ByteCount index) const;
    std::optional<text::ByteCount> index_for_position(Point<Pixels> p) const;
    text::ByteCount closest_index_for_position(Point<Pixels> p) const;
};

struct TruncatedText {
    std::string text;
    std::vector<TextRun> runs;
    bool truncated { false };
};

// Which fonts a text system sees: the system's, or only the pinned DejaVu set (and fonts
// registered later) so that metrics in tests are the same on every machine.
enum class FontSet { System, Pinned };

class TextSystem {
public:
    explicit TextSystem(FontSet fonts = FontSet::System);
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // Adds a font from its file's bytes (TrueType, OpenType).
    base::Result<void> register_font(std::span<const std::byte> bytes);
    // The families installed (and registered), sorted.
    std::vector<std::string> font_family_names() const;
    // Reports exactly these families from now on, as if no others were installed (for tests of
    // what views do on machines with other fonts); names map as for missing families.
    void set_reported_families(std::vector<std::string> names);
    // The installed family a requested name stands for (".SystemUIFont", "Menlo", missing ones).
    std::string resolve_family(std::string_view family) const;

    FontId resolve_font(const FontDescriptor& descriptor);
    const FontDescriptor& font_descriptor(FontId id) const;
    const FontMetrics& metrics(FontId id) const;
    // Advance of a character in pixels at `size`; none when the font lacks it.
    std::optional<Pixels> advance(FontId id, Pixels size, char32_t c) const;
    std::optional<uint32_t> glyph_for_char(FontId id, char32_t c) const;
    std::optional<uint32_t> glyph_for_name(FontId id, std::string_view name) const;
    // A glyph's advance and outline bounds at `size` (y grows downwards from the baseline).
    struct GlyphMetrics {
        Pixels advance;
        Bounds<Pixels> bounds;
    };
    std::optional<GlyphMetrics> glyph_metrics(FontId id, Pixels size, uint32_t glyph) const;
    // The face for painting glyphs of a font.
    cairo_font_face_t* cairo_face(FontId id) const;

    // Whether `prepare_font` readies an empty line as well: its height comes from the font's
    // metrics, which Pango loads with fonts of their own, so a font the first frames show only
    // in text leaves it out.
    enum class EmptyLine : bool { Skip, Prepare };
    // A font, the size it is drawn at, and whether an empty line is shown in it.
    struct FontAhead {
        FontDescriptor font;
        Pixels size;
        EmptyLine empty;
    };
    // Has Pango match all of `fonts` at once, for the languages lines of text are itemised in,
    // without waiting for any: Pango matches each new font on a thread of its own and waits for
    // it where it first needs the font, so fonts asked for one by one are matched one after
    // another, and on a busy machine each waits until its thread gets a processor (a scheduler
    // tick). `prepare_font` and the first lines then find them matched, an empty line too in
    // the fonts that ask for one.
    void match_fonts_ahead(std::span<const FontAhead> fonts);

    // Readies what the first lines shaped in `font` at `size` need (the font, the items of
    // printable ASCII text and, when asked, of an empty line) without keeping any line, so that
    // the thread that makes the text system can do it before handing it to the one that shapes.
    // With `sample`, that text alone is shaped: for a font of symbols, which has no letters.
    void prepare_font(const FontDescriptor& font, Pixels size, EmptyLine empty = EmptyLine::Prepare,
        std::optional<std::string_view> sample = std::nullopt);

    // The runs' lengths must add up to the text's length. Results are cached for two frames.
    std::shared_ptr<const ShapedLine> shape_line(std::string_view text, Pixels font_size, std::span<const TextRun> runs);
    WrappedLayout layout_wrapped(std::string_view text, Pixels font_size, std::span<const TextRun> runs,
        std::optional<Pixels> wrap_width, Pixels line_height);
    // Cuts a line to `max_width`, ending it with `ellipsis` when it had to be cut.
    TruncatedText truncate_line(std::string_view text, Pixels font_size, std::span<const TextRun> runs,
        Pixels max_width, std::string_view ellipsis = "…");

    // Shapes made until `finish_frame` belong to `window`'s cache (0: outside any frame).
    void begin_frame(std::uint64_t window);
    // Drops the cached shapes that the frame just finished did not use; other windows'
    // shapes stay.
    void finish_frame();
    // A closed window's shapes go.
    void forget_window(std::uint64_t window);
    // How many texts Pango has shaped or laid out (the misses of the caches above), for tests
    // and benchmarks that check that unchanged text is not shaped again.
    std::size_t layouts_made() const;

    // The two ways `shape_line` shapes a line, uncached, for tests that compare them: Pango's
    // itemiser and shaper straight (none for a line a layout treats otherwise: controls,
    // right-to-left text, empty), and a whole Pango layout.
    std::shared_ptr<const ShapedLine> shape_line_directly(std::string_view text, Pixels font_size,
        std::span<const TextRun> runs);
    std::shared_ptr<const ShapedLine> shape_line_with_layout(std::string_view text, Pixels font_size,
        std::span<const TextRun> runs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace gui
