/*
 * Splits one hard line into wrapped byte ranges, with widths and wrap positions coming from the
 * caller's measuring functions. break_hard_line measures a growing slice, shortens the line while
 * it is too wide, then adjusts its end for a fitting remainder or closing punctuation.
 * break_opportunities only decides where slices may be cut for measuring, not where lines end.
 */
#include "ui-base/text/flow_breaking.hpp"

#include <algorithm>

namespace ui_base::text {

namespace {

bool is_alnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A UTF-8 ideograph of U+4E00..U+9FFF: three bytes from E4 B8 80 to E9 BF BF.
bool is_cjk_at(std::string_view s, size_t i)
{
    if (i + 3 > s.size())
        return false;
    unsigned char a = static_cast<unsigned char>(s[i]);
    if (a < 0xE4 || a > 0xE9)
        return false;
    unsigned char b = static_cast<unsigned char>(s[i + 1]);
    return a != 0xE4 || b >= 0xB8;
}

bool is_closing_punctuation(std::string_view s, size_t i, size_t& len)
{
    // Marks differ in byte length, so the matched length is handed back for the caller to step
    // over.
    static const std::string_view marks[] = { "!", ")", ",", ".", ":", ";", "?", "]", "}", "\xE2\x80\x9D", "\xE2\x80\x99" };
    for (std::string_view m : marks) {
        if (s.substr(i, m.size()) == m) {
            len = m.size();
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<size_t> break_opportunities(std::string_view text, size_t base)
{
    std::vector<size_t> out;
    for (size_t i = 1; i < text.size(); ++i) {
        unsigned char p = static_cast<unsigned char>(text[i - 1]);
        // The position is after the space, which stays with the word before it: "ab cd" at base 10
        // gives 13.
        if (text[i] == ' ' && is_alnum(p))
            out.push_back(base + i + 1);
    }
    // Stepping by single bytes can't match inside a character, since UTF-8 continuation bytes lie
    // below E4.
    for (size_t i = 3; i + 3 <= text.size(); ++i)
        if (is_cjk_at(text, i - 3) && is_cjk_at(text, i))
            out.push_back(base + i + 3);
    // The two passes may interleave, and the binary search in break_hard_line needs ascending
    // order.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<size_t, size_t>> break_hard_line(size_t start, size_t end, float wrap_width,
                                                       const FlowMeasures& measures, const FlowText& text)
{
    std::vector<std::pair<size_t, size_t>> lines;
    if (start >= end)
        return lines;
    std::vector<size_t> opportunities =
        break_opportunities(text.bytes.substr(start, end - start), start);
    size_t chunk = 256;
    size_t consumed = 0;
    size_t m = start;

    auto fit = [&](float width) {
        size_t grow = chunk;
        while (true) {
            // If the wrap fills the whole slice, the line may go on beyond it, so the slice is
            // doubled and measured again until a break falls inside or the text ends.
            auto it = std::lower_bound(opportunities.begin(), opportunities.end(), m + grow);
            size_t limit = it == opportunities.end() || *it >= end ? end : *it;
            size_t wrapped = measures.wrap(m, limit, width);
            if (wrapped < limit)
                return std::min(wrapped, end);
            if (limit >= end)
                return end;
            grow *= 2;
        }
    };

    while (m < end) {
        size_t d = m - start;
        if (d > consumed) {
            // Sized from the previous line: after one of 90 bytes the next slice starts at 180,
            // with a floor of 32.
            chunk = std::max<size_t>(2 * (d - consumed), 32);
            consumed = d;
        }
        size_t o = fit(wrap_width);
        float overflow = measures.width(m, o) - wrap_width;
        float trial = wrap_width;
        float step = overflow;
        while (overflow > 0) {
            // Retries with a narrower width: at 100 with a line measuring 103, the first trial is
            // 97. If the break doesn't move, the step doubles to 6 and the next trial is 91.
            trial -= std::max(step, 0.5f);
            if (trial <= 0)
                break;
            size_t u = fit(trial);
            if (u < o) {
                o = u;
                overflow = measures.width(m, u) - wrap_width;
                step = overflow;
            } else {
                step *= 2;
            }
        }
        size_t line_end = o;
        if (o < end) {
            // The rest is measured as one piece, and if it fits it becomes the last line.
            if (measures.width(m, end) <= wrap_width) {
                line_end = end;
            } else if (!text.starts_item || !text.starts_item(o)) {
                // Closing punctuation right after the break stays on this line, with the
                // spaces after it, when whitespace (or nothing) follows it.
                size_t p = o;
                int count = 0;
                size_t len = 0;
                while (count < 2 && p < end && is_closing_punctuation(text.bytes, p, len)) {
                    p += len;
                    ++count;
                }
                if (count > 0 && (p >= end || text.bytes[p] == ' ' || text.bytes[p] == '\t' || text.bytes[p] == '\n')) {
                    while (p < end && text.bytes[p] == ' ')
                        ++p;
                    line_end = p;
                }
            }
        }
        // A wrap width narrower than the first grapheme gives a fit of nothing: the line
        // then takes that grapheme (or element) anyway, so the loop always advances.
        if (line_end <= m)
            line_end = std::min(std::max(measures.next_boundary(m), m + 1), end);
        // Each line starts where the one before ended, so the ranges cover the text without gaps.
        lines.emplace_back(m, line_end);
        m = line_end;
    }
    return lines;
}

} // namespace ui_base::text
