/*
 * Turns property lists in three encodings (XML, binary and old ASCII) into one `Plist` tree, and
 * that tree into JSON. Each free read function builds a reader for one call and runs its
 * `document()`, which descends recursively through containers and stops at the first error. The
 * two text readers share a pattern: a cursor, `m_pos`, that each helper moves past what it
 * consumed. The binary reader instead jumps to objects by number through an offset table. Numbers,
 * dates and data have no kind of their own and become text, so JSON made from the tree holds
 * strings, booleans, arrays and objects.
 */
#include "app/themes/property_list.hpp"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/utf8.hpp"

namespace app::themes {

namespace {

// The XML encoding of property lists: elements and their text, the five named entities and
// numeric references; the declaration, comments and the document type are skipped.
class PlistReader {
public:
    // The reader keeps a view, not a copy, so the text has to outlive it. The tree it returns owns
    // its strings.
    explicit PlistReader(std::string_view text)
        : m_text(text)
    {
    }

    // Accepts one value inside <plist>: a second one makes `close_tag` fail, because it finds an
    // opening tag where "</plist" must stand. Whatever follows the closing tag is not looked at.
    base::Result<Plist> document()
    {
        TRY(skip_misc());
        std::string name = TRY(open_tag());
        if (name != "plist")
            return base::fail("expected a <plist> element");
        TRY(skip_misc());
        Plist value = TRY(element());
        TRY(skip_misc());
        TRY(close_tag("plist"));
        return value;
    }

private:
    // Moves past any run of whitespace, declarations, comments and document types, and stops at
    // the first thing that is none of these. Reaching the end of the text is no error here; the
    // next `open_tag` or `close_tag` reports it.
    base::Result<void> skip_misc()
    {
        while (true) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            // Searches from the start of the construct and leaves the cursor just after its
            // terminator.
            auto skip_to = [&](std::string_view end) -> base::Result<void> {
                auto at = m_text.find(end, m_pos);
                if (at == std::string_view::npos)
                    return base::fail("unexpected end of the property list");
                m_pos = at + end.size();
                return {};
            };
            // "<!--" has to be tested before "<!", since a comment may contain '>' and would
            // otherwise be cut off at the first one.
            if (m_text.substr(m_pos, 2) == "<?")
                TRY(skip_to("?>"));
            else if (m_text.substr(m_pos, 4) == "<!--")
                TRY(skip_to("-->"));
            else if (m_text.substr(m_pos, 2) == "<!")
                TRY(skip_to(">"));
            else
                return {};
        }
    }

    // "<name ...>" or "<name/>"; `m_empty` tells which.
    base::Result<std::string> open_tag()
    {
        // "</" is refused here so that a closing tag is not taken for an element whose name begins
        // with a slash.
        if (m_pos >= m_text.size() || m_text[m_pos] != '<' || m_text.substr(m_pos, 2) == "</")
            return base::fail("expected an element");
        auto end = m_text.find('>', m_pos);
        if (end == std::string_view::npos)
            return base::fail("unexpected end of the property list");
        std::string_view inside = m_text.substr(m_pos + 1, end - m_pos - 1);
        // For "<dict/>" the text inside is "dict/": the slash sets `m_empty` and is then removed,
        // leaving "dict". Anything from the first whitespace on, such as the attributes of "<plist
        // version=...>", is dropped.
        m_empty = !inside.empty() && inside.back() == '/';
        if (m_empty)
            inside.remove_suffix(1);
        auto space = inside.find_first_of(" \t\r\n");
        m_pos = end + 1;
        return std::string(inside.substr(0, space));
    }

    // The '>' is searched for separately from the name, so "</dict >" with a space is accepted as
    // well.
    base::Result<void> close_tag(std::string_view name)
    {
        std::string expected = "</" + std::string(name);
        if (m_text.substr(m_pos, expected.size()) != expected)
            return base::fail("expected " + expected + ">");
        auto end = m_text.find('>', m_pos);
        if (end == std::string_view::npos)
            return base::fail("unexpected end of the property list");
        m_pos = end + 1;
        return {};
    }

    // Called after the opening tag; reads to the next '<', which has to begin the closing tag of
    // `name`. Whitespace in the text is kept as written, and a nested element is therefore an
    // error.
    base::Result<std::string> text_until_close(std::string_view name)
    {
        std::string out;
        while (m_pos < m_text.size() && m_text[m_pos] != '<') {
            char c = m_text[m_pos++];
            if (c != '&') {
                out += c;
                continue;
            }
            auto semi = m_text.find(';', m_pos);
            if (semi == std::string_view::npos)
                return base::fail("unterminated entity reference");
            std::string_view entity = m_text.substr(m_pos, semi - m_pos);
            m_pos = semi + 1;
            if (entity == "lt")
                out += '<';
            else if (entity == "gt")
                out += '>';
            else if (entity == "amp")
                out += '&';
            else if (entity == "quot")
                out += '"';
            else if (entity == "apos")
                out += '\'';
            else if (!entity.empty() && entity[0] == '#') {
                // For "&#x41;" the entity is "#x41", so the digits are "41", read in base 16 as
                // U+0041, the letter A. "&#65;" gives the same letter in base 10.
                bool hex = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
                std::string digits(entity.substr(hex ? 2 : 1));
                char* end = nullptr;
                unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                // Empty digits need their own test, because strtoul returns 0 for them and leaves
                // `end` on the terminator as if it had succeeded. A number too large for strtoul
                // comes back as its maximum and fails the range test. Surrogates are refused
                // because they are not characters and have no UTF-8 form.
                if (digits.empty() || *end != '\0' || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
                    return base::fail("invalid character reference");
                base::utf8::append(out, static_cast<char32_t>(cp));
            } else {
                return base::fail("unknown entity &" + std::string(entity) + ";");
            }
        }
        TRY(close_tag(name));
        return out;
    }

    // Expects the cursor on the '<' of an element, so callers run `skip_misc` first. It calls
    // itself for the members of containers with a depth one greater.
    base::Result<Plist> element(int depth = 0)
    {
        // Bounds the recursion, so that deeply nested input ends in an error instead of exhausting
        // the stack.
        if (depth > 512)
            return base::fail("the property list nests too deeply");
        std::string name = TRY(open_tag());
        Plist value;
        if (name == "true" || name == "false") {
            value.kind = Plist::Kind::Bool;
            value.boolean = name == "true";
            // "<true/>" is complete already, while "<true></true>" still has its closing tag to
            // consume.
            if (!m_empty)
                TRY(close_tag(name));
            return value;
        }
        if (name == "dict" || name == "array") {
            value.kind = name == "dict" ? Plist::Kind::Dict : Plist::Kind::Array;
            if (m_empty)
                return value;
            while (true) {
                // Whitespace and comments between members have to go first, or the test for "</"
                // below would miss the end of the container.
                TRY(skip_misc());
                if (m_text.substr(m_pos, 2) == "</") {
                    TRY(close_tag(name));
                    return value;
                }
                if (value.kind == Plist::Kind::Array) {
                    value.array.push_back(TRY(element(depth + 1)));
                    continue;
                }
                std::string key_tag = TRY(open_tag());
                if (key_tag != "key")
                    return base::fail("expected <key> in a dictionary");
                // `m_empty` still describes the <key> tag at this point; reading the value below
                // overwrites it. "<key/>" gives an empty key.
                std::string key = m_empty ? std::string() : TRY(text_until_close("key"));
                TRY(skip_misc());
                // Members are appended in document order, and a repeated key is not merged or
                // refused here.
                value.dict.emplace_back(std::move(key), TRY(element(depth + 1)));
            }
        }
        // These five share the text kind and keep their content as written: an integer stays a run
        // of digits and <data> keeps its base64 form undecoded.
        if (name == "string" || name == "integer" || name == "real" || name == "date" || name == "data") {
            value.kind = Plist::Kind::Text;
            if (!m_empty)
                value.text = TRY(text_until_close(name));
            return value;
        }
        return base::fail("unknown property-list element <" + name + ">");
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
    // Describes the tag that `open_tag` read last, so it has to be consulted before another tag is
    // opened.
    bool m_empty { false };
};

// The binary encoding ("bplist00"): objects located through an offset table that a 32-byte
// trailer describes. Every offset and reference is checked against the data; an object that
// contains itself is refused.
class BinaryPlistReader {
public:
    explicit BinaryPlistReader(std::string_view data)
        : m_data(data)
    {
    }

    // Reads the trailer first, because it alone tells where the offset table is and how wide its
    // entries and the object references are. Decoding then starts at the top object.
    base::Result<Plist> document()
    {
        // The smallest size that holds the 8-byte header and the 32-byte trailer; below it the
        // subtraction that finds the trailer would wrap around.
        if (m_data.size() < 8 + 32)
            return base::fail("the binary property list is truncated");
        std::string_view trailer = m_data.substr(m_data.size() - 32);
        m_offset_size = static_cast<unsigned char>(trailer[6]);
        m_ref_size = static_cast<unsigned char>(trailer[7]);
        std::uint64_t count = big_endian(trailer.substr(8, 8));
        std::uint64_t top = big_endian(trailer.substr(16, 8));
        std::uint64_t table = big_endian(trailer.substr(24, 8));
        std::uint64_t body_end = m_data.size() - 32;
        // The table has to lie between the header and the trailer. Dividing the room by the entry
        // size, not multiplying the count, keeps a huge count from overflowing: with 100 bytes of
        // room and 2-byte entries, a count of 51 is refused. Entry sizes above 8 would not fit the
        // 64-bit result of `big_endian`.
        if (m_offset_size < 1 || m_offset_size > 8 || m_ref_size < 1 || m_ref_size > 8 || count == 0 || top >= count
            || table < 8 || table > body_end || count > (body_end - table) / m_offset_size)
            return base::fail("the binary property list has an invalid trailer");
        m_count = count;
        m_table = table;
        // Objects have to end where the offset table begins, so from here on the bound is the
        // table's start and not the trailer's.
        m_body_end = table;
        return object(top, 0);
    }

private:
    // The first byte is the most significant: 0x01 0x2C gives 1 * 256 + 44 = 300. With more than
    // eight bytes, the earlier ones are shifted out and the last eight remain.
    static std::uint64_t big_endian(std::string_view bytes)
    {
        std::uint64_t v = 0;
        for (char c : bytes)
            v = (v << 8) | static_cast<unsigned char>(c);
        return v;
    }

    // Turns an object number into the position of its marker byte. The test against `m_count`
    // keeps the table lookup inside the table, whose extent `document` has checked; the second
    // test keeps the result after the header and before the table.
    base::Result<std::uint64_t> offset_of(std::uint64_t ref) const
    {
        if (ref >= m_count)
            return base::fail("a binary property-list object reference is out of range");
        std::uint64_t at = big_endian(m_data.substr(m_table + ref * m_offset_size, m_offset_size));
        if (at < 8 || at >= m_body_end)
            return base::fail("a binary property-list object offset is out of range");
        return at;
    }

    // The bounds check behind the object payloads. It subtracts instead of adding `at` and
    // `length`, since their sum could wrap around for a huge length.
    base::Result<std::string_view> bytes(std::uint64_t at, std::uint64_t length) const
    {
        if (at > m_body_end || length > m_body_end - at)
            return base::fail("the binary property list is truncated");
        return m_data.substr(at, length);
    }

    // The count of a marker's low nibble, or of the integer object after it (15); `at` moves
    // past what was read.
    base::Result<std::uint64_t> count_of(unsigned low, std::uint64_t& at) const
    {
        if (low != 0xF)
            return std::uint64_t(low);
        std::string_view marker = TRY(bytes(at, 1));
        unsigned char m = static_cast<unsigned char>(marker[0]);
        if ((m >> 4) != 0x1 || (m & 0xF) > 3)
            return base::fail("a binary property-list length is not an integer");
        // The low nibble is a power of two. A string marker 0x5F followed by 0x10 0x14 has a
        // one-byte length, 0x14, so the count is 20 and `at` moves by two bytes to the text.
        std::uint64_t size = std::uint64_t(1) << (m & 0xF);
        std::uint64_t value = big_endian(TRY(bytes(at + 1, size)));
        at += 1 + size;
        return value;
    }

    // Reads `n` consecutive object numbers of `m_ref_size` bytes each.
    base::Result<std::vector<std::uint64_t>> refs(std::uint64_t at, std::uint64_t n) const
    {
        // Checked before `reserve`, so that a count larger than the data can hold does not become
        // a huge allocation. The `min` keeps the subtraction from wrapping when `at` is past the
        // end.
        if (n > (m_body_end - std::min(at, m_body_end)) / m_ref_size)
            return base::fail("the binary property list is truncated");
        std::vector<std::uint64_t> out;
        out.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i)
            out.push_back(big_endian(m_data.substr(at + i * m_ref_size, m_ref_size)));
        return out;
    }

    // Decodes the object numbered `ref`: its marker's high nibble picks the type and the low
    // nibble a size, a count or a variant. Branches that leave `kind` alone rely on its default
    // being text, which the dictionary key test below needs too.
    base::Result<Plist> object(std::uint64_t ref, int depth)
    {
        if (depth > 512)
            return base::fail("the property list nests too deeply");
        // `m_open` holds the containers being decoded on the path to this object. Finding `ref`
        // there means a cycle, while two references to one object from separate places are
        // allowed. The depth limit keeps this linear search short.
        if (std::find(m_open.begin(), m_open.end(), ref) != m_open.end())
            return base::fail("a binary property-list object contains itself");
        std::uint64_t at = TRY(offset_of(ref));
        unsigned char marker = static_cast<unsigned char>(m_data[at++]);
        unsigned high = marker >> 4, low = marker & 0xF;
        Plist value;
        switch (high) {
        case 0x0:
            if (low == 0x8 || low == 0x9) {
                value.kind = Plist::Kind::Bool;
                value.boolean = low == 0x9;
                return value;
            }
            break;
        case 0x1: { // integer of 1, 2, 4, 8 (signed) or 16 bytes
            if (low > 4)
                break;
            std::uint64_t size = std::uint64_t(1) << low;
            std::string_view raw = TRY(bytes(at, size));
            // A 16-byte integer keeps its low eight bytes. Widths of 1, 2 and 4 bytes are unsigned
            // and 8 and up signed, so one byte 0xFF gives "255" and eight of them give "-1".
            std::uint64_t v = big_endian(raw.substr(size > 8 ? size - 8 : 0));
            value.text = size >= 8 ? std::to_string(static_cast<std::int64_t>(v)) : std::to_string(v);
            return value;
        }
        case 0x2: { // real of 4 or 8 bytes
            if (low != 2 && low != 3)
                break;
            std::string_view raw = TRY(bytes(at, std::uint64_t(1) << low));
            std::uint64_t bits = big_endian(raw);
            double d = 0;
            if (low == 2) {
                float f = 0;
                // The bits go through an integer of the same width and `memcpy`, which
                // reinterprets them without breaking the aliasing rules. A 4-byte real has to
                // become a float first; its bits mean something else as a double.
                std::uint32_t b32 = static_cast<std::uint32_t>(bits);
                std::memcpy(&f, &b32, sizeof f);
                d = f;
            } else {
                std::memcpy(&d, &bits, sizeof d);
            }
            value.text = fmt_real(d);
            return value;
        }
        case 0x3: // date: seconds since 2001 as an 8-byte real
            if (low != 3)
                break;
            TRY(bytes(at, 8));
            return value;
        case 0x4: { // data
            std::uint64_t n = TRY(count_of(low, at));
            // The raw bytes are kept, unlike the two text encodings, where data stays in its
            // written form; the text of such a value need not be UTF-8.
            value.text = std::string(TRY(bytes(at, n)));
            return value;
        }
        case 0x5: { // ASCII text
            std::uint64_t n = TRY(count_of(low, at));
            std::string_view raw = TRY(bytes(at, n));
            // Bytes up to 127 are UTF-8 as they stand, so the text can be copied unchanged once
            // this holds.
            for (char c : raw)
                if (static_cast<unsigned char>(c) > 0x7F)
                    return base::fail("a binary property-list ASCII string holds a byte above 127");
            value.text = std::string(raw);
            return value;
        }
        case 0x6: { // UTF-16 text, big-endian
            std::uint64_t n = TRY(count_of(low, at));
            // `n` counts 16-bit units, not bytes. This test comes before the doubling, so that `n
            // * 2` cannot wrap around to a small length.
            if (n > m_body_end / 2)
                return base::fail("the binary property list is truncated");
            std::string_view raw = TRY(bytes(at, n * 2));
            for (std::uint64_t i = 0; i < n; ++i) {
                char32_t unit = static_cast<char32_t>(big_endian(raw.substr(i * 2, 2)));
                if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < n) {
                    char32_t next = static_cast<char32_t>(big_endian(raw.substr(i * 2 + 2, 2)));
                    if (next >= 0xDC00 && next < 0xE000) {
                        // Joins a surrogate pair: for D83D DE00 this is 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600. The extra increment skips the second unit.
                        base::utf8::append(value.text, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                        ++i;
                        continue;
                    }
                }
                // Reached by a high surrogate without a low one after it, including one at the
                // very end, and by a low one standing alone.
                if (unit >= 0xD800 && unit < 0xE000)
                    return base::fail("a binary property-list string holds an unpaired surrogate");
                base::utf8::append(value.text, unit);
            }
            return value;
        }
        case 0x8: // a keyed-archive UID: kept as its number
            // The low nibble is the byte count less one: marker 0x81 followed by 0x01 0x00 gives
            // "256".
            TRY(bytes(at, low + 1));
            value.text = std::to_string(big_endian(m_data.substr(at, low + 1)));
            return value;
        case 0xA:
        case 0xD: {
            std::uint64_t n = TRY(count_of(low, at));
            bool dict = high == 0xD;
            auto list = TRY(refs(at, dict ? n * 2 : n));
            // Marks this container as open while its members are decoded. The error returns below
            // skip the matching pop, which does no harm because an error ends the whole read.
            m_open.push_back(ref);
            value.kind = dict ? Plist::Kind::Dict : Plist::Kind::Array;
            for (std::uint64_t i = 0; i < n; ++i) {
                if (!dict) {
                    auto item = object(list[i], depth + 1);
                    if (!item)
                        return base::fail(std::move(item.error()));
                    value.array.push_back(std::move(*item));
                    continue;
                }
                auto key = object(list[i], depth + 1);
                if (!key)
                    return base::fail(std::move(key.error()));
                if (key->kind != Plist::Kind::Text)
                    return base::fail("a binary property-list dictionary key is not a string");
                // The keys' references come first and the values' after them, so with n = 2 the
                // pairs are entries 0 and 2, then 1 and 3.
                auto member = object(list[n + i], depth + 1);
                if (!member)
                    return base::fail(std::move(member.error()));
                value.dict.emplace_back(std::move(key->text), std::move(*member));
            }
            m_open.pop_back();
            return value;
        }
        default:
            break;
        }
        // Also reached by known types whose low nibble is not supported, since those cases break
        // out of the switch.
        return base::fail(fmt_marker(marker));
    }

    static std::string fmt_real(double d)
    {
        char buffer[64];
        // Seventeen significant digits are enough to read back the same double, at the price of
        // forms such as "0.10000000000000001" for 0.1.
        std::snprintf(buffer, sizeof buffer, "%.17g", d);
        return buffer;
    }
    static std::string fmt_marker(unsigned char marker)
    {
        char buffer[80];
        std::snprintf(buffer, sizeof buffer, "unknown binary property-list object type 0x%02x", marker);
        return buffer;
    }

    std::string_view m_data;
    unsigned m_offset_size { 0 };
    unsigned m_ref_size { 0 };
    std::uint64_t m_count { 0 };
    std::uint64_t m_table { 0 };
    std::uint64_t m_body_end { 0 };
    // Numbers of the arrays and dictionaries now being decoded, outermost first.
    std::vector<std::uint64_t> m_open;
};

// The old ASCII (OpenStep) encoding: { key = value; ... }, ( item, ... ), quoted or bare
// strings, <hex data>, and // or /* */ comments. Errors name the line they stop on.
class AsciiPlistReader {
public:
    explicit AsciiPlistReader(std::string_view text)
        : m_text(text)
    {
    }

    // One value has to make up the whole text; unlike the XML reader, this one refuses anything
    // but whitespace and comments after it. Empty input fails in `element` as an unexpected end.
    base::Result<Plist> document()
    {
        TRY(skip_space());
        Plist value = TRY(element(0));
        TRY(skip_space());
        if (m_pos < m_text.size())
            return base::fail(error("unexpected text after the property list"));
        return value;
    }

private:
    // Counts the newlines before the cursor, so the line named is where reading stopped. For an
    // unterminated string that is the end of the text, not the opening quote.
    base::Error error(std::string_view message) const
    {
        std::size_t line = 1 + static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(m_pos), '\n'));
        return base::Error(std::string(message) + " on line " + std::to_string(line));
    }
    // Fits functions that return no value; the others wrap `error` in `base::fail` themselves.
    base::Result<void> fail(std::string_view message) const { return base::fail(error(message)); }

    // The characters an unquoted string may hold. Since '/' and ':' are among them, "a//b" is one
    // string: comments are recognised between tokens, not inside them.
    static bool bare(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '+' || c == '/' || c == ':'
            || c == '.' || c == '-';
    }

    base::Result<void> skip_space()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                auto end = m_text.find('\n', m_pos);
                m_pos = end == std::string_view::npos ? m_text.size() : end;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                auto end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos)
                    return fail("unterminated comment");
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    // Expects the cursor on the opening quote, single or double. The other kind of quote is an
    // ordinary character inside.
    base::Result<std::string> quoted()
    {
        char quote = m_text[m_pos++];
        std::string out;
        while (true) {
            if (m_pos >= m_text.size())
                return base::fail(error("unterminated string"));
            char c = m_text[m_pos++];
            if (c == quote)
                return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return base::fail(error("unterminated string"));
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'U':
            case 'u': {
                char32_t cp = 0;
                // Exactly four hex digits are taken, so "\U00e9" is U+00E9 and a digit after it is
                // plain text. Surrogate values are refused, even when two escapes would form a
                // pair.
                for (int i = 0; i < 4; ++i) {
                    if (m_pos >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
                        return base::fail(error("invalid \\U escape"));
                    cp = cp * 16 + static_cast<char32_t>(std::stoi(std::string(1, m_text[m_pos++]), nullptr, 16));
                }
                if (cp >= 0xD800 && cp < 0xE000)
                    return base::fail(error("invalid \\U escape"));
                base::utf8::append(out, cp);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    unsigned v = static_cast<unsigned>(e - '0');
                    // Takes up to two more octal digits: "\101" is 64 + 0 + 1 = 65, the letter A.
                    // Three digits can reach 511, hence the test that the value fits one byte.
                    for (int i = 0; i < 2 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i)
                        v = v * 8 + static_cast<unsigned>(m_text[m_pos++] - '0');
                    if (v > 0xFF)
                        return base::fail(error("invalid octal escape"));
                    out += static_cast<char>(v);
                } else {
                    // Any other escaped character stands for itself, which covers the quotes and
                    // the backslash.
                    out += e;
                }
            }
        }
    }

    // Picks the form by the first character and expects whitespace and comments to be skipped
    // already. This encoding has no booleans, so a word such as YES stays text.
    base::Result<Plist> element(int depth)
    {
        if (depth > 512)
            return base::fail(error("the property list nests too deeply"));
        if (m_pos >= m_text.size())
            return base::fail(error("unexpected end of the property list"));
        char c = m_text[m_pos];
        Plist value;
        if (c == '"' || c == '\'') {
            value.text = TRY(quoted());
            return value;
        }
        if (bare(c)) {
            std::size_t start = m_pos;
            while (m_pos < m_text.size() && bare(m_text[m_pos]))
                ++m_pos;
            value.text = std::string(m_text.substr(start, m_pos - start));
            return value;
        }
        if (c == '<') {
            auto end = m_text.find('>', m_pos);
            if (end == std::string_view::npos)
                return base::fail(error("unterminated data"));
            for (char d : m_text.substr(m_pos + 1, end - m_pos - 1))
                if (!std::isxdigit(static_cast<unsigned char>(d)) && !std::isspace(static_cast<unsigned char>(d)))
                    return base::fail(error("invalid character in data"));
            // Keeps the hex digits and the whitespace between them as written, without decoding
            // them to bytes.
            value.text = std::string(m_text.substr(m_pos + 1, end - m_pos - 1));
            m_pos = end + 1;
            return value;
        }
        if (c == '(') {
            ++m_pos;
            value.kind = Plist::Kind::Array;
            while (true) {
                TRY(skip_space());
                // Tested before an item is read, so that "()" and a trailing comma as in "(a, b,)"
                // are both accepted.
                if (m_pos < m_text.size() && m_text[m_pos] == ')') {
                    ++m_pos;
                    return value;
                }
                value.array.push_back(TRY(element(depth + 1)));
                TRY(skip_space());
                if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                    ++m_pos;
                    continue;
                }
                // Leaves the ')' in place; the top of the loop consumes it and returns.
                if (m_pos < m_text.size() && m_text[m_pos] == ')')
                    continue;
                return base::fail(error("expected ',' or ')' in an array"));
            }
        }
        if (c == '{') {
            ++m_pos;
            value.kind = Plist::Kind::Dict;
            while (true) {
                TRY(skip_space());
                if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                    ++m_pos;
                    return value;
                }
                if (m_pos >= m_text.size())
                    return base::fail(error("unexpected end of the property list"));
                Plist key = TRY(element(depth + 1));
                if (key.kind != Plist::Kind::Text)
                    return base::fail(error("a dictionary key must be a string"));
                TRY(skip_space());
                if (m_pos >= m_text.size() || m_text[m_pos] != '=')
                    return base::fail(error("expected '=' after a dictionary key"));
                ++m_pos;
                TRY(skip_space());
                Plist member = TRY(element(depth + 1));
                TRY(skip_space());
                // The semicolon is required after the last member too: "{ a = 1; }" is read and "{
                // a = 1 }" is an error.
                if (m_pos >= m_text.size() || m_text[m_pos] != ';')
                    return base::fail(error("expected ';' after a dictionary value"));
                ++m_pos;
                value.dict.emplace_back(std::move(key.text), std::move(member));
            }
        }
        return base::fail(error("unexpected character in the property list"));
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
};

} // namespace

// A reader's cursor is not reset after use, so each of these three functions makes a new one per
// call.
base::Result<Plist> read_xml_property_list(std::string_view text) { return PlistReader(text).document(); }
base::Result<Plist> read_binary_property_list(std::string_view data) { return BinaryPlistReader(data).document(); }
base::Result<Plist> read_ascii_property_list(std::string_view text) { return AsciiPlistReader(text).document(); }

// Converts members recursively, without a depth limit of its own; trees from the readers above are
// already bounded by theirs.
base::json::Value property_list_json(const Plist& value)
{
    switch (value.kind) {
    case Plist::Kind::Bool:
        return value.boolean;
    case Plist::Kind::Array: {
        base::json::Value out = base::json::Value::array();
        for (const auto& item : value.array)
            out.push_back(property_list_json(item));
        return out;
    }
    case Plist::Kind::Dict: {
        base::json::Value out = base::json::Value::object();
        for (const auto& [key, item] : value.dict)
            out[key] = property_list_json(item);
        return out;
    }
    case Plist::Kind::Text:
        break;
    }
    // Text becomes a JSON string even if it was a number in the source: <integer>12</integer> ends
    // up as "12".
    return value.text;
}

} // namespace app::themes
