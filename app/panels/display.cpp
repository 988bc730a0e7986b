/*
 * Turns names into text that shows hidden characters instead of letting them act, and picks a
 * warning for such names. Three routes apply the same character rules: a check without allocation
 * that lets `SafeDisplay` borrow clean names, the full rewrite in `display_safe_name`, and the
 * scan in `name_warning`. A rule changed in one must be changed in the others, or a name could be
 * borrowed unescaped although the rewrite would have altered it.
 */
#include "app/panels/display.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app::panels {

namespace {

using base::utf8::is_control;

// Symbols and emoji, the characters next to which variation selectors and the zero width joiner
// have a visible effect.
bool in_arrows_or_symbols(char32_t c) { return (c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF); }

// Arabic with its supplement, and the Indic blocks from Devanagari to Sinhala, where a non-joiner
// changes how letters are shaped.
bool in_joining_scripts(char32_t c)
{
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x0900 && c <= 0x0DFF);
}

// Characters hidden whatever stands beside them. U+200C, U+200D, U+FE0E and U+FE0F are left out on
// purpose, since `is_invisible_char` judges them by their neighbours.
bool always_invisible(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5
        || (c >= 0x180B && c <= 0x180F) || c == 0x200B || c == 0x2028 || c == 0x2029 || (c >= 0x2060 && c <= 0x2064)
        || (c >= 0x206A && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0D) || c == 0xFEFF || c == 0xFFA0
        || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)
        || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Printable ASCII holds no control, bidi, invisible or replaced character: most names are
// that, and a page of rows asks for each of them.
bool is_printable_ascii(std::string_view text)
{
    // Bytes of 0x80 and above fail whether `char` is signed or not: they are negative in one case
    // and above 0x7F in the other.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::vector<char32_t> code_points(std::string_view text)
{
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto d = base::utf8::decode(text, pos);
        if (!d) {
            // An undecodable byte becomes one U+FFFD and the scan moves on by a single byte, so it
            // always advances and picks up at the next valid character.
            out.push_back(0xFFFD);
            ++pos;
            continue;
        }
        out.push_back(d->code_point);
        pos += d->length;
    }
    return out;
}

bool is_invisible_at(const std::vector<char32_t>& cps, std::size_t i)
{
    std::optional<char32_t> prev = i > 0 ? std::optional<char32_t>(cps[i - 1]) : std::nullopt;
    std::optional<char32_t> next = i + 1 < cps.size() ? std::optional<char32_t>(cps[i + 1]) : std::nullopt;
    return is_invisible_char(cps[i], prev, next);
}

// True when some character of valid UTF-8 `name` needs escaping; decodes with a window
// of three characters so that nothing is allocated.
bool needs_escaping(std::string_view name, DisplayMode mode)
{
    std::size_t pos = 0;
    std::optional<char32_t> prev, current, next;
    auto read = [&]() -> std::optional<char32_t> {
        if (pos >= name.size())
            return std::nullopt;
        auto unsigned_byte = static_cast<unsigned char>(name[pos]);
        if (unsigned_byte < 0x80) {
            ++pos;
            return unsigned_byte;
        }
        // The result is used unchecked, so `name` must be valid UTF-8; `safe_display` tests that
        // before calling.
        auto d = base::utf8::decode(name, pos);
        pos += d->length;
        return d->code_point;
    };
    current = read();
    next = read();
    while (current) {
        char32_t c = *current;
        bool kept = mode == DisplayMode::Lenient && (c == '\t' || c == '\n' || c == '\r');
        // No character below 0x80 counts as invisible, so ASCII skips that lookup.
        if ((is_control(c) && !kept) || is_bidi_control(c) || (c >= 0x80 && is_invisible_char(c, prev, next)))
            return true;
        prev = current;
        current = next;
        next = read();
    }
    return false;
}

SafeDisplay safe_display(std::string_view name, DisplayMode mode)
{
    // The order matters: the cheap ASCII test settles most names, and validity must be known
    // before `needs_escaping` decodes. A borrowed result points into the caller's `name`.
    if (is_printable_ascii(name) || (base::utf8::is_valid(name) && !needs_escaping(name, mode)))
        return SafeDisplay(name);
    return SafeDisplay(display_safe_name(name, mode));
}

} // namespace

bool is_bidi_control(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_joining_script(std::optional<char32_t> c) { return c && in_joining_scripts(*c); }

bool is_invisible_char(char32_t c, std::optional<char32_t> prev, std::optional<char32_t> next)
{
    if (always_invisible(c))
        return true;
    // A variation selector is accepted after a symbol, as in U+2764 U+FE0F, but after a letter or
    // at the start of a name it counts as hidden.
    if (c == 0xFE0E || c == 0xFE0F)
        return !(prev && in_arrows_or_symbols(*prev));
    // Both neighbours must belong to a joining script; at either end of a name the non-joiner is
    // treated as invisible.
    if (c == 0x200C)
        return !(is_joining_script(prev) && is_joining_script(next));
    // Allows joined emoji such as U+1F468 U+200D U+1F4BB, while a joiner between letters is
    // exposed.
    if (c == 0x200D)
        return !(prev && next && in_arrows_or_symbols(*prev) && in_arrows_or_symbols(*next));
    return false;
}

SafeDisplay safe_display_name(std::string_view name) { return safe_display(name, DisplayMode::Strict); }
SafeDisplay safe_display_text(std::string_view name) { return safe_display(name, DisplayMode::Lenient); }

std::string display_safe_name(std::string_view name, DisplayMode mode)
{
    if (is_printable_ascii(name))
        return std::string(name);
    auto cps = code_points(name);
    // Invalid input is rebuilt even if nothing else needs escaping, so that its bad bytes come out
    // as U+FFFD.
    bool needed = !base::utf8::is_valid(name);
    for (std::size_t i = 0; i < cps.size() && !needed; ++i)
        needed = is_control(cps[i]) || is_bidi_control(cps[i]) || is_invisible_at(cps, i);
    if (!needed)
        return std::string(name);
    std::string out;
    out.reserve(name.size() + 16);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c < 0x20) {
            // The control pictures follow the order of the control codes, so adding 0x2400 is
            // enough: escape, 0x1B, becomes U+241B. Delete lies outside that run and has its own
            // picture below.
            if (mode == DisplayMode::Lenient && (c == '\t' || c == '\n' || c == '\r'))
                base::utf8::append(out, c);
            else
                base::utf8::append(out, 0x2400 + c);
        } else if (c == 0x7F) {
            base::utf8::append(out, 0x2421);
        } else if (is_control(c) || is_bidi_control(c) || is_invisible_at(cps, i)) {
            // The code is padded to at least four hex digits, so U+202E appears as ⟨U+202E⟩.
            out += fmt::format("⟨U+{:04X}⟩", static_cast<std::uint32_t>(c));
        } else {
            base::utf8::append(out, c);
        }
    }
    return out;
}

std::optional<std::string> name_warning(std::string_view name)
{
    if (is_printable_ascii(name))
        return std::nullopt;
    auto cps = code_points(name);
    // The whole name is scanned before choosing, so the warning follows the priority below and not
    // the order in which the characters occur.
    bool bidi = false, control = false, invisible = false, replaced = false;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        bidi = bidi || is_bidi_control(cps[i]);
        control = control || is_control(cps[i]);
        invisible = invisible || is_invisible_at(cps, i);
        replaced = replaced || cps[i] == 0xFFFD;
    }
    if (bidi)
        return "Name contains characters that reverse the displayed text";
    if (control)
        return "Name contains control characters";
    if (invisible)
        return "Name contains invisible characters";
    if (replaced)
        return "Name is not valid Unicode; some characters cannot be shown";
    return std::nullopt;
}

} // namespace app::panels
