/*
 * Converts between UTF-8, code points and UTF-16, and measures or cuts text without splitting a
 * character. decode is the strict core: validation, replacement, the control check and to_utf16
 * step through text by the length it returns, and each decides for itself what a failure means.
 * The boundary and UTF-16 offset functions look only at single bytes, so their results count
 * characters correctly just for valid text. No state is kept between calls.
 */
#include "base/utf8.hpp"

namespace base::utf8 {

std::optional<Decoded> decode(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    unsigned char b0 = byte(0);
    if (b0 < 0x80)
        return Decoded { b0, 1 };
    std::size_t len;
    char32_t cp;
    char32_t min;
    // The lead byte's high bits give the length and its low bits the top of the code point. min is
    // the smallest value that needs that length, used below to refuse overlong forms.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads up to len - 1 bytes past the lead.
    if (offset + len > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(i);
        if (!is_continuation(char(b)))
            return std::nullopt;
        // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The bit patterns alone let through C0 AF (0x2F, below 0x80), surrogates such as ED A0 80
    // (0xD800), and leads F5 to F7, whose values exceed 0x10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return Decoded { cp, len };
}

bool is_valid(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII bytes are valid by themselves, so they skip the call to decode.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = decode(text, i);
        if (!d)
            return false;
        i += d->length;
    }
    return true;
}

void append(std::string& out, char32_t cp)
{
    // The ranges mirror the minimums in decode, so the shortest form is written. U+20AC takes
    // three bytes: E2, 82, AC. A surrogate is not refused here, and decode would reject the bytes
    // it produces.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

// Length of the longest prefix of a malformed sequence at `i` that could start a valid
// one; the WHATWG decoder replaces that maximal subpart by one U+FFFD.
std::size_t maximal_subpart(std::string_view text, std::size_t i)
{
    auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t need;
    // Bounds for the second byte only. Narrowing them after E0, ED, F0 and F4 rules out overlong
    // forms, surrogates and values above U+10FFFF at that byte, so ED A0 80 has a subpart of 1,
    // not 3.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        // Stray continuation bytes and impossible leads count as one byte. The result is never 0,
        // which keeps the loop in lossy moving.
        return 1;
    }
    std::size_t n = 1;
    while (n < need && i + n < text.size()) {
        auto b = static_cast<unsigned char>(text[i + n]);
        if (b < lo || b > hi)
            break;
        // From the third byte on, the full continuation range applies.
        lo = 0x80, hi = 0xBF;
        ++n;
    }
    return n;
}

} // namespace

Validity validity(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        if (auto d = decode(text, i)) {
            i += d->length;
            continue;
        }
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead needs its own test because maximal_subpart also returns 1 for a stray byte: a
        // final 0x80 would otherwise pass for truncated. E2 82 at the end is Truncated, E2 82
        // followed by x is Invalid.
        bool starts_sequence = lead >= 0xC2 && lead <= 0xF4;
        return starts_sequence && i + maximal_subpart(text, i) == text.size() ? Validity::Truncated : Validity::Invalid;
    }
    return Validity::Valid;
}

std::string lossy(std::string_view bytes)
{
    std::string out;
    // Only a first guess: one bad byte can become three, so the string may still grow.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto d = decode(bytes, i);
        if (d) {
            out.append(bytes.substr(i, d->length));
            i += d->length;
        } else {
            out += "\xEF\xBF\xBD";
            i += maximal_subpart(bytes, i);
        }
    }
    return out;
}

bool is_boundary(std::string_view text, std::size_t offset)
{
    // An offset past the end is no boundary, and text[offset] is read only below the size.
    if (offset >= text.size())
        return offset == text.size();
    return !is_continuation(text[offset]);
}

std::size_t floor_boundary(std::string_view text, std::size_t offset)
{
    if (offset >= text.size())
        return text.size();
    // Offset 0 ends the search even if the text starts with continuation bytes.
    while (offset > 0 && !is_boundary(text, offset))
        --offset;
    return offset;
}

std::string truncate(std::string_view text, std::size_t max_bytes, std::string_view ellipsis)
{
    if (text.size() <= max_bytes)
        return std::string(text);
    // Guards the unsigned subtraction. With a limit of 2 and a 3-byte ellipsis, room is 0, the
    // ellipsis does not fit below either, and the result is empty.
    std::size_t room = max_bytes >= ellipsis.size() ? max_bytes - ellipsis.size() : 0;
    std::string out(text.substr(0, floor_boundary(text, room)));
    if (out.size() + ellipsis.size() <= max_bytes)
        out += ellipsis;
    return out;
}

std::size_t utf16_length(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char b : text) {
        // Counts lead bytes; those from 0xF0 on start code points above U+FFFF, which need a
        // surrogate pair.
        if (!is_continuation(char(b)))
            units += (b >= 0xF0) ? 2 : 1;
    }
    return units;
}

std::size_t utf16_to_byte_offset(std::string_view text, std::size_t units)
{
    std::size_t position = 0; // the UTF-16 position of the character starting at `i`
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (is_continuation(char(b)))
            continue;
        std::size_t width = b >= 0xF0 ? 2 : 1;
        // For a 4-byte character at position 0, units 0 and 1 are both below 0 + 2 and give its
        // start; unit 2 moves on to the next character.
        if (units < position + width)
            return i;
        position += width;
    }
    return text.size();
}

std::u16string to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto d = decode(text, i);
        char32_t cp = d ? d->code_point : 0xFFFD;
        // A malformed sequence advances by one byte, not by its maximal subpart as in lossy: E2 82
        // yields two U+FFFD here and one there.
        i += d ? d->length : 1;
        if (cp >= 0x10000) {
            // Twenty bits remain, ten for each half: U+1F600 leaves 0xF600, which gives D83D and
            // DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string from_utf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t u = text[i];
        // A high surrogate pairs only with a low one right after it. Otherwise it alone is
        // replaced, and the next unit is read on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append(out, 0xFFFD);
        } else {
            append(out, u);
        }
    }
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    // Lower-casing keeps every byte in place, so texts of different sizes cannot match, and the
    // loop may index b by a's size.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

bool has_control_character(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        auto decoded = decode(text, i);
        if (!decoded)
            return true;
        char32_t c = decoded->code_point;
        // Tested on the code point, not on bytes: 0x85 is a control as C2 85, but an ordinary
        // continuation byte within other characters.
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
            return true;
        i += decoded->length;
    }
    return false;
}

} // namespace base::utf8
