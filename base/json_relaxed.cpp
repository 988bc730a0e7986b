/*
 * Turns lenient JSON text into a tree of nodes in one forward pass. parse_relaxed drops leading
 * byte-order marks and hands the text to a Reader, whose document method skips blanks and
 * comments, reads one value and refuses further text. value picks a method by the first character,
 * and object and array call back into it with the depth raised by one. The methods share the
 * cursor m_pos: a value's method starts with it on the first character and leaves it just past the
 * last. A failure goes straight up and ends the parse.
 */
#include "base/json_relaxed.hpp"

#include <cmath>
#include <cstdlib>

#include "base/utf8.hpp"

namespace base::json {

namespace {

// Holds a view, so the caller's buffer must live until document returns; the nodes own copies of
// their strings. The cursor is not reset, so one Reader serves one text.
class Reader {
public:
    explicit Reader(std::string_view text)
        : m_text(text)
    {
    }

    Result<Node> document(bool empty_is_null)
    {
        TRY(skip());
        if (m_pos >= m_text.size()) {
            if (empty_is_null)
                return Node {};
            return fail("unexpected end of input");
        }
        Node node = TRY(value(0));
        TRY(skip());
        if (m_pos < m_text.size())
            return fail("Text cannot contain more than one JSON value");
        return node;
    }

private:
    // Positions only grow, so the line count continues from the last place asked about.
    Location here()
    {
        // m_counted remembers how far lines have been counted, so the whole parse costs one extra
        // pass rather than a recount per node. Columns count bytes: a two-byte letter moves the
        // column by two.
        for (; m_counted < m_pos && m_counted < m_text.size(); ++m_counted) {
            if (m_text[m_counted] == '\n') {
                ++m_at.line;
                m_at.column = 1;
            } else {
                ++m_at.column;
            }
        }
        return m_at;
    }

    Result<void> skip()
    {
        while (m_pos < m_text.size()) {
            unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 3) == "\xC2\xA0" || m_text.substr(m_pos, 3) == "\xEF\xBB\xBF") {
                m_pos += m_text[m_pos] == '\xC2' ? 2 : 3;
            } else if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                auto end = m_text.find("*/", m_pos + 2);
                if (end == std::string_view::npos)
                    return fail("Unterminated block comment");
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    static bool word_char(char c)
    {
        // The cast is needed because isalnum is undefined for negative values. Bytes from 0x80
        // pass so that UTF-8 names stay whole.
        unsigned char u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
    }

    Result<Node> value(int depth)
    {
        if (m_pos >= m_text.size())
            return fail("unexpected end of input");
        char c = m_text[m_pos];
        if (c == '{' || c == '[') {
            // `depth` is the number of containers already open, so 512 levels pass and the 513th
            // is refused before recursing, which bounds the stack.
            if (depth + 1 > relaxed_max_depth)
                return fail("Maximum nesting depth exceeded");
            return c == '{' ? object(depth + 1) : array(depth + 1);
        }
        if (c == '"' || c == '\'') {
            Node node;
            node.kind = Node::Kind::String;
            // Must come before string(), which moves the cursor: here() would otherwise give the
            // end of the string.
            node.at = here();
            node.string = TRY(string());
            return node;
        }
        if (c == '}')
            return fail("Unexpected close brace");
        if (c == ']')
            return fail("Unexpected close bracket");
        return scalar();
    }

    Result<Node> object(int depth)
    {
        Node node;
        node.kind = Node::Kind::Object;
        node.at = here();
        ++m_pos;
        // Commas separate nothing by themselves: `{,"a":1 "b":2,,}` reads as two members.
        while (true) {
            TRY(skip());
            if (m_pos >= m_text.size())
                return fail("Unterminated object");
            if (m_text[m_pos] == '}') {
                ++m_pos;
                return node;
            }
            if (m_text[m_pos] == ',') { // a stray comma between members
                ++m_pos;
                continue;
            }
            Member member;
            member.at = here();
            if (m_text[m_pos] == '"' || m_text[m_pos] == '\'') {
                member.key = TRY(string());
            } else {
                std::size_t start = m_pos;
                while (m_pos < m_text.size() && word_char(m_text[m_pos]))
                    ++m_pos;
                if (start == m_pos)
                    return fail(m_text[m_pos] == ']' ? "Unexpected close bracket" : "Expected a property name");
                // An unquoted name may begin with a digit: `{1a: 2}` has the key `1a`.
                member.key = std::string(m_text.substr(start, m_pos - start));
            }
            TRY(skip());
            if (m_pos >= m_text.size())
                return fail("Unterminated object");
            if (m_text[m_pos] != ':')
                return fail("Expected a colon after a property name");
            ++m_pos;
            TRY(skip());
            if (m_pos >= m_text.size())
                return fail("Unterminated object");
            member.value = TRY(value(depth));
            node.members.push_back(std::move(member));
            TRY(skip());
            if (m_pos < m_text.size() && m_text[m_pos] == ',')
                ++m_pos;
        }
    }

    Result<Node> array(int depth)
    {
        Node node;
        node.kind = Node::Kind::Array;
        node.at = here();
        ++m_pos;
        while (true) {
            TRY(skip());
            if (m_pos >= m_text.size())
                return fail("Unterminated array");
            if (m_text[m_pos] == ']') {
                ++m_pos;
                return node;
            }
            // Extra commas are dropped, not read as empty slots: `[1,,2]` has two items.
            if (m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_text[m_pos] == '}')
                return fail("Unexpected close brace");
            node.items.push_back(TRY(value(depth)));
            TRY(skip());
            if (m_pos < m_text.size() && m_text[m_pos] == ',')
                ++m_pos;
        }
    }

    Result<std::uint32_t> hex4()
    {
        // The cursor stands just past the `u`. The bound is checked once for four digits, so the
        // loop needs no test of its own.
        if (m_pos + 4 > m_text.size())
            return fail("Invalid unicode escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = m_text[m_pos++];
            // Earlier digits move up four bits: `00e9` gives 0, 0, 14, then 14 * 16 + 9 = 233.
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail("Invalid unicode escape");
        }
        return v;
    }

    Result<std::string> string()
    {
        // The string ends at the same quote that opened it, so the other kind may stand inside
        // unescaped.
        char quote = m_text[m_pos++];
        std::string out;
        while (true) {
            if (m_pos >= m_text.size())
                return fail("Unterminated string");
            char c = m_text[m_pos++];
            if (c == quote)
                break;
            if (c == '\n')
                return fail("Unterminated string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return fail("Unterminated string");
            char e = m_text[m_pos++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case '0': out += '\0'; break;
            case '\n': break; // a line continuation
            case 'u': {
                std::uint32_t cp = TRY(hex4());
                // A high surrogate takes the escape after it: D83D then DE00 gives 0x10000 + (0x3D
                // << 10) + 0x200 = 0x1F600. If the second is not a low surrogate, both are
                // replaced by a single U+FFFD.
                if (cp >= 0xD800 && cp < 0xDC00 && m_text.substr(m_pos, 2) == "\\u") {
                    m_pos += 2;
                    std::uint32_t low = TRY(hex4());
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    // Half a pair has no valid UTF-8 form, so a lone one becomes the replacement
                    // character instead of failing the parse.
                    cp = 0xFFFD;
                }
                base::utf8::append(out, static_cast<char32_t>(cp));
                break;
            }
            // Other escapes stand for the character itself: quotes, backslash and slash come
            // through here, and `\q` gives q.
            default: out += e; break;
            }
        }
        // Checked on the finished text, since raw bytes are copied one at a time above.
        if (!utf8::is_valid(out))
            return fail("Invalid UTF-8 in a string");
        return out;
    }

    Result<Node> scalar()
    {
        Node node;
        node.at = here();
        std::size_t start = m_pos;
        // Takes the longest run that could be a word or number and judges it afterwards. As commas
        // are optional, stopping early would split `1.2.3` into two values; instead it fails as a
        // whole.
        while (m_pos < m_text.size() && (word_char(m_text[m_pos]) || m_text[m_pos] == '.' || m_text[m_pos] == '+'
                                         || m_text[m_pos] == '-'))
            ++m_pos;
        std::string_view word = m_text.substr(start, m_pos - start);
        if (word.empty())
            return fail(std::string("Unexpected character '") + m_text[start] + "'");
        if (word == "true" || word == "false") {
            node.kind = Node::Kind::Bool;
            node.boolean = word == "true";
            return node;
        }
        if (word == "null") {
            node.kind = Node::Kind::Null;
            return node;
        }
        return number(word, node);
    }

    static Result<Node> number(std::string_view word, Node node)
    {
        bool negative = false;
        std::string_view digits = word;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits == "Infinity" || digits == "NaN")
            return fail("Number is out of range");
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            std::uint64_t v = 0;
            for (char c : digits.substr(2)) {
                int d = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f'   ? c - 'a' + 10
                    : c >= 'A' && c <= 'F'   ? c - 'A' + 10
                                             : -1;
                if (d < 0)
                    return fail("Invalid number");
                // Tested before the shift, which would otherwise push the top digit out. Unlike
                // decimals, hexadecimal numbers that are too large do not fall back to a float.
                if (v > (UINT64_MAX >> 4))
                    return fail("Number is out of range");
                v = (v << 4) | static_cast<std::uint64_t>(d);
            }
            return integer(v, negative, node);
        }
        // Decimal: digits with an optional point on either side and an exponent.
        std::size_t i = 0;
        // `any` records a digit on either side of the point, so `.5` and `5.` pass while a lone
        // `.` or `-` does not. `fraction` means that the number must be read as a float, which an
        // exponent brings about too: `1e3` becomes the Float 1000.
        bool any = false, fraction = false;
        while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i])))
            ++i, any = true;
        if (i < digits.size() && digits[i] == '.') {
            fraction = true;
            ++i;
            while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i])))
                ++i, any = true;
        }
        if (!any)
            return fail("Invalid symbol");
        if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
            fraction = true;
            ++i;
            if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
                ++i;
            bool exponent = false;
            while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i])))
                ++i, exponent = true;
            if (!exponent)
                return fail("Invalid number");
        }
        if (i != digits.size())
            return fail("Invalid symbol");
        std::string text(digits);
        if (!fraction) {
            // strtoull tells overflow from a true maximum through errno and does not clear it, so
            // it is cleared first. On overflow the digits go on to strtod: 18446744073709551616
            // becomes a Float.
            errno = 0;
            char* end = nullptr;
            unsigned long long v = std::strtoull(text.c_str(), &end, 10);
            if (errno == 0)
                return integer(v, negative, node);
        }
        double d = std::strtod(text.c_str(), nullptr);
        // A decimal such as `1e999` overflows to infinity and is refused here.
        if (!std::isfinite(d))
            return fail("Number is out of range");
        node.kind = Node::Kind::Float;
        node.float_value = negative ? -d : d;
        return node;
    }

    static Result<Node> integer(std::uint64_t v, bool negative, Node node)
    {
        if (!negative) {
            node.kind = Node::Kind::Unsigned;
            node.unsigned_value = v;
        } else if (v <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            // Minus zero is stored as Unsigned, so a Signed node from this reader is below zero.
            node.kind = v == 0 ? Node::Kind::Unsigned : Node::Kind::Signed;
            // INT64_MIN has a magnitude one above INT64_MAX, so it cannot be made by negating an
            // int64_t and is given outright.
            node.signed_value = v == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
        } else {
            // Beyond the signed range the number is kept as a Float, which may round it.
            node.kind = Node::Kind::Float;
            node.float_value = -static_cast<double>(v);
        }
        return node;
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
    // Bytes already covered by m_at; stays at or below m_pos.
    std::size_t m_counted { 0 };
    Location m_at {};
};

} // namespace

Result<Node> parse_relaxed(std::string_view text, bool empty_is_null)
{
    // Removed before the Reader is built, so the marks do not shift columns on the first line.
    while (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return Reader(text).document(empty_is_null);
}

} // namespace base::json
