/*
 * Compiles glob patterns and matches text against them, by plain byte comparison where the pattern
 * is simple enough and by a recursive, backtracking matcher otherwise. Compiling expands braces
 * into alternatives, checks them in the dialects that refuse bad patterns, then picks the cheapest
 * kind that fits. Matching branches on that kind, and the fast paths hand over to the general
 * matcher where Unicode folding could change the answer. Matcher, checker and brace expander read
 * bracket expressions through one walker, so they agree on where a class ends.
 */
#include "search/glob.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include <unicode/uchar.h>

#include "base/utf8.hpp"

namespace search {

namespace {

using base::utf8::ascii_lower;
using base::utf8::is_ascii;

// Works byte for byte, so the result keeps the length of `text`; `matches` relies on that when it
// compares sizes before contents.
std::string ascii_lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

// Tells `compile` whether folding can matter for a literal: "2024_01" has no letter, so it is
// compared exactly even when case is ignored.
bool has_ascii_letter(std::string_view text)
{
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

// The matcher walks units: bytes, or in the find dialect UTF-8 characters, where a byte that
// starts no valid sequence is a unit of its own, above every code point.
constexpr char32_t stray_byte = 0x110000;

// `length` counts bytes of the source, not units. A length of 0 stands for the end of input in
// `walk_class`, which keeps it apart from a NUL byte (value 0, length 1).
struct Unit {
    char32_t value;
    std::size_t length;
};

// `match_general` fills these by position, so a new order of the fields has to be repeated there.
struct Options {
    bool characters { false };
    bool fold { false };
    bool globstar { false };
};

using Ptr = const unsigned char*;

// Needs `at < end`, as it reads the first byte at once. The length is at least 1 for a single
// byte, so the loops over units move on even through malformed UTF-8.
Unit unit_at(Ptr at, Ptr end, bool characters)
{
    if (!characters || *at < 0x80)
        return { *at, 1 };
    // Four bytes is the longest UTF-8 sequence; the bound by `end` keeps a character cut off at
    // the end of the text from being read past it.
    auto avail = std::min<std::size_t>(static_cast<std::size_t>(end - at), 4);
    if (auto d = base::utf8::decode(std::string_view(reinterpret_cast<const char*>(at), avail), 0))
        return { d->code_point, d->length };
    // Byte 0xFF becomes 0x1100FF, which equals the same stray byte in the other string and no real
    // character.
    return { stray_byte + *at, 1 };
}

bool ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower_letter(char32_t c) { return c >= 'a' && c <= 'z'; }

char32_t fold(char32_t c, const Options& o)
{
    if (!o.fold)
        return c;
    if (c < 0x80)
        return ascii_upper(c) ? c - 'A' + 'a' : c;
    // In the byte dialects a value from 0x80 up is a part of some character, not a character, so
    // it has no case; stray bytes have none either.
    if (!o.characters || c >= stray_byte)
        return c;
    // Simple folding maps one code point to one, so a unit stays a unit: U+212A becomes "k", but a
    // sharp s is not widened to "ss".
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// The forms of `c` a case-insensitive range or class may hold it by.
std::array<char32_t, 3> case_forms(char32_t c, const Options& o)
{
    // Ranges are tested with the forms of the text's unit because folding the bounds could turn
    // them round: "[Z-a]" would become z to a, which is empty. For "q" the forms are q, Q, Q, so
    // "[A-Z]" takes it; "7" yields itself three times.
    if (c < 0x80 || !o.characters || c >= stray_byte) {
        char32_t other = ascii_upper(c) ? c - 'A' + 'a' : ascii_lower_letter(c) ? c - 'a' + 'A' : c;
        return { c, other, other };
    }
    auto u = static_cast<UChar32>(c);
    return { c, static_cast<char32_t>(u_tolower(u)), static_cast<char32_t>(u_toupper(u)) };
}

bool named(std::string_view name, const char* want) { return name == want; }

// Whether `t` is in the POSIX class `name` (ASCII's, as Git has them); none for a name that
// is no class.
std::optional<bool> in_posix_class(std::string_view name, char32_t t)
{
    // All the tests below are ASCII ranges, so a unit above 0x7F is in none of the classes,
    // whatever Unicode says of it.
    bool upper = ascii_upper(t), lower = ascii_lower_letter(t), digit = t >= '0' && t <= '9';
    bool alpha = upper || lower, print = t >= 0x20 && t < 0x7F;
    if (named(name, "alnum"))
        return alpha || digit;
    if (named(name, "alpha"))
        return alpha;
    if (named(name, "blank"))
        return t == ' ' || t == '\t';
    if (named(name, "cntrl"))
        return t < 0x20 || t == 0x7F;
    if (named(name, "digit"))
        return digit;
    if (named(name, "graph"))
        return print && t != ' ';
    if (named(name, "lower"))
        return lower;
    if (named(name, "print"))
        return print;
    if (named(name, "punct"))
        return print && t != ' ' && !alpha && !digit;
    if (named(name, "space"))
        return t == ' ' || (t >= '\t' && t <= '\r');
    if (named(name, "upper"))
        return upper;
    if (named(name, "xdigit"))
        return digit || (t >= 'a' && t <= 'f') || (t >= 'A' && t <= 'F');
    // Kept apart from `false`: a known class that lacks `t` lets the walk go on, while an unknown
    // name makes the matcher give up and the checker report it.
    return std::nullopt;
}

// One bracket expression, read as Git's wildmatch reads it. `p` is just past the "[";
// `member` is called for each single unit, `range` for each range and `posix` for each
// "[:name:]"; each returns false to stop the walk as a failure.
enum class ClassEnd { Closed, Unclosed, Failed };

template <typename Member, typename Range, typename Posix>
ClassEnd walk_class(Ptr& p, Ptr end, bool characters, bool& negated, Member member, Range range, Posix posix)
{
    auto next = [&](Ptr at) { return at < end ? unit_at(at, end, characters) : Unit { 0, 0 }; };
    Unit u = next(p);
    // Only the first unit can negate; a later "!" or "^" is an ordinary member.
    negated = u.value == '!' || u.value == '^';
    if (negated) {
        p += u.length;
        u = next(p);
    }
    char32_t prev = 0;
    // The body runs before the test for "]", so a "]" in first place is a member: "[]a]" holds "]"
    // and "a", and "[]" alone is unclosed.
    do {
        if (u.length == 0)
            return ClassEnd::Unclosed;
        char32_t here = u.value;
        // An escaped unit is a member whatever it is, "]" and "-" included. It also becomes
        // `prev`, so "[\a-c]" still forms the range a to c.
        if (here == '\\') {
            p += u.length;
            u = next(p);
            if (u.length == 0)
                return ClassEnd::Unclosed;
            here = u.value;
            if (!member(here))
                return ClassEnd::Failed;
        } else if (here == '-' && prev && p + 1 < end && p[1] != ']') {
            // For "[a-e]" the "a" has already gone to `member`; this steps over the "-" and calls
            // `range` with a and e. A "-" that comes first, or right before the "]", fails the
            // condition and is a plain member.
            p += u.length;
            u = next(p);
            if (u.value == '\\') {
                p += u.length;
                u = next(p);
                if (u.length == 0)
                    return ClassEnd::Unclosed;
            }
            if (!range(prev, u.value))
                return ClassEnd::Failed;
            here = 0; // a range never starts another one
        } else if (here == '[' && p + 1 < end && p[1] == ':') {
            // The name is sought up to the next "]", and the byte before that must be ":" for this
            // to be a class name.
            Ptr name = p + 2;
            Ptr close = name;
            while (close < end && *close != ']')
                ++close;
            if (close >= end)
                return ClassEnd::Unclosed;
            // `p` stays on the "[", so the walk goes on with the ":" after it: "[[:a]" holds "[",
            // ":" and "a".
            if (close - name < 1 || close[-1] != ':') {
                // No ":]": the "[" is an ordinary member.
                if (!member('['))
                    return ClassEnd::Failed;
            } else {
                std::string_view text(reinterpret_cast<const char*>(name), static_cast<std::size_t>(close - name - 1));
                if (!posix(text))
                    return ClassEnd::Failed;
                // Makes the "]" of ":]" the current unit, so the common step below passes it and
                // it does not end the whole expression. With `here` at 0 a following "-" cannot
                // start a range from a class.
                p = close;
                u = { ']', 1 };
                here = 0;
            }
        } else if (!member(here)) {
            return ClassEnd::Failed;
        }
        prev = here;
        p += u.length;
        u = next(p);
    } while (u.length == 0 || u.value != ']');
    // `p` rests on the closing "]" here, not past it; each caller adds the one byte itself. After
    // the other two results it is somewhere inside the expression.
    return ClassEnd::Closed;
}

// What a failed attempt tells the stars that called it. After `wild_no_match` a star tries its
// next start; `wild_abort_all` ends the search at each level; `wild_abort_to_starstar` ends it for
// single stars, while a "**" that may cross slashes goes on.
enum WildResult { wild_match, wild_no_match, wild_abort_all, wild_abort_to_starstar };

bool special(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

// Git's dowild over units, abort for abort. The abort results prune the search as Git's
// do: once the text has run out, or a "*" cannot cross a slash, no later start can match.
WildResult wild(Ptr pattern, Ptr p, Ptr pend, Ptr text, Ptr end, const Options& o)
{
    // `pattern` stays at the start of the whole alternative through the recursion, so that a "**"
    // can look at the byte before it. `p` and `text` are what is left to match.
    while (p < pend) {
        // With no text left only stars can still match, as they may take nothing. This test also
        // lets the cases below read `*text`, apart from the star, which checks for itself.
        if (text >= end && *p != '*')
            return wild_abort_all;
        Unit pu = unit_at(p, pend, o.characters);
        switch (*p) {
        case '\\': {
            if (p + 1 >= pend)
                return wild_no_match; // a trailing backslash matches nothing
            pu = unit_at(p + 1, pend, o.characters);
            // Counts the backslash, so that the comparison below steps over both: for "\*" the
            // value is "*" and the length 2.
            pu.length += 1;
            [[fallthrough]];
        }
        default: {
            Unit tu = unit_at(text, end, o.characters);
            if (fold(tu.value, o) != fold(pu.value, o))
                return wild_no_match;
            // The two sides advance by their own lengths, since folded equals may differ in size:
            // "k" is one byte and U+212A three.
            text += tu.length;
            p += pu.length;
            continue;
        }
        case '?': {
            if (*text == '/')
                return wild_no_match;
            text += unit_at(text, end, o.characters).length;
            ++p;
            continue;
        }
        case '*': {
            bool match_slash = false;
            Ptr first = p;
            while (p < pend && *p == '*')
                ++p;
            if (p - first >= 2 && o.globstar) {
                // The test for the start of the pattern comes first, as there is no byte before it
                // to read.
                bool after_slash = first == pattern || first[-1] == '/';
                bool before_slash = p == pend || *p == '/' || (p + 1 < pend && p[0] == '\\' && p[1] == '/');
                if (after_slash && before_slash) {
                    // "a/**/b" also matches "a/b".
                    if (p < pend && *p == '/' && wild(pattern, p + 1, pend, text, end, o) == wild_match)
                        return wild_match;
                    match_slash = true;
                }
            }
            if (p == pend) {
                if (!match_slash && std::memchr(text, '/', static_cast<std::size_t>(end - text)))
                    return wild_no_match;
                return wild_match;
            }
            if (!match_slash && *p == '/') {
                // One "*" before a slash takes the rest of this component.
                const void* slash = std::memchr(text, '/', static_cast<std::size_t>(end - text));
                if (!slash)
                    return wild_no_match;
                text = static_cast<Ptr>(slash) + 1;
                ++p;
                continue;
            }
            while (text < end) {
                // Before a literal the star can skip straight to where that literal is.
                if (!special(*p)) {
                    // Saves a recursive call at each start that would fail on its first unit. It
                    // has to fold as the literal comparison does, or it would skip starts that
                    // match.
                    char32_t want = fold(unit_at(p, pend, o.characters).value, o);
                    while (text < end && (match_slash || *text != '/')) {
                        if (fold(unit_at(text, end, o.characters).value, o) == want)
                            break;
                        text += unit_at(text, end, o.characters).length;
                    }
                    if (text >= end || (!match_slash && *text == '/'))
                        return wild_no_match;
                }
                // Tries the rest of the pattern at this start. For "*b?" against "abbc" the first
                // "b" leaves "c" over, which is `wild_no_match`; the second takes "bc" and
                // matches.
                WildResult r = wild(pattern, p, pend, text, end, o);
                if (r != wild_no_match) {
                    if (!match_slash || r != wild_abort_to_starstar)
                        return r;
                } else if (!match_slash && *text == '/') {
                    return wild_abort_to_starstar;
                }
                text += unit_at(text, end, o.characters).length;
            }
            // The star has used up the text and the pattern still wants something, so an outer
            // star that starts later would have even less to offer.
            return wild_abort_all;
        }
        case '[': {
            Unit tu = unit_at(text, end, o.characters);
            char32_t t = fold(tu.value, o);
            bool matched = false, negated = false;
            ++p;
            // Returns true even after a hit, because the walk has to reach the "]" for `p` to end
            // up in the right place.
            auto member = [&](char32_t m) {
                matched = matched || t == fold(m, o);
                return true;
            };
            auto range = [&](char32_t lo, char32_t hi) {
                if (!matched) {
                    // Uses the unit as it stands in the text, not the folded `t`: `case_forms`
                    // supplies both cases, and without folding the value is just tested three
                    // times.
                    auto forms = o.fold ? case_forms(tu.value, o) : std::array<char32_t, 3> { tu.value, tu.value, tu.value };
                    for (char32_t f : forms)
                        matched = matched || (f >= lo && f <= hi);
                }
                return true;
            };
            bool unknown = false;
            auto posix = [&](std::string_view name) {
                // When case is ignored one form in the class is enough, so "q" is in "[:upper:]"
                // by way of "Q".
                auto forms = o.fold ? case_forms(tu.value, o) : std::array<char32_t, 3> { tu.value, tu.value, tu.value };
                for (char32_t f : forms) {
                    auto in = in_posix_class(name, f);
                    if (!in) {
                        unknown = true;
                        return false;
                    }
                    matched = matched || *in;
                }
                return true;
            };
            ClassEnd closed = walk_class(p, pend, o.characters, negated, member, range, posix);
            if (closed != ClassEnd::Closed)
                return wild_abort_all; // Git gives up on a class it cannot read
            ++p; // ']'
            // The unit is taken when exactly one of the two is true: "[!a]" against "b" has no hit
            // but is negated. A slash is refused even then, so "[!a]" cannot cross into another
            // component.
            if (matched == negated || tu.value == '/')
                return wild_no_match;
            text += tu.length;
            continue;
        }
        }
    }
    // Text left over is a plain `wild_no_match`, so that a star further out can still try a later
    // start.
    return text < end ? wild_no_match : wild_match;
}

// Turns a unit back into bytes for the error messages; a stray byte comes out as the byte it was
// in the pattern.
std::string describe_unit(char32_t u)
{
    std::string out;
    if (u >= stray_byte)
        out += static_cast<char>(u - stray_byte);
    else
        base::utf8::append(out, u);
    return out;
}

// Where the Find and Copy dialects refuse what Git would never match: the same reading of
// the pattern as the matcher's, without a text.
base::Result<void> check_pattern(std::string_view pattern, bool characters)
{
    auto begin = reinterpret_cast<Ptr>(pattern.data());
    Ptr end = begin + pattern.size();
    for (Ptr p = begin; p < end;) {
        if (*p == '\\') {
            if (p + 1 >= end)
                return base::fail("dangling '\\'");
            // Passes the escaped unit too, so that the "[" in "\[" does not open a class.
            p += 1 + unit_at(p + 1, end, characters).length;
        } else if (*p == '[') {
            ++p;
            bool negated = false;
            std::string bad_range, bad_class;
            auto member = [](char32_t) { return true; };
            // "[z-a]" stops the walk with "invalid range; 'z' > 'a'". The matcher accepts such a
            // range and finds nothing in it.
            auto range = [&](char32_t lo, char32_t hi) {
                if (hi >= lo)
                    return true;
                bad_range = "invalid range; '" + describe_unit(lo) + "' > '" + describe_unit(hi) + "'";
                return false;
            };
            auto posix = [&](std::string_view name) {
                // The "a" is arbitrary: an answer of either kind means that the class exists, and
                // only an empty optional refuses the name.
                if (in_posix_class(name, 'a'))
                    return true;
                bad_class = "unknown character class '[:" + std::string(name) + ":]'";
                return false;
            };
            switch (walk_class(p, end, characters, negated, member, range, posix)) {
            case ClassEnd::Unclosed:
                return base::fail("unclosed character class; missing ']'");
            case ClassEnd::Failed:
                // `member` does not fail here, so the walk was stopped by a range or a class name,
                // and just one of the two messages is set.
                return base::fail(bad_range.empty() ? bad_class : bad_range);
            case ClassEnd::Closed:
                ++p;
                break;
            }
        } else {
            p += unit_at(p, end, characters).length;
        }
    }
    return {};
}

// The end of the bracket expression that starts at `pos`, past its "]", or npos.
std::size_t class_end(std::string_view glob, std::size_t pos, bool characters)
{
    // `pos` must be that of the "[". The callbacks accept everything, so only a missing "]" gives
    // npos; reversed ranges and unknown names are left to `check_pattern`.
    auto begin = reinterpret_cast<Ptr>(glob.data());
    Ptr p = begin + pos + 1;
    bool negated = false;
    auto any = [](auto...) { return true; };
    if (walk_class(p, begin + glob.size(), characters, negated, any, any, any) != ClassEnd::Closed)
        return std::string_view::npos;
    return static_cast<std::size_t>(p - begin) + 1;
}

// The alternatives of a pattern's braces, each a pattern without braces. Classes and
// escapes pass through untouched.
struct BraceExpander {
    std::string_view glob;
    // Shared by all levels of the recursion: an inner `sequence` leaves it on the byte where the
    // outer one has to go on.
    std::size_t pos { 0 };
    static constexpr std::size_t limit = 4096;

    base::Result<std::vector<std::string>> sequence(int depth)
    {
        // One empty string, not an empty list: pieces are added to what is there, and an empty
        // pattern still gives one alternative.
        std::vector<std::string> out { std::string() };
        auto append = [&](std::string_view piece) {
            for (auto& alt : out)
                alt += piece;
        };
        while (pos < glob.size()) {
            char c = glob[pos];
            // Inside braces these end the current alternative and stay unread for the caller to
            // tell apart. At depth 0 they are ordinary text.
            if (depth > 0 && (c == ',' || c == '}'))
                break;
            if (c == '\\') {
                // The backslash is kept, since the matcher reads it again. At the end of the
                // pattern `substr` gives the backslash alone and `pos` goes one past the size,
                // which the bounds tests here allow for.
                append(glob.substr(pos, 2));
                pos += 2;
            } else if (c == '[') {
                // Copied whole, so that braces and commas in a class do not expand: "[{,}]" stays
                // one class.
                std::size_t end = class_end(glob, pos, true);
                if (end == std::string_view::npos)
                    end = glob.size();
                append(glob.substr(pos, end - pos));
                pos = end;
            } else if (c == '{') {
                ++pos;
                std::vector<std::string> choices;
                while (true) {
                    // Each call yields one alternative, already expanded: "{a,b{c,d}}" collects a,
                    // then bc and bd.
                    auto alt = TRY(sequence(depth + 1));
                    choices.insert(choices.end(), alt.begin(), alt.end());
                    if (pos >= glob.size())
                        return base::fail("unclosed brace");
                    if (glob[pos++] == '}')
                        break;
                }
                // Groups multiply, so the product is checked before it is built: twelve times
                // "{a,b}" gives 4096 and passes, a thirteenth is refused.
                if (out.size() * choices.size() > limit)
                    return base::fail("too many brace alternatives");
                std::vector<std::string> next;
                // Joins each text so far with each choice: "x{a,b}" gives "xa" and "xb", and
                // "{,a}b" gives "b" and "ab".
                for (const auto& head : out)
                    for (const auto& tail : choices)
                        next.push_back(head + tail);
                out = std::move(next);
            } else {
                append(glob.substr(pos, 1));
                ++pos;
            }
        }
        return out;
    }
};

} // namespace

// The Git dialect cannot fail here, as it neither expands braces nor checks the pattern; the other
// two return the reason for a refusal.
base::Result<Glob> Glob::compile(std::string_view pattern, GlobCase case_mode, GlobSyntax syntax,
                                 GlobDialect dialect)
{
    Glob glob;
    bool insensitive = case_mode == GlobCase::Insensitive;
    bool braces = dialect == GlobDialect::Find;
    glob.m_characters = dialect == GlobDialect::Find;
    glob.m_globstar = syntax == GlobSyntax::Path;
    glob.m_fold = insensitive;
    auto plain = [&](std::string_view text) {
        return text.find_first_of(braces ? "*?[{\\" : "*?[\\") == std::string_view::npos;
    };
    // Most name filters are "*", a literal name or "*.ext": compare bytes for those.
    if ((syntax == GlobSyntax::Name && pattern == "*") || (syntax == GlobSyntax::Path && pattern == "**")) {
        glob.m_kind = Kind::Everything;
        return glob;
    }
    if (braces) {
        BraceExpander expander { pattern };
        auto alternatives = expander.sequence(0);
        if (!alternatives)
            return base::fail("Invalid glob pattern: " + alternatives.error().message());
        glob.m_alternatives = std::move(*alternatives);
    } else {
        glob.m_alternatives = { std::string(pattern) };
    }
    if (dialect != GlobDialect::Git) {
        // Checked after the expansion, since the alternatives are what the matcher will read.
        for (const auto& alternative : glob.m_alternatives) {
            auto checked = check_pattern(alternative, glob.m_characters);
            if (!checked)
                return base::fail(dialect == GlobDialect::Find ? "Invalid glob pattern: " + checked.error().message()
                                                               : checked.error().message());
        }
    }
    // The fast kinds fold ASCII only, so a pattern such as "É" goes to the general matcher when
    // case is ignored.
    bool ascii_ok = !insensitive || is_ascii(pattern);
    if (ascii_ok && plain(pattern)) {
        glob.m_kind = Kind::Literal;
        glob.m_text = insensitive ? ascii_lowered(pattern) : std::string(pattern);
        // Without letters the comparison can be exact. `m_alternatives` stays filled for the fast
        // kinds, because `matches` may still fall back on the general matcher.
        glob.m_fold = insensitive && has_ascii_letter(pattern);
        return glob;
    }
    if (ascii_ok && pattern.size() > 1 && pattern[0] == '*' && plain(pattern.substr(1))
        && pattern.substr(1).find('/') == std::string_view::npos) {
        glob.m_kind = Kind::Suffix;
        glob.m_text = insensitive ? ascii_lowered(pattern.substr(1)) : std::string(pattern.substr(1));
        return glob;
    }
    glob.m_kind = Kind::General;
    return glob;
}

// Alternatives are tried in order and the first match settles it; the empty text is valid input
// and matches a pattern of stars.
bool Glob::match_general(std::string_view text) const
{
    Options options { m_characters, m_fold, m_globstar };
    const auto* begin = reinterpret_cast<Ptr>(text.data());
    for (const auto& alternative : m_alternatives) {
        const auto* p = reinterpret_cast<Ptr>(alternative.data());
        if (wild(p, p, p + alternative.size(), begin, begin + text.size(), options) == wild_match)
            return true;
    }
    return false;
}

bool Glob::matches(std::string_view text) const
{
    switch (m_kind) {
    case Kind::Everything:
        return true;
    case Kind::Literal:
        // Sizes decide at once only without folding: "k" may match the three bytes of U+212A.
        if (text.size() != m_text.size() && !m_fold)
            return false;
        if (!m_fold)
            return text == m_text;
        // The pattern is ASCII here, so other text can match it only through Unicode folding,
        // which the byte dialects do not have.
        if (!is_ascii(text))
            return m_characters && match_general(text);
        if (text.size() != m_text.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (ascii_lower(text[i]) != m_text[i])
                return false;
        return true;
    case Kind::Suffix: {
        if (text.size() < m_text.size())
            return m_fold && m_characters && !is_ascii(text) && match_general(text);
        // What the "*" has to take. It may be empty, so "*.c" matches ".c", but it may not hold a
        // slash.
        std::string_view head = text.substr(0, text.size() - m_text.size());
        if (head.find('/') != std::string_view::npos)
            return false;
        std::string_view tail = text.substr(text.size() - m_text.size());
        if (!m_fold)
            return tail == m_text;
        for (std::size_t i = 0; i < tail.size(); ++i) {
            unsigned char u = static_cast<unsigned char>(tail[i]);
            // A non-ASCII character may fold to ASCII (U+212A to k): the matcher decides.
            if (u >= 0x80)
                return match_general(text);
            if (ascii_lower(tail[i]) != m_text[i])
                return false;
        }
        return true;
    }
    case Kind::General:
        return match_general(text);
    }
    return false;
}

} // namespace search
