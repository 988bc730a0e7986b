#include "search/glob.hpp"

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

} // namespace

base::Result<std::string> glob_to_regex(std::string_view glob, GlobSyntax syntax)
{
    Translator t { glob, syntax, 0, {} };
    t.out = "^";
    TRY(t.run(0));
    t.out += "$";
    return std::move(t.out);
}

base::Result<Glob> Glob::compile(std::string_view pattern, GlobCase case_mode, GlobSyntax syntax)
{
    Glob glob;
    bool insensitive = case_mode == GlobCase::Insensitive;
    auto plain = [](std::string_view text) { return text.find_first_of("*?[{\\") == std::string_view::npos; };
    // Most name filters are "*", a literal name or "*.ext": compare bytes for those.
    if ((syntax == GlobSyntax::Name && pattern == "*") || (syntax == GlobSyntax::Path && pattern == "**")) {
        glob.m_kind = Kind::Everything;
        return glob;
    }
    auto regex_text = TRY(glob_to_regex(pattern, syntax));
    auto regex = TRY(Regex::compile(
        regex_text, { insensitive ? RegexCase::Insensitive : RegexCase::Sensitive, RegexText::Utf, false }));
    glob.m_regex.emplace(std::move(regex));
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
    glob.m_kind = Kind::Regex;
    return glob;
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
            return m_regex->matches(text);
        if (text.size() != m_text.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (ascii_lower(text[i]) != m_text[i])
                return false;
        return true;
    case Kind::Suffix: {
        if (text.size() < m_text.size())
            return m_fold_ascii && !is_ascii(text) && m_regex->matches(text);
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
                return m_regex->matches(text);
            if (ascii_lower(tail[i]) != m_text[i])
                return false;
        }
        return true;
    }
    case Kind::Regex:
        return m_regex->matches(text);
    }
    return false;
}

} // namespace search
