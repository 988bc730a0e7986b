// Widths of text for soft wrapping: a bounded cache of shaped widths (with tab stops), the
// once-per-font monospace probe, and the per-wrapper state that measures lines of a
// monospace font from character advances instead of shaping every prefix. The display map's
// row search (ui-base/input/display_map) asks these for the width of each candidate row.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/text_system.hpp"

namespace ui_base::input::text_measure {

// One font at one size, with the tab width its rows use.
struct MeasureFont {
    gui::FontDescriptor font;
    float size { 0 };
    double tab_width { 0 };
};

// The shaped width of `text` that starts at `x0` of its row; each TAB reaches the next stop
// counted from the row's start. A tab width of 0 or less leaves tabs as the shaper sized them.
double measure(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text, double x0 = 0);

// The x of every glyph of `text` shaped as one run, then its width.
std::vector<float> glyph_positions(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text);

// Widths of whole texts, keyed by the exact text; evicts in insertion order beyond 32,768
// entries or 4 MiB of keys. A text over 4 MiB is measured but never kept.
class TextWidthCache {
public:
    static constexpr std::size_t max_entries = 32768;
    static constexpr std::size_t max_bytes = 4u << 20;

    double width(gui::TextSystem& text_system, const MeasureFont& font, std::string_view text);
    void clear();
    std::size_t size() const { return m_order.size(); }
    std::size_t bytes() const { return m_bytes; }
    std::uint64_t misses() const { return m_misses; }

private:
    // References into a deque stay put when its ends grow or shrink, so the map's keys
    // can view the strings the queue holds.
    std::deque<std::string> m_order;
    std::unordered_map<std::string_view, double> m_widths;
    std::size_t m_bytes { 0 };
    std::uint64_t m_misses { 0 };
};

// P0: the glyph positions of 4,096 "0" and their width; P0[n] is the width of any n printable
// ASCII characters in a font that passed the probe.
using MonospaceProbe = std::shared_ptr<const std::vector<float>>;

// The probe of a font and size: computed once for the whole program and remembered, the
// not-monospace verdict (null) included. `shapes` counts the shaping calls a fresh probe made.
MonospaceProbe probe(gui::TextSystem& text_system, const MeasureFont& font, std::uint64_t* shapes = nullptr);

// How a line without inlays or tokens can be measured from character advances.
enum class LineClass : std::uint8_t {
    CachedWide = 0, // some listed non-ASCII characters, all with known widths
    AsciiAndTabs = 1,
    Refused = 2,    // the general path measures it
    Pending = 3,    // listed characters without a width yet
};

// Character advances of one wrapper's font; replaced when the font or tab size changes.
class MonospaceState {
public:
    explicit MonospaceState(MonospaceProbe probe)
        : m_probe(std::move(probe))
    {
    }

    // Whether the line's prefixes may be measured with `fast_width` (classifies the line,
    // measuring unknown characters and checking the line against shaping where required).
    bool accept(gui::TextSystem& text_system, const MeasureFont& font, std::string_view line);
    // The width of [from, to) of the line last accepted, tabs counted from `from`.
    double fast_width(std::uint32_t from, std::uint32_t to) const;
    LineClass classify(std::string_view line);

    std::size_t known_characters() const { return m_char_widths.size(); }
    std::uint64_t batches() const { return m_batches; }

private:
    struct CharWidth {
        bool consistent { false };
        double width { 0 };
    };
    void measure_pending(gui::TextSystem& text_system, const MeasureFont& font);
    bool line_check(gui::TextSystem& text_system, const MeasureFont& font, std::string_view line);

    MonospaceProbe m_probe;
    bool m_active { false };
    double m_advance { 0 };
    double m_tab_width { 0 };
    std::vector<double> m_positions;
    std::vector<std::uint32_t> m_tabs;
    std::vector<char32_t> m_pending;
    std::unordered_map<char32_t, CharWidth> m_char_widths;
    std::unordered_map<std::uint64_t, bool> m_verified_lines;
    std::uint8_t m_tab_lines { 2 }; // 0 refused, 1 accepted, 2 not tested yet
    std::uint64_t m_batches { 0 };
};

} // namespace ui_base::input::text_measure
