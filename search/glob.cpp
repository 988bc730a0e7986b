#include "search/glob.hpp"

#include <cstring>

#include "base/utf8.hpp"

namespace search {

namespace {

using base::utf8::ascii_lower;
using base::utf8::is_ascii;

std::string ascii_lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

bool has_ascii_letter(std::string_view text)
{
    for (char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

struct Translator {
    std::string_view glob;
    GlobSyntax syntax;
    std::size_t pos { 0 };
    std::string out;

    void literal(std::string_view text) { out += Regex::escape(text); }

    // Translates up to the end, or up to an unnested "," or "}" while inside braces.
    base::Result<void> run(int brace_depth)
    {
        while (pos < glob.size()) {
            char c = glob[pos];
            if (brace_depth > 0 && (c == ',' || c == '}'))
                return {};
            if (c == '\\') {
                ++pos;
                if (pos == glob.size()) {
                    literal("\\");
                    return {};
                }
                std::size_t len = char_length(pos);
                literal(glob.substr(pos, len));
                pos += len;
            } else if (c == '*') {
                TRY(star());
            } else if (c == '?') {
                out += "[^/]";
                ++pos;
            } else if (c == '[') {
                TRY(char_class());
            } else if (c == '{') {
                TRY(braces(brace_depth));
            } else {
                std::size_t len = char_length(pos);
                literal(glob.substr(pos, len));
                pos += len;
            }
        }
        return {};
    }

    std::size_t char_length(std::size_t at) const
    {
        unsigned char u = static_cast<unsigned char>(glob[at]);
        std::size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
        return std::min(len, glob.size() - at);
    }

    base::Result<void> star()
    {
        std::size_t stars = 0;
        while (pos < glob.size() && glob[pos] == '*') {
            ++stars;
            ++pos;
        }
        if (syntax == GlobSyntax::Path && stars >= 2) {
            bool at_start = pos - stars == 0 || glob[pos - stars - 1] == '/';
            bool at_end = pos == glob.size() || glob[pos] == '/';
            if (at_start && at_end) {
                if (pos == glob.size()) {
                    // "a/**" matches everything inside a; a lone "**" matches everything.
                    out += ".*";
                } else {
                    // "**/" matches zero or more whole components.
                    ++pos;
                    out += "(?:[^/]*/)*";
                }
                return {};
            }
        }
        out += "[^/]*";
        return {};
    }

    base::Result<void> char_class()
    {
        std::size_t start = pos;
        ++pos;
        std::string cls = "[";
        if (pos < glob.size() && (glob[pos] == '!' || glob[pos] == '^')) {
            cls += '^';
            ++pos;
        }
        bool first = true;
        while (pos < glob.size() && (glob[pos] != ']' || first)) {
            first = false;
            char c = glob[pos];
            if (c == '\\' && pos + 1 < glob.size()) {
                ++pos;
                c = glob[pos];
            }
            if (c == '-' && cls.size() > 1 && cls.back() != '[' && cls.back() != '^' && pos + 1 < glob.size()
                && glob[pos + 1] != ']') {
                cls += '-';
                ++pos;
                continue;
            }
            std::size_t len = char_length(pos);
            std::string_view ch = glob.substr(pos, len);
            if (len == 1 && (c == '\\' || c == ']' || c == '[' || c == '^' || c == '-'))
                cls += '\\';
            cls += ch;
            pos += len;
        }
        if (pos >= glob.size()) {
            pos = start;
            return base::fail("Invalid glob pattern: unclosed character class");
        }
        ++pos; // ']'
        // A class never matches the separator, as "?" does not.
        out += "(?!/)" + cls + "]";
        return {};
    }

    base::Result<void> braces(int depth)
    {
        ++pos; // '{'
        out += "(?:";
        while (true) {
            TRY(run(depth + 1));
            if (pos >= glob.size())
                return base::fail("Invalid glob pattern: unclosed brace");
            if (glob[pos] == ',') {
                out += '|';
                ++pos;
                continue;
            }
            ++pos; // '}'
            out += ')';
            return {};
        }
    }
};


// Git's wildmatch, on bytes: the semantics of ignore files and of the copy filter. The
// abort results prune the search as Git's do: once the text has run out, or a "*" cannot
// cross a slash, no later start can match.
enum WildResult { wild_match, wild_no_match, wild_abort_all, wild_abort_to_starstar };

struct WildFlags {
    bool pathname { false };
    bool fold_ascii { false };
    bool question_takes_character { false };
};

bool c_is(const char* name, std::size_t len, const char* want)
{
    return len == std::strlen(want) && std::memcmp(name, want, len) == 0;
}

unsigned char fold(unsigned char c, bool on) { return on && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// The length of the valid UTF-8 sequence at `t`, or 1.
std::size_t character_length(const unsigned char* t, const unsigned char* end)
{
    std::size_t avail = static_cast<std::size_t>(end - t);
    auto d = base::utf8::decode(std::string_view(reinterpret_cast<const char*>(t), std::min<std::size_t>(avail, 4)), 0);
    return d ? d->length : 1;
}

// Returns whether `t_ch` is in the named POSIX class; std::nullopt for an unknown name.
std::optional<bool> in_posix_class(const char* name, std::size_t len, unsigned char t)
{
    bool ascii = t < 0x80;
    bool upper = t >= 'A' && t <= 'Z', lower = t >= 'a' && t <= 'z', digit = t >= '0' && t <= '9';
    bool alpha = upper || lower, space = t == ' ' || (t >= '\t' && t <= '\r');
    bool print = t >= 0x20 && t < 0x7F;
    if (c_is(name, len, "alnum"))
        return alpha || digit;
    if (c_is(name, len, "alpha"))
        return alpha;
    if (c_is(name, len, "blank"))
        return t == ' ' || t == '\t';
    if (c_is(name, len, "cntrl"))
        return ascii && (t < 0x20 || t == 0x7F);
    if (c_is(name, len, "digit"))
        return digit;
    if (c_is(name, len, "graph"))
        return print && t != ' ';
    if (c_is(name, len, "lower"))
        return lower;
    if (c_is(name, len, "print"))
        return print;
    if (c_is(name, len, "punct"))
        return print && t != ' ' && !alpha && !digit;
    if (c_is(name, len, "space"))
        return space;
    if (c_is(name, len, "upper"))
        return upper;
    if (c_is(name, len, "xdigit"))
        return digit || (t >= 'a' && t <= 'f') || (t >= 'A' && t <= 'F');
    return std::nullopt;
}

// `p` is NUL-terminated (a std::string's text) and starts at `pattern`; the text ends at `end`.
WildResult wild(const unsigned char* pattern, const unsigned char* p, const unsigned char* text,
                const unsigned char* end, const WildFlags& flags)
{
    auto at = [&](const unsigned char* t) -> unsigned char { return t < end ? *t : 0; };
    for (; *p; ++p) {
        unsigned char p_ch = *p;
        unsigned char t_ch = at(text);
        if (text >= end && p_ch != '*')
            return wild_abort_all;
        t_ch = fold(t_ch, flags.fold_ascii);
        p_ch = fold(p_ch, flags.fold_ascii);
        switch (p_ch) {
        case '\\':
            // A trailing backslash matches nothing: the NUL never equals a text byte.
            p_ch = fold(*++p, flags.fold_ascii);
            [[fallthrough]];
        default:
            if (t_ch != p_ch)
                return wild_no_match;
            ++text;
            continue;
        case '?':
            if (flags.pathname && t_ch == '/')
                return wild_no_match;
            text += flags.question_takes_character ? character_length(text, end) : 1;
            continue;
        case '*': {
            bool match_slash;
            if (*++p == '*') {
                std::size_t first_star = static_cast<std::size_t>(p - pattern) - 1;
                bool after_slash = first_star == 0 || pattern[first_star - 1] == '/';
                while (*++p == '*') {
                }
                // Only a "**" that is a whole component crosses slashes.
                if (after_slash && (*p == 0 || *p == '/' || (p[0] == '\\' && p[1] == '/'))) {
                    // "a/**/b" also matches "a/b".
                    if (p[0] == '/' && wild(pattern, p + 1, text, end, flags) == wild_match)
                        return wild_match;
                    match_slash = true;
                } else {
                    match_slash = !flags.pathname;
                }
            } else {
                match_slash = !flags.pathname;
            }
            if (*p == 0) {
                if (!match_slash && std::memchr(text, '/', static_cast<std::size_t>(end - text)))
                    return wild_abort_to_starstar;
                return wild_match;
            }
            if (!match_slash && *p == '/') {
                // One "*" before a slash takes the rest of this component.
                const void* slash = std::memchr(text, '/', static_cast<std::size_t>(end - text));
                if (!slash)
                    return wild_abort_all;
                text = static_cast<const unsigned char*>(slash) + 1;
                continue; // the loop's step passes the pattern's slash

            }
            while (true) {
                if (text >= end)
                    break;
                WildResult r = wild(pattern, p, text, end, flags);
                if (r != wild_no_match) {
                    if (!match_slash || r != wild_abort_to_starstar)
                        return r;
                } else if (!match_slash && *text == '/') {
                    return wild_abort_to_starstar;
                }
                ++text;
            }
            return wild_abort_all;
        }
        case '[': {
            p_ch = *++p;
            bool negated = p_ch == '!' || p_ch == '^';
            if (negated)
                p_ch = *++p;
            unsigned char prev_ch = 0;
            bool matched = false;
            do {
                if (!p_ch)
                    return wild_abort_all;
                if (p_ch == '\\') {
                    p_ch = *++p;
                    if (!p_ch)
                        return wild_abort_all;
                    if (t_ch == fold(p_ch, flags.fold_ascii))
                        matched = true;
                } else if (p_ch == '-' && prev_ch && p[1] && p[1] != ']') {
                    p_ch = *++p;
                    if (p_ch == '\\') {
                        p_ch = *++p;
                        if (!p_ch)
                            return wild_abort_all;
                    }
                    unsigned char raw = at(text);
                    if (t_ch <= p_ch && t_ch >= prev_ch)
                        matched = true;
                    else if (flags.fold_ascii && raw >= 'a' && raw <= 'z' && raw - 'a' + 'A' <= p_ch
                             && raw - 'a' + 'A' >= prev_ch)
                        matched = true;
                    p_ch = 0; // a range never starts another one
                } else if (p_ch == '[' && p[1] == ':') {
                    const unsigned char* name = p += 2;
                    while ((p_ch = *p) && p_ch != ']')
                        ++p;
                    if (!p_ch)
                        return wild_abort_all;
                    if (p - name < 1 || p[-1] != ':') {
                        // No ":]": the "[" is an ordinary member.
                        p = name - 2;
                        p_ch = '[';
                        if (t_ch == p_ch)
                            matched = true;
                        prev_ch = p_ch;
                        continue;
                    }
                    auto in = in_posix_class(reinterpret_cast<const char*>(name), static_cast<std::size_t>(p - name - 1),
                                             at(text));
                    if (!in)
                        return wild_abort_all; // Git gives up on an unknown class
                    if (*in)
                        matched = true;
                    p_ch = 0;
                } else if (t_ch == fold(p_ch, flags.fold_ascii)) {
                    matched = true;
                }
                prev_ch = p_ch;
            } while ((p_ch = *++p) != ']');
            if (matched == negated || (flags.pathname && t_ch == '/'))
                return wild_no_match;
            ++text;
            continue;
        }
        }
    }
    return text < end ? wild_no_match : wild_match;
}

// The alternatives of a pattern's braces, each a pattern without braces. Classes and
// escapes pass through untouched.
struct BraceExpander {
    std::string_view glob;
    std::size_t pos { 0 };
    static constexpr std::size_t limit = 4096;

    base::Result<std::vector<std::string>> sequence(int depth)
    {
        std::vector<std::string> out { std::string() };
        auto append = [&](std::string_view piece) {
            for (auto& alt : out)
                alt += piece;
        };
        while (pos < glob.size()) {
            char c = glob[pos];
            if (depth > 0 && (c == ',' || c == '}'))
                break;
            if (c == '\\') {
                append(glob.substr(pos, 2));
                pos += 2;
            } else if (c == '[') {
                std::size_t end = pos + 1;
                if (end < glob.size() && (glob[end] == '!' || glob[end] == '^'))
                    ++end;
                if (end < glob.size() && glob[end] == ']')
                    ++end;
                while (end < glob.size() && glob[end] != ']')
                    end += glob[end] == '\\' ? 2 : 1;
                end = std::min(end + 1, glob.size());
                append(glob.substr(pos, end - pos));
                pos = end;
            } else if (c == '{') {
                ++pos;
                std::vector<std::string> choices;
                while (true) {
                    auto alt = TRY(sequence(depth + 1));
                    choices.insert(choices.end(), alt.begin(), alt.end());
                    if (pos >= glob.size())
                        return base::fail("Invalid glob pattern: unclosed brace");
                    if (glob[pos++] == '}')
                        break;
                }
                if (out.size() * choices.size() > limit)
                    return base::fail("Invalid glob pattern: too many brace alternatives");
                std::vector<std::string> next;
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

// The copy filter's checks, with the reasons its users see.
base::Result<void> check_copy_pattern(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size();) {
        char c = pattern[i];
        if (c == '\\') {
            if (i + 1 >= pattern.size())
                return base::fail("dangling '\\'");
            i += 2;
        } else if (c == '*') {
            std::size_t run = i;
            while (run < pattern.size() && pattern[run] == '*')
                ++run;
            bool whole = (i == 0 || pattern[i - 1] == '/') && (run == pattern.size() || pattern[run] == '/');
            if (run - i >= 3 || (run - i == 2 && !whole))
                return base::fail("invalid use of **; must be one path component");
            i = run;
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^'))
                ++j;
            bool first = true, closed = false;
            while (j < pattern.size()) {
                unsigned char lo = static_cast<unsigned char>(pattern[j]);
                if (lo == ']' && !first) {
                    closed = true;
                    ++j;
                    break;
                }
                first = false;
                if (lo == '\\' && j + 1 < pattern.size())
                    lo = static_cast<unsigned char>(pattern[++j]);
                ++j;
                if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
                    unsigned char hi = static_cast<unsigned char>(pattern[j + 1]);
                    if (hi < lo)
                        return base::fail("invalid range; '" + std::string(1, char(lo)) + "' > '"
                                          + std::string(1, char(hi)) + "'");
                    j += 2;
                }
            }
            if (!closed)
                return base::fail("unclosed character class; missing ']'");
            i = j;
        } else {
            ++i;
        }
    }
    return {};
}

} // namespace

base::Result<std::string> glob_to_regex(std::string_view glob, GlobSyntax syntax)
{
    Translator t { glob, syntax, 0, {} };
    t.out = "^";
    TRY(t.run(0));
    t.out += "$";
    return std::move(t.out);
}

base::Result<Glob> Glob::compile(std::string_view pattern, GlobCase case_mode, GlobSyntax syntax,
                                 GlobDialect dialect)
{
    Glob glob;
    bool insensitive = case_mode == GlobCase::Insensitive;
    bool braces = dialect == GlobDialect::Find;
    glob.m_pathname = syntax == GlobSyntax::Path;
    glob.m_question_takes_character = dialect == GlobDialect::Find;
    auto plain = [&](std::string_view text) {
        return text.find_first_of(braces ? "*?[{\\" : "*?[\\") == std::string_view::npos;
    };
    // Most name filters are "*", a literal name or "*.ext": compare bytes for those.
    if ((syntax == GlobSyntax::Name && pattern == "*") || (syntax == GlobSyntax::Path && pattern == "**")) {
        glob.m_kind = Kind::Everything;
        return glob;
    }
    if (dialect == GlobDialect::Copy)
        TRY(check_copy_pattern(pattern));
    if (braces) {
        auto regex_text = TRY(glob_to_regex(pattern, syntax));
        // A pattern that is itself not UTF-8 can only be matched on bytes.
        if (base::utf8::is_valid(pattern)) {
            auto regex = TRY(Regex::compile(
                regex_text, { insensitive ? RegexCase::Insensitive : RegexCase::Sensitive, RegexText::Utf, false }));
            glob.m_regex.emplace(std::move(regex));
        }
        // Names that are not UTF-8 go to the byte matcher; a pattern with too many
        // alternatives for it simply never matches them.
        BraceExpander expander { pattern };
        if (auto alternatives = expander.sequence(0))
            glob.m_bytes = std::move(*alternatives);
    } else {
        glob.m_bytes = { std::string(pattern) };
    }
    bool ascii_ok = !insensitive || is_ascii(pattern);
    if (ascii_ok && plain(pattern)) {
        glob.m_kind = Kind::Literal;
        glob.m_text = insensitive ? ascii_lowered(pattern) : std::string(pattern);
        glob.m_fold_ascii = insensitive && has_ascii_letter(pattern);
        return glob;
    }
    if (ascii_ok && pattern.size() > 1 && pattern[0] == '*' && plain(pattern.substr(1))
        && pattern.substr(1).find('/') == std::string_view::npos) {
        glob.m_kind = Kind::Suffix;
        glob.m_text = insensitive ? ascii_lowered(pattern.substr(1)) : std::string(pattern.substr(1));
        glob.m_fold_ascii = insensitive;
        return glob;
    }
    glob.m_kind = glob.m_regex ? Kind::Regex : Kind::Bytes;
    glob.m_fold_ascii = insensitive;
    return glob;
}

bool Glob::match_bytes(std::string_view text) const
{
    WildFlags flags { m_pathname, m_fold_ascii, m_question_takes_character };
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    for (const auto& alternative : m_bytes)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(alternative.c_str());
        if (wild(p, p, begin, begin + text.size(), flags) == wild_match)
            return true;
    }
    return false;
}

bool Glob::match_general(std::string_view text) const
{
    if (m_regex && (is_ascii(text) || base::utf8::is_valid(text)))
        return m_regex->matches(text);
    return match_bytes(text);
}

bool Glob::matches(std::string_view text) const
{
    switch (m_kind) {
    case Kind::Everything:
        return true;
    case Kind::Literal:
        if (text.size() != m_text.size() && !m_fold_ascii)
            return false;
        if (!m_fold_ascii)
            return text == m_text;
        if (!is_ascii(text))
            return match_general(text);
        if (text.size() != m_text.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (ascii_lower(text[i]) != m_text[i])
                return false;
        return true;
    case Kind::Suffix: {
        if (text.size() < m_text.size())
            return m_fold_ascii && !is_ascii(text) && match_general(text);
        std::string_view head = text.substr(0, text.size() - m_text.size());
        if (head.find('/') != std::string_view::npos)
            return false;
        std::string_view tail = text.substr(text.size() - m_text.size());
        if (!m_fold_ascii)
            return tail == m_text;
        for (std::size_t i = 0; i < tail.size(); ++i) {
            unsigned char u = static_cast<unsigned char>(tail[i]);
            // A non-ASCII character may fold to ASCII (U+212A to k): the regex decides.
            if (u >= 0x80)
                return match_general(text);
            if (ascii_lower(tail[i]) != m_text[i])
                return false;
        }
        return true;
    }
    case Kind::Regex:
        return match_general(text);
    case Kind::Bytes:
        return match_bytes(text);
    }
    return false;
}

} // namespace search
