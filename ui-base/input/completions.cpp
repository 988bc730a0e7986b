/*
 * Works out what the completion menu and the ghost text show, as free functions that keep no state
 * between calls. Label marks come from a single forward walk over query and label, comparing
 * characters by full lower-casing, and clean_highlights brings ranges into a sorted, disjoint form
 * that fits the label. The rest measure or filter: the word before the caret, the widest row, and
 * the inline suggestions that still agree with the typed text.
 */
#include "ui-base/input/completions.hpp"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/utf8.hpp"
#include "ui-base/input/snippets.hpp"

namespace ui_base::input::completions {

namespace {

// The full lower-case expansion of one code point (ICU, root locale).
std::u16string full_lower(char32_t c)
{
    UChar in[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(in, n, static_cast<UChar32>(c));
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(out, 8, in, n, "", &status);
    // ICU reports the length it needed even when that exceeds the buffer, so a failed or oversized
    // result falls back to the unchanged character.
    if (U_FAILURE(status) || len > 8)
        return std::u16string(in, in + n);
    return std::u16string(out, out + len);
}

bool chars_match(char32_t a, char32_t b)
{
    if (a == b)
        return true;
    // ASCII pairs that agree settle here without a call into ICU; the others go on, so "k" can
    // match the Kelvin sign U+212A, which lower-cases to it.
    auto ascii = [](char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; };
    if (ascii(a) == ascii(b))
        return true;
    return full_lower(a) == full_lower(b);
}

bool word_char(char32_t c)
{
    if (c == U'_')
        return true;
    return u_isalnum(static_cast<UChar32>(c)) != 0;
}

} // namespace

std::vector<ByteRange> match_positions(std::string_view query, std::string_view label)
{
    std::vector<ByteRange> out;
    std::size_t at = 0;
    std::size_t q = 0;
    while (q < query.size()) {
        auto qc = base::utf8::decode(query, q);
        if (!qc)
            return {};
        q += qc->length;
        bool found = false;
        while (at < label.size()) {
            auto lc = base::utf8::decode(label, at);
            // An undecodable label byte is stepped over and matches nothing, whereas one in the
            // query voids the whole answer.
            std::size_t len = lc ? lc->length : 1;
            std::size_t start = at;
            at += len;
            if (lc && chars_match(qc->code_point, lc->code_point)) {
                // The label cursor never goes back, so each query character takes the first match
                // after the previous one: "fb" on "foobar" gives [0, 1) and [3, 4), and "oo" gives
                // the single range [1, 3).
                if (!out.empty() && out.back().end.value == start)
                    out.back().end = ByteCount(at);
                else
                    out.push_back({ ByteCount(start), ByteCount(at) });
                found = true;
                break;
            }
        }
        if (!found)
            return {};
    }
    return out;
}

std::vector<ByteRange> clean_highlights(std::vector<ByteRange> ranges, std::string_view label)
{
    std::erase_if(ranges, [&](const ByteRange& r) {
        return r.start >= r.end || r.end.value > label.size() || !base::utf8::is_boundary(label, r.start.value)
            || !base::utf8::is_boundary(label, r.end.value);
    });
    // The merge below compares with the last range kept, so it relies on this order; the max keeps
    // [0, 5) whole when [1, 3) follows.
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    std::vector<ByteRange> merged;
    for (const auto& r : ranges) {
        if (!merged.empty() && r.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    return merged;
}

ByteCount word_start_before(const Rope& text, ByteCount offset)
{
    ByteCount at = std::min(offset, text.len());
    while (at > ByteCount()) {
        auto c = text.char_before(at);
        if (!c || !word_char(*c))
            break;
        std::string bytes;
        base::utf8::append(bytes, *c);
        at -= ByteCount(bytes.size());
    }
    return at;
}

std::size_t widest_item(const std::vector<CompletionItem>& items)
{
    // An empty list also answers 0, so the result is a valid index only when there are items.
    std::size_t best = 0;
    std::size_t best_len = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::size_t len = items[i].label.size() + (items[i].detail ? items[i].detail->size() : 0);
        if (i == 0 || len >= best_len)
            best = i, best_len = len;
    }
    return best;
}

std::vector<InlineSuggestion> usable_inline_suggestions(const Rope& text, ByteCount caret, const std::vector<InlineCompletionItem>& items)
{
    std::vector<InlineSuggestion> out;
    for (const auto& item : items) {
        ByteCount start = item.range ? item.range->start : caret;
        if (caret < start || (item.range && item.range->end < caret) || caret > text.len())
            continue;
        // An item without a range starts at the caret, so its typed text is empty and any filter
        // passes.
        std::string typed = text.to_string({ start, caret });
        std::string shown = item.snippet ? snippets::Snippet::expand(item.insert_text, {}).text : item.insert_text;
        const std::string& filter = item.filter_text ? *item.filter_text : shown;
        if (!filter.starts_with(typed))
            continue;
        // With "pri" typed, "print" leaves "nt"; when only the filter matched, the whole text
        // remains.
        std::string remaining = shown.starts_with(typed) ? shown.substr(typed.size()) : shown;
        if (remaining.empty())
            continue;
        out.push_back({ item, std::move(remaining) });
    }
    return out;
}

} // namespace ui_base::input::completions
