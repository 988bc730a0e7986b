// Pieces the block and inline parsers share (not part of the library's interface).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/markdown/mdast.hpp"
#include "text/markdown/parser.hpp"

namespace text::markdown::detail {

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_line_ending(char c) { return c == '\n' || c == '\r'; }
inline bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
inline bool is_ascii_punctuation(char c)
{
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Line starts of the whole source, to turn byte offsets into points.
class LineIndex {
public:
    explicit LineIndex(std::string_view source);
    Point point(size_t offset) const;
    Position position(size_t start, size_t end) const { return { point(start), point(end) }; }
    // Whether every line ends with a "\n" alone (the source holds no "\r").
    bool lf_only() const { return m_lf_only; }

private:
    bool m_lf_only { true };
    static constexpr size_t block_shift = 6;
    std::vector<size_t> m_starts;
    // For each 64-byte block of the source, the index in m_starts of the line holding its
    // first byte.
    std::vector<uint32_t> m_block_lines;
};

// Inline content handed from the block parser: its text and where each piece of it lies
// in the source. The text is the source's bytes piece by piece (line prefixes of
// containers left out), so a piece maps linearly.
struct InlineSource {
    std::string text;
    struct Piece {
        size_t text_offset;
        size_t source_offset;
    };
    std::vector<Piece> pieces;
    size_t source_of(size_t text_offset) const;
    // Room for `lines` pieces of `bytes` in all, so that joining them allocates once.
    void reserve_lines(size_t lines, size_t bytes);
    void append(std::string_view source, size_t start, size_t end);
};

struct Context {
    std::string_view source;
    const ParseOptions& options;
    const LineIndex& lines;
    std::map<std::string, DefinitionInfo> definitions;  // by normalized label
    std::set<std::string> footnotes;                    // normalized labels
    // The first MDX syntax error met while parsing inline content.
    mutable std::optional<std::string> error;
};

// One MDX JSX tag.
struct JsxTag {
    enum class Kind : uint8_t { Open, Close, SelfClosing };
    Kind kind { Kind::Open };
    std::optional<std::string> name;  // none for a fragment
    std::vector<JsxAttribute> attributes;
    size_t end { 0 };
};

// A JSX tag at `pos` (a "<") in `s`; an error message names what was expected.
bool scan_jsx_tag(std::string_view s, size_t pos, JsxTag& tag, std::string& error, size_t& error_at);
// A braced MDX expression at `pos` (a "{"): the end after its "}", or npos at the end of
// the text (braces inside must balance).
size_t scan_mdx_expression(std::string_view s, size_t pos);

// Parses inline content into nodes with absolute positions.
std::vector<Node> parse_inlines(const InlineSource& input, const Context& context);

// Link destination and title scanners, shared by inline links and definitions.
// Each returns the end offset in `text` after the construct, or npos.
size_t scan_link_destination(std::string_view text, size_t pos, std::string* raw);
size_t scan_link_title(std::string_view text, size_t pos, std::string* raw);
// A link label "[...]" starting at `pos`: the end after "]", or npos.
size_t scan_link_label(std::string_view text, size_t pos);

// Inline HTML (open tag, closing tag, comment, processing instruction, declaration, CDATA)
// at `pos`: its end, or npos.
size_t scan_html_tag(std::string_view text, size_t pos);

} // namespace text::markdown::detail
