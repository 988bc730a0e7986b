/*
 * Expands snippet source into plain text plus the byte ranges of its tab stops and their choices.
 * Snippet::expand() runs one Expander over the source: run() copies text and hands each '$' to
 * reference(), which calls run() again for default text, so defaults can contain further
 * references. Both append to the same output string, which makes the recorded offsets valid in the
 * final text. For example, "a ${1:b} $1" gives "a b b" with stop 1 at [2,3) and [4,5) and the
 * final stop at 5.
 */
#include "ui-base/input/snippets.hpp"

#include <charconv>
#include <optional>

namespace ui_base::input::snippets {

namespace {

// Bounds the recursion of nested defaults; at this depth a '$' is copied as plain text.
constexpr int kMaxDepth = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Reads a snippet byte by byte; the syntax is ASCII, other bytes pass through unchanged.
class Expander {
public:
    Expander(std::string_view src, const std::map<std::string, std::string>& variables, ExpandedSnippet& out)
        : m_src(src)
        , m_vars(variables)
        , m_out(out)
    {
    }

    // Appends to `text` until the end or, below depth 0, a closing brace.
    void run(std::string& text, int depth)
    {
        while (m_pos < m_src.size()) {
            char c = m_src[m_pos];
            // Only these three characters can be escaped; before anything else the backslash is
            // ordinary text.
            if (c == '\\' && m_pos + 1 < m_src.size()
                && (m_src[m_pos + 1] == '$' || m_src[m_pos + 1] == '\\' || m_src[m_pos + 1] == '}')) {
                text += m_src[m_pos + 1];
                m_pos += 2;
                continue;
            }
            // At depth 0 no default is open, so a '}' there is copied as text.
            if (c == '}' && depth > 0) {
                ++m_pos;
                return;
            }
            if (c == '$' && depth < kMaxDepth && reference(text, depth))
                continue;
            text += c;
            ++m_pos;
        }
    }

private:
    // At a '$': true when a reference was read, false (position unchanged) for a literal.
    bool reference(std::string& text, int depth)
    {
        std::size_t start = m_pos;
        std::size_t p = m_pos + 1;
        bool braced = p < m_src.size() && m_src[p] == '{';
        if (braced)
            ++p;
        std::size_t name_start = p;
        bool numeric = p < m_src.size() && is_digit(m_src[p]);
        if (numeric)
            while (p < m_src.size() && is_digit(m_src[p]))
                ++p;
        else if (p < m_src.size() && is_name_start(m_src[p]))
            while (p < m_src.size() && is_name_char(m_src[p]))
                ++p;
        std::string name(m_src.substr(name_start, p - name_start));
        char next = p < m_src.size() ? m_src[p] : '\0';
        // A lone '$' or an unsupported form such as "${a/" is left for run() to copy as text.
        // m_pos hasn't moved yet, so nothing is lost.
        if (name.empty() || (braced && next != ':' && next != '|' && next != '}'))
            return false;
        (void)start;

        std::optional<std::uint32_t> stop;
        if (numeric) {
            std::uint32_t v = 0;
            // The number must fit 32 bits; a longer one leaves `stop` empty and is looked up as a
            // variable instead.
            auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), v);
            if (ec == std::errc() && ptr == name.data() + name.size())
                stop = v == 0 ? final_stop : v;
        }
        // Text already decided for this reference: what the same stop produced earlier, or the
        // variable's value. It is inserted as it stands, without expanding any '$' in it.
        std::optional<std::string> known;
        if (stop) {
            if (auto it = m_out.first_texts.find(*stop); it != m_out.first_texts.end())
                known = it->second;
        } else if (auto it = m_vars.find(name); it != m_vars.end()) {
            known = it->second;
        }

        // Taken before anything is appended, since the stop's range starts here.
        std::size_t out_start = text.size();
        m_pos = p;
        if (braced && next == ':') {
            ++m_pos;
            if (!known) {
                // Writes straight into `text`, so stops inside the default get offsets that need
                // no correction.
                run(text, depth + 1);
            } else {
                // The default isn't wanted but must still be parsed to find its closing brace, as
                // it may hold nested braces or escapes. The throwaway result keeps its stops out
                // of the real one, and only the position is taken over.
                std::string scratch;
                ExpandedSnippet discard;
                Expander nested(m_src, m_vars, discard);
                nested.m_pos = m_pos;
                nested.run(scratch, depth + 1);
                m_pos = nested.m_pos;
                text += *known;
            }
        } else if (braced && next == '|') {
            ++m_pos;
            // Starts with one empty item, so front() is valid even for an empty list. "${1|x,y|}"
            // inserts "x" and stores both as choices of stop 1.
            std::vector<std::string> list(1);
            while (m_pos < m_src.size()) {
                char c = m_src[m_pos];
                if (c == '|' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '}') {
                    m_pos += 2;
                    break;
                }
                if (c == ',') {
                    list.emplace_back();
                    ++m_pos;
                    continue;
                }
                // Inside a choice list a backslash escapes any character, so "\\," puts a comma
                // into an item.
                if (c == '\\' && m_pos + 1 < m_src.size()) {
                    list.back() += m_src[m_pos + 1];
                    m_pos += 2;
                    continue;
                }
                list.back() += c;
                ++m_pos;
            }
            // Must come before the list is moved into `choices`.
            text += known ? *known : list.front();
            if (stop)
                m_out.choices[*stop] = std::move(list);
        } else {
            if (braced)
                ++m_pos; // the closing brace
            // An unknown variable leaves its own name in the text, while a stop seen for the first
            // time adds nothing and gets an empty range.
            if (known)
                text += *known;
            else if (!stop && !numeric)
                text += name;
            else if (!stop)
                text += name; // a number too large for a stop reads as a variable name
        }
        if (stop) {
            // try_emplace keeps the text recorded first, which later references to the same stop
            // repeat. Each reference still adds its own range, so one stop can have several.
            m_out.first_texts.try_emplace(*stop, text.substr(out_start));
            m_out.stops[*stop].push_back({ ::text::ByteCount(out_start), ::text::ByteCount(text.size()) });
        }
        return true;
    }

    std::string_view m_src;
    const std::map<std::string, std::string>& m_vars;
    ExpandedSnippet& m_out;
    std::size_t m_pos { 0 };
};

} // namespace

ExpandedSnippet Snippet::expand(std::string_view snippet, const std::map<std::string, std::string>& variables)
{
    ExpandedSnippet out;
    Expander expander(snippet, variables, out);
    expander.run(out.text, 0);
    // A snippet without an explicit final stop gets an empty one at the end of its text.
    if (!out.stops.contains(final_stop))
        out.stops[final_stop].push_back({ ::text::ByteCount(out.text.size()), ::text::ByteCount(out.text.size()) });
    return out;
}

} // namespace ui_base::input::snippets
