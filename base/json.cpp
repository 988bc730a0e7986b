/*
 * Reads JSON text into a tree of nodes that know their line and column, turns nodes into plain
 * values and back, writes values as text and decodes nodes into C++ types. Text goes through
 * `Parser` to a `Node`; from there `to_value` drops the places, or the `decode` overloads check
 * kind and range and report a mismatch with its place. Writing sends a `Value` through `Writer`,
 * which keeps to the reader's depth limit and UTF-8 rule. A parser or writer lives for one call.
 */
#include "base/json.hpp"
#include "base/json_members.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"

namespace base::json {

Error error_at(Location at, std::string_view message)
{
    if (at.line == 0)
        return Error(std::string(message));
    return Error(fmt::format("{} at line {} column {}", message, at.line, at.column));
}

// ---- Reader ----------------------------------------------------------------------

namespace {

// A recursive descent over one text: `value` looks at one character and hands over to the method
// for that kind, which leaves `m_pos` just behind what it read. The first error ends the parse, so
// `m_depth` is not put back on error paths, and `m_pos` moves there only to show the right column.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) { }

    Result<Node> document()
    {
        skip_whitespace();
        Node root;
        TRY(value(root));
        skip_whitespace();
        // `1 2` fails here at column 3; empty text fails earlier, in `value`.
        if (m_pos < m_text.size())
            return fail(error_at(here(), "trailing characters"));
        return root;
    }

private:
    Location here() const
    {
        // Columns count bytes, from 1: a two-byte character earlier on the line adds two.
        return { m_line, static_cast<std::uint32_t>(m_pos - m_line_start + 1) };
    }

    tl::unexpected<Error> error(std::string_view message) const { return fail(error_at(here(), message)); }

    bool at_end() const { return m_pos >= m_text.size(); }
    // No bounds check: callers first make sure that `at_end()` is false.
    char peek() const { return m_text[m_pos]; }

    // The only place that counts lines. That is enough, because `string` refuses raw line breaks
    // and no other token can hold one.
    void skip_whitespace()
    {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c == '\n') {
                ++m_pos;
                ++m_line;
                m_line_start = m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    // `out` must be freshly made, since strings, items and members are appended to what it holds.
    Result<void> value(Node& out)
    {
        if (at_end())
            return error("EOF while parsing a value");
        // Noted before the kind is known, so that decode errors can point at the value's first
        // character.
        out.at = here();
        char c = peek();
        switch (c) {
        case '{':
            return object(out);
        case '[':
            return array(out);
        case '"':
            out.kind = Node::Kind::String;
            return string(out.string);
        case 't':
            out.kind = Node::Kind::Bool;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.kind = Node::Kind::Bool;
            out.boolean = false;
            return literal("false");
        case 'n':
            out.kind = Node::Kind::Null;
            return literal("null");
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return number(out);
            return error("expected value");
        }
    }

    // Goes letter by letter so that an error points at the first wrong one. What follows is the
    // caller's concern: in `[truex]` the word is taken and `array` then fails on the x.
    Result<void> literal(std::string_view word)
    {
        for (char expected : word) {
            if (at_end())
                return error("EOF while parsing a value");
            if (peek() != expected)
                return error("expected ident");
            ++m_pos;
        }
        return {};
    }

    // Bounds how deep `value` calls itself, so that deep nesting ends in an error before it uses
    // up the stack. `array` and `object` take the count back on both of their successful ways out.
    Result<void> enter()
    {
        if (++m_depth > max_depth)
            return error("recursion limit exceeded");
        return {};
    }

    Result<void> array(Node& out)
    {
        out.kind = Node::Kind::Array;
        TRY(enter());
        ++m_pos; // [
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++m_pos;
            --m_depth;
            return {};
        }
        for (;;) {
            skip_whitespace();
            out.items.emplace_back();
            // Parsed in place: nested calls grow the vectors inside this item, not `out.items`, so
            // the reference stays valid.
            TRY(value(out.items.back()));
            skip_whitespace();
            if (at_end())
                return error("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                ++m_pos;
                break;
            }
            if (c != ',')
                return error("expected `,` or `]`");
            ++m_pos;
            skip_whitespace();
            // Gives `[1,]` its own message; otherwise `value` would meet the "]" and say "expected
            // value".
            if (!at_end() && peek() == ']')
                return error("trailing comma");
        }
        --m_depth;
        return {};
    }

    Result<void> object(Node& out)
    {
        out.kind = Node::Kind::Object;
        TRY(enter());
        ++m_pos; // {
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++m_pos;
            --m_depth;
            return {};
        }
        for (;;) {
            skip_whitespace();
            if (at_end())
                return error("EOF while parsing an object");
            if (peek() != '"')
                return error("key must be a string");
            Member member;
            // The key's place is kept beside the value's, so that a duplicate field can be
            // reported at its key.
            member.at = here();
            TRY(string(member.key));
            skip_whitespace();
            if (at_end())
                return error("EOF while parsing an object");
            if (peek() != ':')
                return error("expected `:`");
            ++m_pos;
            skip_whitespace();
            TRY(value(member.value));
            // Repeated keys are kept in text order: `to_value` lets the last one win, while
            // `ObjectReader::find` refuses a second one.
            out.members.push_back(std::move(member));
            skip_whitespace();
            if (at_end())
                return error("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                ++m_pos;
                break;
            }
            if (c != ',')
                return error("expected `,` or `}`");
            ++m_pos;
            skip_whitespace();
            if (!at_end() && peek() == '}')
                return error("trailing comma");
        }
        --m_depth;
        return {};
    }

    // `m_pos` moves on only after a digit was accepted, so an error points at the bad character.
    Result<std::uint32_t> hex4()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return error("EOF while parsing a string");
            char c = peek();
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= std::uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= std::uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= std::uint32_t(c - 'A' + 10);
            else
                return error("invalid escape");
            ++m_pos;
        }
        return v;
    }

    // Starts on the opening quote and ends behind the closing one. Each round copies a run of
    // plain bytes, then deals with what stopped it: the closing quote, the end of the text, a raw
    // control character or an escape.
    Result<void> string(std::string& out)
    {
        ++m_pos; // "
        for (;;) {
            std::size_t start = m_pos;
            while (m_pos < m_text.size()) {
                unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
                if (c == '"' || c == '\\' || c < 0x20)
                    break;
                ++m_pos;
            }
            std::string_view run = m_text.substr(start, m_pos - start);
            // A run ends at an ASCII byte or at the end of the text. ASCII bytes never occur
            // inside a longer UTF-8 sequence, so checking run by run splits no character.
            if (!utf8::is_valid(run)) {
                // Point at the first byte that does not decode.
                std::size_t i = 0;
                while (i < run.size()) {
                    auto d = utf8::decode(run, i);
                    if (!d)
                        break;
                    i += d->length;
                }
                m_pos = start + i;
                return error("invalid unicode code point");
            }
            out.append(run);
            if (at_end())
                return error("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_pos;
                return {};
            }
            if (c < 0x20)
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            ++m_pos; // backslash
            if (at_end())
                return error("EOF while parsing a string");
            char e = peek();
            ++m_pos;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            // These escapes name UTF-16 units, so a character above U+FFFF comes as a pair: D800
            // to DBFF, then DC00 to DFFF. Half a pair is no character and has no valid UTF-8 form.
            case 'u': {
                std::uint32_t cp = TRY(hex4());
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return error("lone trailing surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (m_pos + 1 >= m_text.size() || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u')
                        return error("unexpected end of hex escape");
                    m_pos += 2;
                    std::uint32_t low = TRY(hex4());
                    if (low < 0xDC00 || low > 0xDFFF)
                        return error("lone leading surrogate in hex escape");
                    // For the pair d83d, de00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                utf8::append(out, static_cast<char32_t>(cp));
                break;
            }
            default:
                // Back onto the character after the backslash, so that the error gives its column.
                --m_pos;
                return error("invalid escape");
            }
        }
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the grammar by hand first, because `from_chars` alone would also take forms such as
    // `01` or `1.`. Whole numbers that fit 64 bits become Unsigned, or Signed when below zero; the
    // rest become Float.
    Result<void> number(Node& out)
    {
        std::size_t start = m_pos;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++m_pos;
        }
        if (at_end())
            return error("EOF while parsing a value");
        if (!is_digit(peek()))
            return error("invalid number");
        if (peek() == '0') {
            ++m_pos;
            if (!at_end() && is_digit(peek()))
                return error("invalid number");
        } else {
            while (!at_end() && is_digit(peek()))
                ++m_pos;
        }
        // Cleared by a fraction or an exponent, so `1.0` and `1e2` become Float although their
        // values are whole.
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++m_pos;
            if (at_end())
                return error("EOF while parsing a value");
            if (!is_digit(peek()))
                return error("invalid number");
            while (!at_end() && is_digit(peek()))
                ++m_pos;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_pos;
            if (at_end())
                return error("EOF while parsing a value");
            if (!is_digit(peek()))
                return error("invalid number");
            while (!at_end() && is_digit(peek()))
                ++m_pos;
        }
        std::string_view token = m_text.substr(start, m_pos - start);
        const char* first = token.data();
        const char* last = token.data() + token.size();

        if (integral) {
            std::uint64_t magnitude = 0;
            auto digits_first = first + (negative ? 1 : 0);
            // Read without the sign, which an unsigned parse does not take. `18446744073709551615`
            // still fits; one more does not and goes on to the float path.
            auto [ptr, ec] = std::from_chars(digits_first, last, magnitude);
            if (ec == std::errc() && ptr == last) {
                if (!negative) {
                    out.kind = Node::Kind::Unsigned;
                    out.unsigned_value = magnitude;
                    return {};
                }
                // An integer cannot hold the sign of `-0`, so it is kept as a float.
                if (magnitude == 0) {
                    out.kind = Node::Kind::Float;
                    out.float_value = -0.0;
                    return {};
                }
                // The lowest signed value has a magnitude one above the highest.
                // `-9223372036854775808` therefore still passes, and the unsigned subtraction from
                // 0 wraps to the bits of just that value.
                if (magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1) {
                    out.kind = Node::Kind::Signed;
                    out.signed_value = static_cast<std::int64_t>(0 - magnitude);
                    return {};
                }
            }
            // Too large for 64 bits: read as a float below.
        }

        double value = 0;
        auto [ptr, ec] = std::from_chars(first, last, value);
        // `from_chars` reports too large and too small alike, so the power of ten decides:
        // `1e-400` becomes 0.0, `1e400` is an error.
        if (ec == std::errc::result_out_of_range) {
            if (decimal_exponent(token) < 0) {
                value = negative ? -0.0 : 0.0;
            } else {
                m_pos = start;
                return error("number out of range");
            }
        } else if (ec != std::errc() || ptr != last) {
            m_pos = start;
            return error("invalid number");
        }
        out.kind = Node::Kind::Float;
        out.float_value = value;
        return {};
    }

    // The power of ten of the number's leading digit, enough to tell an underflow
    // (negative) from an overflow.
    static long long decimal_exponent(std::string_view token)
    {
        long long exponent = 0;
        std::size_t e = token.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::size_t i = e + 1;
            bool minus = false;
            if (i < token.size() && (token[i] == '+' || token[i] == '-'))
                minus = token[i++] == '-';
            for (; i < token.size(); ++i) {
                exponent = exponent * 10 + (token[i] - '0');
                // Keeps the multiplication from overflowing on an exponent of very many digits;
                // the caller looks only at the sign of the result.
                if (exponent > 1'000'000'000)
                    break;
            }
            if (minus)
                exponent = -exponent;
        }
        std::string_view mantissa = token.substr(0, e);
        if (!mantissa.empty() && mantissa[0] == '-')
            mantissa.remove_prefix(1);
        std::size_t point = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, point);
        // A nonzero digit before the point: `123.4e5` gives 5 + 3 - 0 - 1 = 7, as in 1.234e7.
        std::size_t lead = whole.find_first_not_of('0');
        if (lead != std::string_view::npos)
            return exponent + static_cast<long long>(whole.size() - lead) - 1;
        if (point == std::string_view::npos)
            return -1; // zero
        std::string_view fraction = mantissa.substr(point + 1);
        std::size_t nonzero = fraction.find_first_not_of('0');
        if (nonzero == std::string_view::npos)
            return -1;
        // `0.00123` has two zeros after the point: 0 - 2 - 1 = -3, as in 1.23e-3.
        return exponent - static_cast<long long>(nonzero) - 1;
    }

    // Only a view: the text must live until the parse is done.
    std::string_view m_text;
    std::size_t m_pos { 0 };
    std::uint32_t m_line { 1 };
    // Offset of the current line's first byte, from which `here` counts; it must change together
    // with `m_line`.
    std::size_t m_line_start { 0 };
    // How many arrays and objects are open at this point.
    int m_depth { 0 };
};

} // namespace

Result<Node> parse_document(std::string_view text) { return Parser(text).document(); }

// Copies the tree without its places. It calls itself once per level, which the parser's depth
// limit bounds for parsed text.
Value to_value(const Node& node)
{
    switch (node.kind) {
    case Node::Kind::Null:
        return nullptr;
    case Node::Kind::Bool:
        return node.boolean;
    case Node::Kind::Unsigned:
        return node.unsigned_value;
    case Node::Kind::Signed:
        return node.signed_value;
    case Node::Kind::Float:
        return node.float_value;
    case Node::Kind::String:
        return node.string;
    case Node::Kind::Array: {
        Value out = Value::array();
        for (const Node& item : node.items)
            out.push_back(to_value(item));
        return out;
    }
    case Node::Kind::Object: {
        Value out = Value::object();
        // Assignment by key makes the last duplicate win: `{"a":1,"a":2}` becomes an object whose
        // a is 2.
        for (const Member& member : node.members)
            out[member.key] = to_value(member.value);
        return out;
    }
    }
    return nullptr;
}

// Lets a value that was built in memory go through the same `decode` functions as parsed text.
Node to_node(const Value& value)
{
    Node node;
    node.at = { 0, 0 };
    switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
        break;
    case Value::value_t::boolean:
        node.kind = Node::Kind::Bool;
        node.boolean = value.get<bool>();
        break;
    case Value::value_t::number_unsigned:
        node.kind = Node::Kind::Unsigned;
        node.unsigned_value = value.get<std::uint64_t>();
        break;
    case Value::value_t::number_integer:
        // The reader uses Signed only below zero, and the integer decoders count on that. A 5
        // stored as signed must therefore become Unsigned here.
        if (value.get<std::int64_t>() >= 0) {
            node.kind = Node::Kind::Unsigned;
            node.unsigned_value = std::uint64_t(value.get<std::int64_t>());
        } else {
            node.kind = Node::Kind::Signed;
            node.signed_value = value.get<std::int64_t>();
        }
        break;
    case Value::value_t::number_float:
        node.kind = Node::Kind::Float;
        node.float_value = value.get<double>();
        break;
    case Value::value_t::string:
        node.kind = Node::Kind::String;
        node.string = value.get_ref<const std::string&>();
        break;
    case Value::value_t::array:
        node.kind = Node::Kind::Array;
        node.items.reserve(value.size());
        for (const Value& item : value)
            node.items.push_back(to_node(item));
        break;
    case Value::value_t::object:
        node.kind = Node::Kind::Object;
        node.members.reserve(value.size());
        for (const auto& [key, member] : value.items())
            node.members.push_back(Member { key, { 0, 0 }, to_node(member) });
        break;
    // The bytes are not carried over: the node is an array without items.
    case Value::value_t::binary:
        node.kind = Node::Kind::Array;
        break;
    }
    return node;
}

// Syntax errors still carry line and column; only the finished value has lost them.
Result<Value> parse(std::string_view text)
{
    auto node = TRY(parse_document(text));
    return to_value(node);
}

// ---- Writer ----------------------------------------------------------------------

namespace {

// Digits and decimal exponent of the shortest round-trip form, laid out as ryu's
// pretty printer does: plain decimals within `max_point` digits of the point,
// scientific notation ("1e-7", "1.5e20") beyond.
template <typename F>
std::string format_shortest(F value, int max_point, int min_point)
{
    // JSON has no text for NaN or infinity, so either one is written as null and does not come
    // back as a number.
    if (std::isnan(value) || std::isinf(value))
        return "null";
    if (value == 0)
        return std::signbit(value) ? "-0.0" : "0.0";
    char buf[64];
    // Without a precision this gives the fewest digits that read back as the same F. The type
    // matters: 0.1f gives one digit, but widened to double it would give 17.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    int exponent = 0;
    // `from_chars` takes a "-" but no "+", so a plus is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    int length = static_cast<int>(digits.size());
    int kk = exponent + 1; // position of the decimal point relative to the digits
    int k = kk - length;
    // `k` zeros fill up to the point: 100 has the digit 1, `kk` 3 and `k` 2, giving `100.0`. The
    // ".0" makes the reader take it for a float again; the other forms have a point or an exponent
    // for that.
    if (k >= 0 && kk <= max_point) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= max_point) {
        // The point falls among the digits: 1234.5 has digits 12345 and `kk` 4.
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > min_point && kk <= 0) {
        // 0.001 has `kk` -2, so two zeros stand between the point and the 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        // 1e20 has `kk` 21, above the limit of 16 that `format_float` passes, and comes out as
        // `1e20`.
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Appends `s` quoted and escaped, without checking its UTF-8; `Writer::text` does that before it
// calls this.
void write_string(std::string& out, std::string_view s)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Unsigned, since bytes from 0x80 up may be negative as `char` and would then pass the
        // test for control characters below.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Builds the text of one value in `m_out`. A failure leaves it half done, so `write` takes it only
// after success.
class Writer {
public:
    explicit Writer(Style style) : m_style(style) { m_out.reserve(128); }

    // `depth` is the number of arrays and objects around `v`; it sets the indentation and counts
    // towards the limit. Scalars are finished in the first switch, so they add no level of their
    // own.
    Result<void> value(const Value& v, int depth)
    {
        switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
        case Value::value_t::binary:
            m_out += "null";
            return {};
        case Value::value_t::boolean:
            m_out += v.get<bool>() ? "true" : "false";
            return {};
        case Value::value_t::number_unsigned:
            m_out += std::to_string(v.get<std::uint64_t>());
            return {};
        case Value::value_t::number_integer:
            m_out += std::to_string(v.get<std::int64_t>());
            return {};
        case Value::value_t::number_float:
            m_out += format_float(v.get<double>());
            return {};
        case Value::value_t::string:
            return text(v.get_ref<const std::string&>());
        default:
            break;
        }
        // What the reader could not take back is refused here, before anything is written.
        if (depth + 1 > max_depth)
            return fail(fmt::format("Cannot save a value nested more than {} levels deep", max_depth));
        switch (v.type()) {
        case Value::value_t::array: {
            // Empty containers stay on one line in the pretty style too.
            if (v.empty()) {
                m_out += "[]";
                return {};
            }
            m_out += '[';
            bool first = true;
            for (const Value& item : v) {
                if (!first)
                    m_out += ',';
                first = false;
                // Items stand one level deeper than their brackets; the closing bracket goes back
                // to `depth`.
                newline(depth + 1);
                TRY(value(item, depth + 1));
            }
            newline(depth);
            m_out += ']';
            return {};
        }
        case Value::value_t::object: {
            if (v.empty()) {
                m_out += "{}";
                return {};
            }
            m_out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first)
                    m_out += ',';
                first = false;
                newline(depth + 1);
                TRY(text(it.key()));
                m_out += m_style == Style::Pretty ? ": " : ":";
                TRY(value(it.value(), depth + 1));
            }
            newline(depth);
            m_out += '}';
            return {};
        }
        default:
            break;
        }
        return {};
    }

    std::string take() { return std::move(m_out); }

private:
    // Keys and string values both pass here. Bad UTF-8 is refused because the reader would not
    // take the text back.
    Result<void> text(const std::string& s)
    {
        if (!utf8::is_valid(s))
            return fail("path contains invalid UTF-8 characters");
        write_string(m_out, s);
        return {};
    }

    // Does nothing in the compact style, so `value` can call it without asking for the style.
    void newline(int depth)
    {
        if (m_style == Style::Compact)
            return;
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    Style m_style;
    std::string m_out;
};

} // namespace

// Writes 1e15 as `1000000000000000.0` but 1e16 as `1e16`, and 0.00001 as it stands but 0.000001 as
// `1e-6`.
std::string format_float(double value) { return format_shortest(value, 16, -5); }
// Other limits than for a double: 1e12 is written out and 1e13 is not; 0.000001 stays plain and
// 1e-7 does not.
std::string format_f32(float value) { return format_shortest(value, 13, -6); }

// Widens without the extra digits of a cast: 0.1f goes by way of the text `0.1` to the double 0.1,
// where a cast gives 0.10000000149011612.
Value from_f32(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    // The float's shortest text read as a double prints back as the same digits.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    double widened = 0;
    std::from_chars(buf, end, widened);
    return widened;
}

// Fails on nesting beyond the limit and on bad UTF-8; NaN and infinity do not fail but become
// null.
Result<std::string> write(const Value& value, Style style)
{
    Writer writer(style);
    TRY(writer.value(value, 0));
    return writer.take();
}

// A value that is no object, a missing member and a member of another type all give nothing, so
// the caller cannot tell them apart.
std::optional<std::string> string_member(const Value& object, std::string_view name)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? std::optional<std::string>(found->get<std::string>()) : std::nullopt;
}

std::optional<std::uint64_t> unsigned_member(const Value& object, std::string_view name)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(name);
    // A float such as 3.0 does not count as an integer. The unsigned test comes before the signed
    // read, as a number above the signed maximum would look negative there and be dropped.
    if (found == object.end() || !found->is_number_integer() || (!found->is_number_unsigned() && found->get<std::int64_t>() < 0))
        return std::nullopt;
    return found->get<std::uint64_t>();
}

// Integers compare by value however they are stored, so a signed 5 equals an unsigned 5. Integers
// and floats stay apart: 1 and 1.0 differ.
bool equal(const Value& a, const Value& b)
{
    using T = Value::value_t;
    auto integral = [](const Value& v) { return v.is_number_integer(); };
    if (integral(a) && integral(b)) {
        // The signs are compared first, because -1 and 18446744073709551615 share the same 64 bits
        // and would look equal when read as one type.
        bool a_unsigned = a.type() == T::number_unsigned || a.get<std::int64_t>() >= 0;
        bool b_unsigned = b.type() == T::number_unsigned || b.get<std::int64_t>() >= 0;
        if (a_unsigned != b_unsigned)
            return false;
        return a_unsigned ? a.get<std::uint64_t>() == b.get<std::uint64_t>()
                          : a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case T::number_float:
        return a.get<double>() == b.get<double>();
    case T::array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!equal(a[i], b[i]))
                return false;
        return true;
    case T::object:
        // With equal counts, finding every key of `a` in `b` proves that the key sets match;
        // member order plays no part.
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !equal(it.value(), *other))
                return false;
        }
        return true;
    default:
        return a == b;
    }
}

// ---- Decoding --------------------------------------------------------------------

std::string describe(const Node& node)
{
    // Scalars are shown with their value, arrays and objects only by kind, which keeps messages
    // short.
    switch (node.kind) {
    case Node::Kind::Null:
        return "null";
    case Node::Kind::Bool:
        return fmt::format("boolean `{}`", node.boolean ? "true" : "false");
    case Node::Kind::Unsigned:
        return fmt::format("integer `{}`", node.unsigned_value);
    case Node::Kind::Signed:
        return fmt::format("integer `{}`", node.signed_value);
    case Node::Kind::Float:
        return fmt::format("floating point `{}`", format_float(node.float_value));
    case Node::Kind::String: {
        std::string quoted;
        // Escaped as in JSON, so that a line break in the string cannot split the message.
        write_string(quoted, node.string);
        return "string " + quoted;
    }
    case Node::Kind::Array:
        return "sequence";
    case Node::Kind::Object:
        return "map";
    }
    return "value";
}

Error invalid_type(const Node& node, std::string_view expected)
{
    return error_at(node.at, fmt::format("invalid type: {}, expected {}", describe(node), expected));
}

// Like the decoders below, it sets `out` only once the node has passed, so a failed call leaves
// the old value in place.
Result<void> decode(const Node& node, bool& out)
{
    if (node.kind != Node::Kind::Bool)
        return fail(invalid_type(node, "a boolean"));
    out = node.boolean;
    return {};
}

Result<void> decode(const Node& node, std::string& out)
{
    if (node.kind != Node::Kind::String)
        return fail(invalid_type(node, "a string"));
    out = node.string;
    return {};
}

// Takes the string as it stands; whether the path exists or is absolute is not checked.
Result<void> decode(const Node& node, std::filesystem::path& out)
{
    if (node.kind != Node::Kind::String)
        return fail(invalid_type(node, "path string"));
    out = node.string;
    return {};
}

namespace {

// The range check that the integer decoders share: 0 to `max`, with `name` for the messages. A
// Signed node is below zero and so always out of range. A Float is a wrong type even when whole,
// so `3.0` is refused.
Result<std::uint64_t> unsigned_integer(const Node& node, std::uint64_t max, std::string_view name)
{
    if (node.kind == Node::Kind::Signed)
        return fail(error_at(node.at, fmt::format("invalid value: integer `{}`, expected {}", node.signed_value, name)));
    if (node.kind != Node::Kind::Unsigned)
        return fail(invalid_type(node, name));
    if (node.unsigned_value > max)
        return fail(
            error_at(node.at, fmt::format("invalid value: integer `{}`, expected {}", node.unsigned_value, name)));
    return node.unsigned_value;
}

} // namespace

Result<void> decode(const Node& node, std::uint64_t& out)
{
    out = TRY(unsigned_integer(node, std::numeric_limits<std::uint64_t>::max(), "u64"));
    return {};
}

Result<void> decode(const Node& node, std::uint32_t& out)
{
    // The range was checked first, so the cast loses nothing: 4294967295 passes, 4294967296 fails.
    out = static_cast<std::uint32_t>(TRY(unsigned_integer(node, std::numeric_limits<std::uint32_t>::max(), "u32")));
    return {};
}

Result<void> decode(const Node& node, std::int64_t& out)
{
    if (node.kind == Node::Kind::Signed) {
        out = node.signed_value;
        return {};
    }
    out = static_cast<std::int64_t>(
        TRY(unsigned_integer(node, std::uint64_t(std::numeric_limits<std::int64_t>::max()), "i64")));
    return {};
}

Result<void> decode(const Node& node, std::int32_t& out)
{
    if (node.kind == Node::Kind::Signed) {
        // Only the lower bound needs a test, since a Signed node is below zero; -2147483648 is the
        // last to pass.
        if (node.signed_value < std::numeric_limits<std::int32_t>::min())
            return fail(error_at(node.at, fmt::format("invalid value: integer `{}`, expected i32", node.signed_value)));
        out = static_cast<std::int32_t>(node.signed_value);
        return {};
    }
    out = static_cast<std::int32_t>(
        TRY(unsigned_integer(node, std::uint64_t(std::numeric_limits<std::int32_t>::max()), "i32")));
    return {};
}

Result<void> decode(const Node& node, double& out)
{
    // Whole numbers are taken too, so `2` serves as `2.0`. Beyond 2^53 they may be rounded:
    // 9007199254740993 becomes 9007199254740992.
    switch (node.kind) {
    case Node::Kind::Unsigned:
        out = static_cast<double>(node.unsigned_value);
        return {};
    case Node::Kind::Signed:
        out = static_cast<double>(node.signed_value);
        return {};
    case Node::Kind::Float:
        // Infinity or NaN would reach sizes and colours; no file of ours means them.
        if (!std::isfinite(node.float_value))
            return fail(error_at(node.at, fmt::format("invalid value: {}, expected a finite f64", describe(node))));
        out = node.float_value;
        return {};
    default:
        return fail(invalid_type(node, "f64"));
    }
}

Result<void> decode(const Node& node, float& out)
{
    // Checked before the call below, so that the message says f32 and not f64.
    if (node.kind != Node::Kind::Unsigned && node.kind != Node::Kind::Signed && node.kind != Node::Kind::Float)
        return fail(invalid_type(node, "f32"));
    double wide = 0;
    TRY(decode(node, wide));
    // Tested after narrowing: 1e39 is finite as a double but too large for a float.
    if (!std::isfinite(static_cast<float>(wide)))
        return fail(error_at(node.at, fmt::format("invalid value: {}, expected a finite f32", describe(node))));
    out = static_cast<float>(wide);
    return {};
}

Result<void> decode(const Node& node, Value& out)
{
    out = to_value(node);
    return {};
}

// Returns the position in `names`, so their order matters to the caller. The match is exact,
// letter case included.
Result<std::size_t> decode_variant(const Node& node, std::span<const std::string_view> names)
{
    if (node.kind != Node::Kind::String)
        return fail(invalid_type(node, "variant identifier"));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == node.string)
            return i;
    // Built only after a miss, for a message such as: unknown variant `x`, expected one of `on`,
    // `off`.
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            expected += ", ";
        expected += fmt::format("`{}`", names[i]);
    }
    return fail(error_at(node.at, fmt::format("unknown variant `{}`, expected {}{}", node.string,
                                              names.size() == 1 ? "" : "one of ", expected)));
}

// Checks the kind once, so that `find` can go through the members without asking again.
Result<ObjectReader> ObjectReader::open(const Node& node, std::string_view type_name)
{
    if (node.kind != Node::Kind::Object)
        return fail(invalid_type(node, fmt::format("struct {}", type_name)));
    return ObjectReader(node);
}

// An error means a repeated field and a null pointer an absent one; whether absence is a mistake
// is left to the caller. The pointer leads into the node's own members and is good only while they
// live.
Result<const Node*> ObjectReader::find(std::string_view key, std::string_view alias) const
{
    const Node* found = nullptr;
    for (const Member& member : m_node->members) {
        // Without the test for an empty alias, a member with an empty name would match every
        // lookup that gives no alias.
        if (member.key != key && (alias.empty() || member.key != alias))
            continue;
        // The scan goes on after a hit to catch this. Key and alias side by side count as the same
        // field twice, and the message names `key` either way.
        if (found)
            return fail(error_at(member.at, fmt::format("duplicate field `{}`", key)));
        found = &member.value;
    }
    return found;
}

} // namespace base::json
