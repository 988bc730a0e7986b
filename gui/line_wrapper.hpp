// Soft wrapping of single lines in one font at a width, for editors and long text: it reports
// the byte offsets where continuation lines start and the indent they keep (the line's
// leading whitespace). Character advances are cached, so re-wrapping after an edit costs one
// pass over the edited line, and lines can be wrapped one at a time as they come into view.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/geometry.hpp"
#include "gui/text_system.hpp"

namespace gui {

class LineWrapper {
public:
    // Text, or a fixed-width piece (an inlay, a fold marker) standing for `len` bytes.
    struct Fragment {
        std::string_view text {};
        Pixels width {};
        size_t len { 0 };
        static Fragment from_text(std::string_view t) { return { t, {}, t.size() }; }
        static Fragment element(Pixels w, size_t len) { return { {}, w, len }; }
    };
    struct Boundary {
        size_t index { 0 }; // byte offset where the next visual line starts
        Pixels next_indent {};
        bool operator==(const Boundary&) const = default;
    };

    LineWrapper(TextSystem& text_system, FontId font, Pixels font_size);

    std::vector<Boundary> wrap_line(std::span<const Fragment> fragments, Pixels wrap_width);
    std::vector<Boundary> wrap_line(std::string_view line, Pixels wrap_width);
    // The advance of one character in this font (or the face that falls back for it).
    Pixels width_of(char32_t c);

private:
    TextSystem& m_text;
    FontId m_font;
    Pixels m_size;
    std::array<float, 128> m_ascii {};
    std::unordered_map<char32_t, float> m_widths;
};

} // namespace gui
