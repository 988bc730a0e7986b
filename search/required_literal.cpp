#include "search/required_literal.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "search/cpu.hpp"
#include "search/regex.hpp"

namespace search {

namespace {

// What the parser knows of a piece of a pattern: every match of it is exactly `exact`
// when set; otherwise every match starts with `prefix`, ends with `suffix` and holds
// `inner` and each of `held`. Empty strings claim nothing, so an unknown piece is the
// empty record.
struct Piece {
    std::optional<std::string> exact;
    std::string prefix, suffix, inner;
    // Literals every match holds, `inner` among them, none a part of another.
    std::vector<std::string> held;
};

// At most this many literals are kept for a piece: any subset is still true.
constexpr std::size_t max_held = 8;

bool holds(const std::vector<std::string>& all, const std::string& text)
{
    return std::any_of(all.begin(), all.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Adds `text` to `all` unless a literal there holds it, dropping those that `text` holds.
void add_held(std::vector<std::string>& all, const std::string& text)
{
    if (text.empty() || holds(all, text))
        return;
    std::erase_if(all, [&](const std::string& t) { return text.find(t) != std::string::npos; });
    all.push_back(text);
    if (all.size() > max_held) {
        std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        all.resize(max_held);
    }
}

// The longest text that both `a` and `b` hold (the first in `a` of equal ones).
std::string longest_common(const std::string& a, const std::string& b)
{
    // run[j + 1]: the length of the common text ending at a[i] and b[j].
    std::vector<std::size_t> run(b.size() + 1, 0), next(b.size() + 1, 0);
    std::size_t best = 0, end = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            next[j + 1] = a[i] == b[j] ? run[j] + 1 : 0;
            if (next[j + 1] > best) {
                best = next[j + 1];
                end = i + 1;
            }
        }
        std::swap(run, next);
    }
    return a.substr(end - best, best);
}

Piece exactly(std::string text)
{
    Piece out { text, text, text, text, {} };
    add_held(out.held, text);
    return out;
}

const std::string& longest(const std::string& a, const std::string& b) { return b.size() > a.size() ? b : a; }

Piece concat(const Piece& a, const Piece& b)
{
    if (a.exact && b.exact)
        return exactly(*a.exact + *b.exact);
    Piece out;
    out.prefix = a.exact ? *a.exact + b.prefix : a.prefix;
    out.suffix = b.exact ? a.suffix + *b.exact : b.suffix;
    out.inner = longest(longest(a.inner, b.inner), longest(a.suffix + b.prefix, longest(out.prefix, out.suffix)));
    // The longest first, so that a full list keeps them.
    add_held(out.held, out.inner);
    add_held(out.held, out.prefix);
    add_held(out.held, out.suffix);
    add_held(out.held, a.suffix + b.prefix);
    for (const auto* part : { &a.held, &b.held })
        for (const auto& text : *part)
            add_held(out.held, text);
    return out;
}

Piece either(const Piece& a, const Piece& b)
{
    if (a.exact && b.exact && *a.exact == *b.exact)
        return a;
    Piece out;
    std::size_t n = 0;
    while (n < a.prefix.size() && n < b.prefix.size() && a.prefix[n] == b.prefix[n])
        ++n;
    out.prefix = a.prefix.substr(0, n);
    n = 0;
    while (n < a.suffix.size() && n < b.suffix.size()
        && a.suffix[a.suffix.size() - 1 - n] == b.suffix[b.suffix.size() - 1 - n])
        ++n;
    out.suffix = a.suffix.substr(a.suffix.size() - n);
    out.inner = a.inner == b.inner ? a.inner : longest(out.prefix, out.suffix);
    add_held(out.held, out.inner);
    add_held(out.held, out.prefix);
    add_held(out.held, out.suffix);
    // What a literal of each side has in common (of texts short enough to compare).
    for (const auto& x : a.held)
        for (const auto& y : b.held)
            if (x.size() * y.size() <= 64 * 1024)
                add_held(out.held, longest_common(x, y));
    return out;
}

Piece repeated(const Piece& p, unsigned min, bool exact_count)
{
    if (min == 0)
        return p.exact && p.exact->empty() ? p : Piece {};
    Piece out { std::nullopt, p.prefix, p.suffix, p.inner, p.held };
    if (p.exact && exact_count && min * p.exact->size() <= 256) {
        std::string text;
        for (unsigned i = 0; i < min; ++i)
            text += *p.exact;
        return exactly(text);
    }
    return out;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

struct Flags {
    bool caseless { false };
    bool multiline { false };
};

// A recursive descent over the pattern. `m_unknown` gives up on the whole pattern;
// `m_context` notes syntax whose result depends on what lies around a line.
class Parser {
public:
    Parser(std::string_view pattern, bool utf)
        : m_p(pattern)
        , m_utf(utf)
    { }

    std::optional<RequiredLiteral> run(Flags flags)
    {
        Piece all = alternation(flags);
        if (m_unknown || m_at != m_p.size() || all.inner.empty())
            return std::nullopt;
        RequiredLiteral out { all.inner, m_folded, !m_context, {} };
        for (auto& text : all.held)
            if (all.inner.find(text) == std::string::npos)
                out.also.push_back(std::move(text));
        return out;
    }

private:
    bool more() const { return m_at < m_p.size(); }
    unsigned char peek(std::size_t ahead = 0) const
    {
        return m_at + ahead < m_p.size() ? static_cast<unsigned char>(m_p[m_at + ahead]) : 0;
    }
    Piece give_up()
    {
        m_unknown = true;
        m_at = m_p.size();
        return {};
    }

    Piece alternation(Flags flags)
    {
        Piece out = sequence(flags);
        while (!m_unknown && peek() == '|' && more()) {
            ++m_at;
            out = either(out, sequence(flags));
        }
        return out;
    }

    Piece sequence(Flags& flags)
    {
        Piece out = exactly("");
        while (!m_unknown && more() && peek() != '|' && peek() != ')') {
            Piece atom = this->atom(flags);
            out = concat(out, quantified(atom));
        }
        return out;
    }

    Piece quantified(const Piece& atom)
    {
        unsigned min = 1;
        bool exact_count = true;
        unsigned char c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++m_at;
            min = c == '+' ? 1 : 0;
            exact_count = false;
        } else if (c == '{') {
            std::size_t at = m_at + 1, start = at;
            while (at < m_p.size() && is_digit(m_p[at]))
                ++at;
            if (at == start || at - start > 5)
                return give_up(); // a brace that is no count: leave such patterns to PCRE2
            min = static_cast<unsigned>(std::stoul(std::string(m_p.substr(start, at - start))));
            if (at < m_p.size() && m_p[at] == ',') {
                exact_count = false;
                ++at;
                while (at < m_p.size() && is_digit(m_p[at]))
                    ++at;
            }
            if (at >= m_p.size() || m_p[at] != '}')
                return give_up();
            m_at = at + 1;
        } else {
            return atom;
        }
        if (peek() == '+') {
            m_context = true; // possessive: atomic
            ++m_at;
        } else if (peek() == '?') {
            ++m_at;
        }
        unsigned char next = peek();
        if (next == '*' || next == '+' || next == '?' || next == '{')
            return give_up();
        return repeated(atom, min, exact_count);
    }

    // One character of the pattern taken literally.
    Piece character(const Flags& flags)
    {
        unsigned char c = peek();
        std::size_t length = 1;
        if (m_utf && c >= 0xC0)
            length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        std::string text(m_p.substr(m_at, length));
        m_at += length;
        if (text.size() != length || c == '\n')
            return {};
        if (!flags.caseless)
            return exactly(text);
        // Beyond ASCII, and for k and s (the Kelvin sign, the long s), caseless matching
        // has variants of other bytes: such characters claim nothing.
        if (c >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S')
            return {};
        if (is_letter(c)) {
            m_folded = true;
            return exactly(std::string(1, static_cast<char>(c | 0x20)));
        }
        return exactly(text);
    }

    // Skips to the byte after the next `close`; false when there is none.
    bool skip_past(char close)
    {
        std::size_t end = m_p.find(close, m_at);
        if (end == std::string_view::npos)
            return false;
        m_at = end + 1;
        return true;
    }

    Piece atom(Flags& flags)
    {
        unsigned char c = peek();
        switch (c) {
        case '(':
            return group(flags);
        case '[':
            return char_class();
        case '.':
            ++m_at;
            return {};
        case '^':
        case '$':
            ++m_at;
            m_context |= !flags.multiline;
            return exactly("");
        case '\\':
            return escape(flags);
        case '*':
        case '+':
        case '?':
        case '{':
            return give_up();
        default:
            return character(flags);
        }
    }

    Piece char_class()
    {
        ++m_at; // [
        if (peek() == '^')
            ++m_at;
        if (peek() == ']')
            ++m_at;
        while (more()) {
            unsigned char c = peek();
            if (c == ']') {
                ++m_at;
                return {};
            }
            if (c == '\\') {
                if (peek(1) == 'Q' || peek(1) == 'E')
                    return give_up();
                m_at += 2;
            } else if (c == '[' && (peek(1) == ':' || peek(1) == '.' || peek(1) == '=')) {
                std::size_t end = m_p.find(std::string { static_cast<char>(peek(1)), ']' }, m_at + 2);
                if (end == std::string_view::npos)
                    return give_up();
                m_at = end + 2;
            } else {
                ++m_at;
            }
        }
        return give_up();
    }

    Piece escape(const Flags& flags)
    {
        ++m_at; // backslash
        if (!more())
            return give_up();
        unsigned char c = peek();
        ++m_at;
        switch (c) {
        case 'b':
        case 'B':
            return exactly("");
        case 'A':
        case 'z':
        case 'Z':
        case 'G':
        case 'K':
            m_context = true;
            return exactly("");
        case 'd':
        case 'D':
        case 'w':
        case 'W':
        case 's':
        case 'S':
        case 'h':
        case 'H':
        case 'v':
        case 'V':
        case 'R':
        case 'X':
        case 'C':
        case 'n':
            return {};
        case 't':
            return exactly("\t");
        case 'r':
            return exactly("\r");
        case 'f':
            return exactly("\f");
        case 'e':
            return exactly("\x1b");
        case 'a':
            return exactly("\a");
        case 'N':
            if (peek() == '{' && !skip_past('}'))
                return give_up();
            return {};
        case 'x':
            if (peek() == '{') {
                if (!skip_past('}'))
                    return give_up();
            } else {
                for (int i = 0; i < 2 && std::isxdigit(peek()); ++i)
                    ++m_at;
            }
            return {};
        case 'o':
            if (peek() != '{' || !skip_past('}'))
                return give_up();
            return {};
        case 'c':
            if (!more())
                return give_up();
            ++m_at;
            return {};
        case 'p':
        case 'P':
            if (peek() == '{') {
                if (!skip_past('}'))
                    return give_up();
            } else if (more()) {
                ++m_at;
            }
            return {};
        case 'g':
            if (peek() == '{') {
                if (!skip_past('}'))
                    return give_up();
                return {};
            }
            if (peek() == '-' || peek() == '+')
                ++m_at;
            if (!is_digit(peek()))
                return give_up(); // \g<…> and \g'…' call a group
            while (is_digit(peek()))
                ++m_at;
            return {};
        case 'k': {
            char close = peek() == '<' ? '>' : peek() == '\'' ? '\'' : peek() == '{' ? '}' : 0;
            if (!close || !skip_past(close))
                return give_up();
            return {};
        }
        default:
            break;
        }
        if (is_digit(c)) {
            // A back reference or an octal code: either way nothing known.
            while (is_digit(peek()))
                ++m_at;
            return {};
        }
        if (c < 0x80 && std::isalnum(c))
            return give_up(); // \Q…\E, \E and letters PCRE2 may read otherwise
        --m_at;
        return character(flags);
    }

    // Applies the letters of (?imnsxUJ-…) from m_at up to `:` or `)`; false when a letter
    // changes how the pattern is read (x) or is not known.
    bool flag_letters(Flags& flags)
    {
        bool on = true;
        if (peek() == '^') {
            flags.caseless = flags.multiline = false;
            ++m_at;
        }
        while (more() && peek() != ':' && peek() != ')') {
            switch (peek()) {
            case '-':
                on = false;
                break;
            case 'i':
                flags.caseless = on;
                break;
            case 'm':
                flags.multiline = on;
                break;
            case 's':
            case 'n':
            case 'U':
            case 'J':
                break;
            default:
                return false;
            }
            ++m_at;
        }
        return more();
    }

    Piece group(Flags& flags)
    {
        ++m_at; // (
        bool look = false;
        Flags inner = flags;
        if (peek() == '*')
            return give_up(); // verbs and (*…) assertions
        if (peek() == '?') {
            ++m_at;
            unsigned char c = peek();
            if (c == '#') {
                if (!skip_past(')'))
                    return give_up();
                return exactly("");
            }
            if (c == ':' || c == '|') {
                ++m_at;
            } else if (c == '>') {
                m_context = true;
                ++m_at;
            } else if (c == '=' || c == '!') {
                look = true;
                ++m_at;
            } else if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
                look = true;
                m_at += 2;
            } else if (c == '<' || c == '\'' || (c == 'P' && peek(1) == '<')) {
                m_at += c == 'P' ? 2 : 1;
                if (!skip_past(c == '\'' ? '\'' : '>'))
                    return give_up();
            } else if (c == 'P' && peek(1) == '=') {
                if (!skip_past(')'))
                    return give_up();
                return {};
            } else if (is_letter(c) || c == '-' || c == '^') {
                if ((c == '-' && is_digit(peek(1))) || c == 'R' || c == 'C' || c == 'P')
                    return give_up();
                if (!flag_letters(inner))
                    return give_up();
                if (peek() == ')') {
                    // (?i) holds to the end of the enclosing group.
                    ++m_at;
                    flags = inner;
                    return exactly("");
                }
                ++m_at; // :
            } else {
                return give_up(); // recursion, conditions, callouts
            }
        }
        Piece body = alternation(inner);
        if (m_unknown || peek() != ')' || !more())
            return give_up();
        ++m_at;
        if (look) {
            m_context = true;
            return exactly("");
        }
        return body;
    }

    std::string_view m_p;
    std::size_t m_at { 0 };
    bool m_utf;
    bool m_unknown { false };
    bool m_context { false };
    bool m_folded { false };
};

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c; }

// How common a byte is in text and source code, higher is rarer; `fold`: both cases count.
int rarity(unsigned char c, bool fold)
{
    static const char common[] = " etaoinsrlhcdupmf_gwy.,;()bv=*/0k1x2\"'-:q3j4z";
    unsigned char l = lower(c);
    const char* at = l ? std::strchr(common, l) : nullptr;
    int rank = at ? static_cast<int>(at - common) : static_cast<int>(sizeof common);
    // Upper-case letters are rarer than their lower case in most text.
    return !fold && c >= 'A' && c <= 'Z' ? rank + 8 : rank;
}

// The first byte in [p, end) equal to `a` or `b`, sixteen at a time.
const char* find_either(const char* p, const char* end, unsigned char a, unsigned char b)
{
    if (a == b)
        return static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(end - p)));
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    for (; end - p >= 16; p += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) == a || static_cast<unsigned char>(*p) == b)
            return p;
    return nullptr;
}

#if defined(__x86_64__)
// Where each of the 32 starts from `p` has both picked bytes at their offsets; `Fold` when
// a byte has two cases.
template <bool Fold>
__attribute__((target("avx2"))) inline __m256i pair_hits_avx2(const char* p, std::size_t o0, std::size_t o1,
    __m256i a0, __m256i a1, __m256i b0, __m256i b1)
{
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + o0));
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + o1));
    if constexpr (Fold)
        return _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, a0), _mm256_cmpeq_epi8(x, a1)),
            _mm256_or_si256(_mm256_cmpeq_epi8(y, b0), _mm256_cmpeq_epi8(y, b1)));
    else
        return _mm256_and_si256(_mm256_cmpeq_epi8(x, a0), _mm256_cmpeq_epi8(y, b0));
}

// The pair scan 64 starts at a time, then 32, where the processor has AVX2; stops with `p`
// at the first start it did not scan. Hits are rare, so the two halves are tested at once.
template <bool Fold, class Verify>
__attribute__((target("avx2"))) const char* pair_scan_avx2(const char*& p, const char* last, std::size_t o0,
    std::size_t o1, const unsigned char (&bytes)[2][2], const Verify& verify)
{
    const __m256i a0 = _mm256_set1_epi8(static_cast<char>(bytes[0][0]));
    const __m256i a1 = _mm256_set1_epi8(static_cast<char>(bytes[0][1]));
    const __m256i b0 = _mm256_set1_epi8(static_cast<char>(bytes[1][0]));
    const __m256i b1 = _mm256_set1_epi8(static_cast<char>(bytes[1][1]));
    auto check = [&](std::uint64_t mask) -> const char* {
        for (; mask; mask &= mask - 1)
            if (const char* at = p + __builtin_ctzll(mask); verify(at))
                return at;
        return nullptr;
    };
    for (; last - p >= 63; p += 64) {
        __m256i low = pair_hits_avx2<Fold>(p, o0, o1, a0, a1, b0, b1);
        __m256i high = pair_hits_avx2<Fold>(p + 32, o0, o1, a0, a1, b0, b1);
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)))
            continue;
        std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(low))
                             | static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
        if (const char* at = check(mask))
            return at;
    }
    for (; last - p >= 31; p += 32)
        if (const char* at = check(static_cast<std::uint32_t>(
                _mm256_movemask_epi8(pair_hits_avx2<Fold>(p, o0, o1, a0, a1, b0, b1)))))
            return at;
    return nullptr;
}

#endif

// Whether `text` holds `literal`, ASCII letters without case when `fold`.
bool contains(std::string_view text, std::string_view literal, bool fold)
{
    if (literal.size() > text.size())
        return false;
    auto c = static_cast<unsigned char>(literal[0]);
    bool folded = fold && is_letter(c);
    auto a = folded ? lower(c) : c, b = folded ? static_cast<unsigned char>(c & ~0x20) : c;
    const char* p = text.data();
    const char* last = text.data() + text.size() - literal.size();
    while ((p = find_either(p, last + 1, a, b))) {
        std::size_t i = 1;
        while (i < literal.size()
            && (fold ? lower(static_cast<unsigned char>(p[i])) == lower(static_cast<unsigned char>(literal[i]))
                     : p[i] == literal[i]))
            ++i;
        if (i == literal.size())
            return true;
        ++p;
    }
    return false;
}

// A literal of one common byte finds nearly every line: searching line by line would then
// cost more than one PCRE2 search over the whole text.
bool worth_scanning(const std::string& text, bool fold)
{
    static const char common[] = " etaoinsrlhcdupmf_";
    auto c = static_cast<unsigned char>(text[0]);
    return text.size() > 1 || !std::strchr(common, fold ? lower(c) : c);
}

} // namespace

std::optional<RequiredLiteral> scanned_literal(RequiredLiteral literal)
{
    if (worth_scanning(literal.text, literal.fold))
        return literal;
    // Longer first, then the rarer by its rarest byte.
    auto score = [&](const std::string& text) {
        int rarest = 0;
        for (char c : text)
            rarest = std::max(rarest, rarity(static_cast<unsigned char>(c), literal.fold));
        return std::pair(text.size(), rarest);
    };
    auto best = literal.also.end();
    for (auto it = literal.also.begin(); it != literal.also.end(); ++it)
        if (worth_scanning(*it, literal.fold) && (best == literal.also.end() || score(*it) > score(*best)))
            best = it;
    if (best == literal.also.end())
        return std::nullopt;
    std::swap(literal.text, *best);
    return literal;
}

std::optional<RequiredLiteral> required_literal(std::string_view pattern, const RegexOptions& options)
{
    Parser parser(pattern, options.text == RegexText::Utf);
    return parser.run({ options.case_mode == RegexCase::Insensitive, options.multiline });
}

LiteralFinder::LiteralFinder(RequiredLiteral literal)
    : m_literal(std::move(literal))
{
    const std::string& text = m_literal.text;
    // The rarest byte, then the rarest at another offset, a different byte where the literal
    // has one: a pair of the same byte also meets it in runs such as "ff" or "  ", often.
    auto same_byte = [&](std::size_t i) {
        auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[m_offset[0]]);
        return m_literal.fold ? lower(a) == lower(b) : a == b;
    };
    bool other_byte = false;
    for (int pick = 0; pick < 2; ++pick) {
        int best = -1;
        for (std::size_t i = 0; pick == 1 && i < text.size(); ++i)
            other_byte |= !same_byte(i);
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (pick == 1 && ((i == m_offset[0] && text.size() > 1) || (other_byte && same_byte(i))))
                continue;
            int r = rarity(static_cast<unsigned char>(text[i]), m_literal.fold);
            if (r > best) {
                best = r;
                m_offset[pick] = i;
            }
        }
        auto c = static_cast<unsigned char>(text[m_offset[pick]]);
        bool fold = m_literal.fold && is_letter(c);
        m_byte[pick][0] = fold ? lower(c) : c;
        m_byte[pick][1] = fold ? static_cast<unsigned char>(c & ~0x20) : c;
    }
}

bool LiteralFinder::matches_at(const char* p) const
{
    const std::string& text = m_literal.text;
    if (!m_literal.fold)
        return std::memcmp(p, text.data(), text.size()) == 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(static_cast<unsigned char>(p[i])) != lower(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

std::size_t LiteralFinder::find(std::string_view text, std::size_t from) const
{
    const std::size_t length = m_literal.text.size();
    if (length == 0 || from > text.size() || text.size() - from < length)
        return std::string_view::npos;
    const char* begin = text.data();
    const char* p = begin + from;
    const char* last = begin + text.size() - length; // the last possible start
    if (length == 1) {
        const char* hit = find_either(p, last + 1, m_byte[0][0], m_byte[0][1]);
        return hit ? static_cast<std::size_t>(hit - begin) : std::string_view::npos;
    }
    const std::size_t o0 = m_offset[0], o1 = m_offset[1];
#if defined(__x86_64__)
    if (have_avx2()) {
        auto verify = [this](const char* q) { return matches_at(q); };
        bool fold = m_byte[0][0] != m_byte[0][1] || m_byte[1][0] != m_byte[1][1];
        if (const char* at = fold ? pair_scan_avx2<true>(p, last, o0, o1, m_byte, verify)
                                  : pair_scan_avx2<false>(p, last, o0, o1, m_byte, verify))
            return static_cast<std::size_t>(at - begin);
    }
#endif
#if defined(__SSE2__)
    // Both offsets lie inside the literal, so sixteen candidate starts from p read no byte
    // past the text while p + 15 <= last.
    const __m128i a0 = _mm_set1_epi8(static_cast<char>(m_byte[0][0]));
    const __m128i a1 = _mm_set1_epi8(static_cast<char>(m_byte[0][1]));
    const __m128i b0 = _mm_set1_epi8(static_cast<char>(m_byte[1][0]));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(m_byte[1][1]));
    for (; last - p >= 15; p += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + o0));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + o1));
        __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(x, a0), _mm_cmpeq_epi8(x, a1)),
            _mm_or_si128(_mm_cmpeq_epi8(y, b0), _mm_cmpeq_epi8(y, b1)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask) {
            const char* at = p + __builtin_ctz(mask);
            if (matches_at(at))
                return static_cast<std::size_t>(at - begin);
            mask &= mask - 1;
        }
    }
#endif
    for (; p <= last; ++p) {
        auto x = static_cast<unsigned char>(p[o0]), y = static_cast<unsigned char>(p[o1]);
        if ((x == m_byte[0][0] || x == m_byte[0][1]) && (y == m_byte[1][0] || y == m_byte[1][1]) && matches_at(p))
            return static_cast<std::size_t>(p - begin);
    }
    return std::string_view::npos;
}

bool LiteralFinder::holds_also(std::string_view line) const
{
    for (const auto& text : m_literal.also)
        if (!contains(line, text, m_literal.fold))
            return false;
    return true;
}

} // namespace search
