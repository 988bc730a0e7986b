/*
 * Finds where a line of UTF-8 text must break to fit a width, in one pass from left to right.
 * wrap_line hands each character or fixed-width element to a local step that remembers the latest
 * place a break may go, and breaks there once the visual line overflows, or right at the
 * overflowing piece when there is no such place. Widths come from width_of, whose two caches hold
 * for the wrapper's one font and size and fill as characters are met.
 */
#include "gui/line_wrapper.hpp"

#include <glib.h>

namespace gui {

namespace {

// Closing punctuation counts as part of the word, so "end)." stays together, while "(" does not:
// "foo(bar" may split into "foo" and "(bar".
bool is_word_char(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == '.' || c == '\'' || c == '"' || c == ')' || c == ']' || c == '}' || c == ',' || c == ';' || c == ':'
        || c == '!' || c == '?' || (c >= 0x80 && g_unichar_isalnum(static_cast<gunichar>(c)));
}

bool is_space(char32_t c) { return c == ' ' || c == '\t'; }

} // namespace

LineWrapper::LineWrapper(TextSystem& text_system, FontId font, Pixels font_size)
    : m_text(text_system)
    , m_font(font)
    , m_size(font_size)
{
    // A negative width marks a character not measured yet, since zero is a valid width.
    m_ascii.fill(-1);
}

Pixels LineWrapper::width_of(char32_t c)
{
    float* slot = nullptr;
    if (c < 128) {
        slot = &m_ascii[c];
        if (*slot >= 0)
            return px(*slot);
    } else if (auto it = m_widths.find(c); it != m_widths.end()) {
        return px(it->second);
    }
    float w;
    if (auto a = m_text.advance(m_font, m_size, c)) {
        w = a->value;
    } else {
        // Another face draws it: shape the character alone to learn its width.
        char buffer[6];
        int n = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
        TextRun run { text::bytes(static_cast<std::uint64_t>(n)), m_text.font_descriptor(m_font) };
        w = m_text.shape_line(std::string_view(buffer, static_cast<size_t>(n)), m_size, std::span(&run, 1))->width.value;
    }
    if (slot)
        *slot = w;
    else
        m_widths.emplace(c, w);
    return px(w);
}

std::vector<LineWrapper::Boundary> LineWrapper::wrap_line(std::string_view line, Pixels wrap_width)
{
    Fragment f = Fragment::from_text(line);
    return wrap_line(std::span(&f, 1), wrap_width);
}

std::vector<LineWrapper::Boundary> LineWrapper::wrap_line(std::span<const Fragment> fragments, Pixels wrap_width)
{
    std::vector<Boundary> out;
    float limit = wrap_width.value;
    float width = 0;
    float indent = 0;
    bool in_indent = true;
    size_t last_boundary = 0;
    size_t candidate = 0; // where a break may go, after the last boundary
    float candidate_width = 0; // width of the visual line before the candidate
    char32_t prev = 0;
    size_t base = 0;

    auto advance = [&](size_t ix, float w, bool word, bool space) {
        if (in_indent && !space) {
            in_indent = false;
            // Continuation lines keep the indent only while it leaves room for text.
            if (indent > limit / 2)
                indent = 0;
        }
        if (in_indent)
            indent += w;
        // A break may come before a word that follows a space, or before anything that is
        // neither word nor space (symbols, elements).
        if (!in_indent && ix > last_boundary && !space && (!word || is_space(prev) || prev == 0)) {
            candidate = ix;
            candidate_width = width;
        }
        width += w;
        // Spaces may hang over the limit; the piece after them breaks instead. The first piece of
        // a visual line never breaks, so one wider than the limit cannot leave an empty line
        // behind.
        if (width > limit && ix > last_boundary && !space) {
            if (candidate > last_boundary) {
                out.push_back({ candidate, px(indent) });
                // With characters 10 wide and a limit of 40, "aa bb" reaches 50 at the last b. The
                // candidate is offset 3 with 30 before it, so the new line already holds 50 - 30 =
                // 20, plus the indent.
                width = indent + (width - candidate_width);
                last_boundary = candidate;
            } else {
                out.push_back({ ix, px(indent) });
                width = indent + w;
                last_boundary = ix;
            }
        }
    };

    for (const Fragment& f : fragments) {
        if (f.text.empty() && f.len > 0) {
            prev = 0xFFFC;
            advance(base, f.width.value, false, false);
            prev = 0xFFFC;
            base += f.len;
            continue;
        }
        const char* p = f.text.data();
        const char* end = p + f.text.size();
        while (p < end) {
            size_t ix = base + static_cast<size_t>(p - f.text.data());
            gunichar c = g_utf8_get_char_validated(p, end - p);
            // An invalid byte is stepped over alone and measured as U+FFFD, so the offsets still
            // count input bytes.
            const char* next = (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) ? p + 1 : g_utf8_next_char(p);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
                c = 0xFFFD;
            char32_t ch = c;
            float w = ch == '\t' ? width_of(' ').value * 4 : width_of(ch).value;
            advance(ix, w, is_word_char(ch), is_space(ch));
            prev = ch;
            p = next;
        }
        base += f.text.size();
    }
    return out;
}

} // namespace gui
