// Inline content: a left-to-right scan into a linked list of nodes, with a delimiter
// stack for emphasis and strikethrough and a bracket stack for links and images. Nodes
// keep offsets into the content text; the content's piece map turns them into source
// offsets when the tree is built.
#include <unicode/uchar.h>

#include <array>
#include <functional>

#include "base/utf8.hpp"
#include "text/markdown/entities.hpp"
#include "text/markdown/internal.hpp"

namespace text::markdown::detail {

namespace {

constexpr size_t npos = std::string_view::npos;

// Nodes name one another by index into the parser's vector, with -1 for none, because the vector
// moves its elements when it grows. `start` and `end` are content offsets, `end` exclusive;
// `value` may differ from the bytes between them, as "&amp;" spans five bytes but holds "&".
struct INode {
    NodeType type { NodeType::Text };
    size_t start { 0 };
    size_t end { 0 };
    std::string value;
    int parent { -1 };
    int prev { -1 };
    int next { -1 };
    int first { -1 };
    int last { -1 };
    // Index into the parser's link fields, for the few nodes that have them.
    int link { -1 };
    bool removed { false };
};

// What only links, references, footnote calls and JSX tags carry, kept apart so that the
// many text nodes stay small.
struct ILink {
    std::string url;
    std::optional<std::string> title;
    std::string label;
    std::string identifier;
    ReferenceType reference_type { ReferenceType::Shortcut };
    std::optional<JsxTag> jsx;
};

// One run of "*", "_" or "~" that may open or close. `count` shrinks as matches use characters up,
// while `original` keeps the length first read, which the multiple-of-three test needs. `prev` and
// `next` link the live entries of the stack; `node` is the text node that shows the run.
struct Delimiter {
    char c;
    size_t count;
    size_t original;
    int node;
    int prev;
    int next;
    bool can_open;
    bool can_close;
};

// An open "[" or "![" waiting for its "]". `previous_delimiter` is the top of the delimiter stack
// when the bracket was read, so everything above it lies inside the brackets. `active` goes false
// once a link has closed inside, since links do not nest.
struct Bracket {
    int node;
    int prev;
    int previous_delimiter;
    size_t index;  // offset after "[" (or "![")
    bool image;
    bool active { true };
};

// The work vectors of one inline parse. Paragraph after paragraph needs them again, so a
// thread keeps them between parses instead of growing new ones from nothing each time.
struct InlineScratch {
    std::vector<INode> nodes;
    std::vector<ILink> links;
    std::vector<Delimiter> delims;
    std::vector<Bracket> brackets;
};
// Used as a stack of spare sets: a parser takes one when it is built and gives it back when
// destroyed, so two parsers alive on one thread never share vectors.
thread_local std::vector<InlineScratch> t_inline_scratch;
// Vectors grown past this by one huge paragraph are let go rather than held on to.
constexpr size_t kept_scratch_nodes = 4096;

// 0: other, 1: whitespace, 2: punctuation (Unicode), as emphasis flanking needs.
int classify(char32_t cp)
{
    // Zero is what decode_at and decode_before return past either end of the text, so the start
    // and end of the content count as whitespace.
    if (cp == 0 || cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == '\v')
        return 1;
    if (cp < 0x80)
        return is_ascii_punctuation(static_cast<char>(cp)) ? 2 : 0;
    // Outside ASCII the ICU general category decides. Symbols count as punctuation along with the
    // punctuation categories proper: the euro sign, a currency symbol, gives 2, and a no-break
    // space, a space separator, gives 1.
    int8_t type = u_charType(static_cast<UChar32>(cp));
    if (type == U_SPACE_SEPARATOR)
        return 1;
    switch (type) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return 2;
    default:
        return 0;
    }
}

// Decodes the character whose lead byte is at `pos`, without checking that the sequence is valid;
// one cut off by the end of the text gives what its bytes hold so far. For C3 A9 the lead leaves
// 3, and 3 << 6 | 0x29 is U+00E9.
char32_t decode_at(std::string_view s, size_t pos)
{
    if (pos >= s.size())
        return 0;
    unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80)
        return c;
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    char32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
    for (size_t i = 1; i < len && pos + i < s.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    return cp;
}

char32_t decode_before(std::string_view s, size_t pos)
{
    if (pos == 0)
        return 0;
    size_t p = pos - 1;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that decode_at starts on
    // a character and not in its middle.
    while (p > 0 && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80)
        --p;
    return decode_at(s, p);
}

class InlineParser {
public:
    // Keeps references to both arguments, so they must outlive the parser. Vectors taken from the
    // spare set are empty but keep their capacity, which matters because run expects its root to
    // start a fresh list.
    InlineParser(const InlineSource& input, const Context& context)
        : m_input(input), m_s(input.text), m_context(context), m_options(context.options)
    {
        if (!t_inline_scratch.empty()) {
            InlineScratch& kept = t_inline_scratch.back();
            m_nodes = std::move(kept.nodes);
            m_links = std::move(kept.links);
            m_delims = std::move(kept.delims);
            m_brackets = std::move(kept.brackets);
            t_inline_scratch.pop_back();
        }
    }
    ~InlineParser()
    {
        // Returning here leaves the vectors to be freed with the parser. The node count stands for
        // the size of the whole parse; the other three vectors are not measured.
        if (m_nodes.capacity() > kept_scratch_nodes)
            return;
        m_nodes.clear();
        m_links.clear();
        m_delims.clear();
        m_brackets.clear();
        t_inline_scratch.push_back({ std::move(m_nodes), std::move(m_links), std::move(m_delims), std::move(m_brackets) });
    }
    InlineParser(const InlineParser&) = delete;
    InlineParser& operator=(const InlineParser&) = delete;

    std::vector<Node> run();

private:
    const InlineSource& m_input;
    std::string_view m_s;
    const Context& m_context;
    const ParseOptions& m_options;
    size_t m_pos { 0 };
    std::vector<INode> m_nodes;
    std::vector<ILink> m_links;
    int m_root { -1 };
    std::vector<Delimiter> m_delims;
    int m_delim_top { -1 };
    std::vector<Bracket> m_brackets;
    int m_bracket_top { -1 };

    // Returns an index, as a reference into m_nodes may dangle after the next call here. The new
    // node belongs to no list until append_child or insert_after links it.
    int new_node(NodeType type, size_t start, size_t end)
    {
        INode& n = m_nodes.emplace_back();
        n.type = type;
        n.start = start;
        n.end = end;
        return static_cast<int>(m_nodes.size() - 1);
    }
    ILink& link_of(int node)
    {
        // Link fields are made on first request, so a node that never asks costs no ILink. The
        // returned reference holds until another node gets its fields, as m_links may then move.
        if (m_nodes[node].link < 0) {
            m_nodes[node].link = static_cast<int>(m_links.size());
            m_links.emplace_back();
        }
        return m_links[m_nodes[node].link];
    }
    void append_child(int parent, int child);
    void unlink(int node);
    void insert_after(int node, int sibling);
    int add_text(size_t start, size_t end, std::string value)
    {
        int n = new_node(NodeType::Text, start, end);
        m_nodes[n].value = std::move(value);
        append_child(m_root, n);
        return n;
    }

    // Reads past the end give a zero byte, which equals none of the marker characters looked for,
    // so loops that count a run need no bounds check.
    char peek(size_t p) const { return p < m_s.size() ? m_s[p] : '\0'; }
    bool parse_inline();
    bool parse_newline();
    bool parse_backslash();
    bool parse_code_span(char fence, NodeType type);
    bool parse_delimiters(char c);
    bool parse_open_bracket();
    bool parse_bang();
    bool parse_close_bracket();
    bool parse_autolink_or_html();
    bool parse_entity();
    bool parse_footnote_call();
    bool parse_literal_autolink();
    // The end of a literal autolink (www., http(s)://, an address) at `p`, or npos; `prefix`
    // is what its URL gets in front.
    size_t scan_literal_autolink(size_t p, std::string_view& prefix) const;
    bool parse_mdx_expression();
    bool parse_jsx_tag();
    void fail(const std::string& message, size_t at) const
    {
        // The first error wins; later ones are often consequences of it. The offset is held to the
        // last byte of the content, so an error at the very end still has a source position.
        if (!m_context.error) {
            Point p = m_context.lines.point(src(std::min(at, m_s.size() ? m_s.size() - 1 : 0)));
            m_context.error = message + " (" + std::to_string(p.line) + ":" + std::to_string(p.column) + ")";
        }
    }
    void nest_jsx(std::vector<Node>& children, NodeType parent);
    void parse_text();
    bool literal_may_start(size_t p) const;
    void remove_delimiter(int d);
    void process_emphasis(int stack_bottom);
    // Fills `node` (default-constructed, in place in its parent's children) from `index`.
    void build(Node& node, int index);
    std::string plain_text(int node) const;
    size_t src(size_t off) const { return m_input.source_of(off); }
    // An exclusive end cannot be mapped directly: the byte at `off` may belong to a later piece,
    // with source text between the two that is not content. So the last byte inside is mapped and
    // one is added.
    size_t src_end(size_t off) const { return off == 0 ? m_input.source_of(0) : m_input.source_of(off - 1) + 1; }
    size_t scan_www(size_t p) const;
    size_t scan_url_path(size_t p) const;
    size_t scan_email(size_t p) const;
    // Whether an "@" comes at or after `p`. Every word start asks whether an address starts
    // there; in the many texts with no "@" from there on, none can.
    bool at_sign_ahead(size_t p) const
    {
        // The cached answer holds while `p` lies between m_at_from and the "@" found. When the
        // search found none, it holds for any later `p` too, so scanning forward over a text
        // without "@" does not search it again at each word.
        if (p < m_at_from || (m_next_at != npos && m_next_at < p)) {
            m_at_from = p;
            m_next_at = m_s.find('@', p);
        }
        return m_next_at != npos;
    }
    // The first "@" at or after m_at_from (npos: none), so that the text is searched once.
    mutable size_t m_at_from { 0 };
    mutable size_t m_next_at { 0 };
};

void InlineParser::append_child(int parent, int child)
{
    // The child must be in no list when it comes here: its old links are overwritten without
    // mending its former neighbours. Callers that move a node call unlink first.
    INode& c = m_nodes[child];
    c.parent = parent;
    c.next = -1;
    c.prev = m_nodes[parent].last;
    if (c.prev >= 0)
        m_nodes[c.prev].next = child;
    else
        m_nodes[parent].first = child;
    m_nodes[parent].last = child;
}

void InlineParser::unlink(int node)
{
    // Closes the gap on both sides, or moves the parent's first or last when the node stood at an
    // edge. The node's own children stay with it, and unlinking a node that is in no list changes
    // nothing.
    INode& n = m_nodes[node];
    if (n.prev >= 0)
        m_nodes[n.prev].next = n.next;
    else if (n.parent >= 0)
        m_nodes[n.parent].first = n.next;
    if (n.next >= 0)
        m_nodes[n.next].prev = n.prev;
    else if (n.parent >= 0)
        m_nodes[n.parent].last = n.prev;
    n.parent = n.prev = n.next = -1;
}

void InlineParser::insert_after(int node, int sibling)
{
    // Must come before n.next is read: were the sibling already next to the node, that link would
    // point back at the sibling itself.
    unlink(sibling);
    INode& n = m_nodes[node];
    INode& s = m_nodes[sibling];
    s.next = n.next;
    s.prev = node;
    s.parent = n.parent;
    if (n.next >= 0)
        m_nodes[n.next].prev = sibling;
    else if (n.parent >= 0)
        m_nodes[n.parent].last = sibling;
    n.next = sibling;
}

constexpr bool is_email_char(char c) { return is_alnum(c) || c == '.' || c == '+' || c == '-' || c == '_'; }

bool InlineParser::literal_may_start(size_t p) const
{
    if (!m_options.gfm)
        return false;
    char c = m_s[p];
    bool web = c == 'w' || c == 'W' || c == 'h' || c == 'H';
    if (web) {
        char b = p == 0 ? ' ' : m_s[p - 1];
        if (p == 0 || is_whitespace(b) || b == '*' || b == '_' || b == '~' || b == '(')
            return true;
    }
    // The scan from here tries "www." and "http" too; any other start is an address or none.
    if (is_email_char(c) && (p == 0 || !is_email_char(m_s[p - 1])) && (p == 0 || m_s[p - 1] != '/') &&
        (web || at_sign_ahead(p)))
        return true;
    return false;
}

// What parse_text asks of every byte, looked up once: whether it is special (always, or
// only under an option that makes it so) and whether it may be part of an address.
constexpr uint8_t special_always = 1;
// Each flag is a bit of its own, so parse_text can join those its options call for into one mask
// and test a byte with a single "&". email_byte is left out of that mask and so does not end a
// text run.
constexpr uint8_t special_gfm = 2;
constexpr uint8_t special_math = 4;
constexpr uint8_t special_mdx = 8;
constexpr uint8_t email_byte = 16;

constexpr std::array<uint8_t, 256> text_byte_table()
{
    std::array<uint8_t, 256> t {};
    // These bytes, with the three optional ones below, mirror the cases of parse_inline. A new
    // case there needs its byte here too, or parse_text would run past it whenever it is not the
    // first byte of a run.
    for (unsigned char c : std::string_view("\n\r`\\*_[]!<&"))
        t[c] |= special_always;
    t[static_cast<unsigned char>('~')] |= special_gfm;
    t[static_cast<unsigned char>('$')] |= special_math;
    t[static_cast<unsigned char>('{')] |= special_mdx;
    for (int c = 0; c < 256; ++c)
        if (is_email_char(static_cast<char>(c)))
            t[c] |= email_byte;
    return t;
}

constexpr std::array<uint8_t, 256> text_bytes = text_byte_table();

void InlineParser::parse_text()
{
    size_t start = m_pos;
    // The first byte is taken without a test. parse_inline comes here with bytes it could not use,
    // such as "$" without math, and this is what guarantees progress on them.
    size_t p = m_pos + 1;
    // Text runs on over word starts where no autolink begins: one node for the run.
    // Inside a word (after an address character other than "_") no autolink can start.
    const uint8_t special = special_always | (m_options.gfm ? special_gfm : 0) | (m_options.math ? special_math : 0) |
                            (m_options.mdx ? special_mdx : 0);
    std::string_view prefix;
    while (p < m_s.size()) {
        if (text_bytes[static_cast<unsigned char>(m_s[p])] & special)
            break;
        char before = m_s[p - 1];
        if (((text_bytes[static_cast<unsigned char>(before)] & email_byte) && before != '_') || !literal_may_start(p) ||
            scan_literal_autolink(p, prefix) == npos) {
            ++p;
            continue;
        }
        break;
    }
    add_text(start, p, std::string(m_s.substr(start, p - start)));
    m_pos = p;
}

// Ends a line. Whitespace before the line ending is taken off the last text node, and its kind
// decides between a hard break and a plain line ending kept as text.
bool InlineParser::parse_newline()
{
    size_t eol = m_pos;
    size_t eol_len = (m_s[eol] == '\r' && peek(eol + 1) == '\n') ? 2 : 1;
    int last = m_nodes[m_root].last;
    bool hard = false;
    size_t break_start = eol;
    // The preceding node counts only if it is text that reaches right up to the line ending; after
    // a code span or a link there is nothing to trim.
    if (last >= 0 && m_nodes[last].type == NodeType::Text && m_nodes[last].end == eol) {
        INode& t = m_nodes[last];
        size_t spaces = 0;
        while (spaces < t.value.size() && t.value[t.value.size() - 1 - spaces] == ' ')
            ++spaces;
        size_t ws = 0;
        while (ws < t.value.size() && is_space_or_tab(t.value[t.value.size() - 1 - ws]))
            ++ws;
        // Only spaces written as they are count (an escaped or referenced space ends the run).
        size_t source_ws = 0;
        // The value may end in a space that the source spells differently. For "a&#32;" before the
        // line ending the value ends in a space but the source in ";", so nothing is counted and
        // the space stays.
        while (source_ws < ws && t.end - source_ws > t.start && is_space_or_tab(m_s[t.end - 1 - source_ws]))
            ++source_ws;
        ws = std::min(ws, source_ws);
        spaces = std::min(spaces, ws);
        // Two or more spaces and no tab among the trailing whitespace. "a" with two spaces gives 2
        // and 2, a hard break; with a tab and then two spaces it gives 2 and 3, which is soft.
        hard = spaces >= 2 && ws == spaces;
        if (ws > 0) {
            t.value.resize(t.value.size() - ws);
            t.end -= ws;
            // A hard break's range takes in the spaces that made it, so the text node and the
            // break meet without a gap.
            break_start = t.end;
            if (t.value.empty()) {
                unlink(last);
                t.removed = true;
            }
        }
    }
    if (hard) {
        new_node(NodeType::Break, break_start, eol + eol_len);
        append_child(m_root, static_cast<int>(m_nodes.size() - 1));
    } else {
        // A soft line ending stays in the output as text, CR LF included; build joins it to the
        // texts on either side.
        add_text(eol, eol + eol_len, std::string(m_s.substr(eol, eol_len)));
    }
    m_pos = eol + eol_len;
    // Indentation of the following line is not content, after a hard break and after a soft one.
    while (m_pos < m_s.size() && is_space_or_tab(m_s[m_pos]))
        ++m_pos;
    return true;
}

bool InlineParser::parse_backslash()
{
    char next = peek(m_pos + 1);
    // A backslash right before a line ending is a hard break, and the node covers both. At the end
    // of the text `next` is zero, so a final backslash falls through to plain text.
    if (next == '\n' || next == '\r') {
        size_t eol_len = (next == '\r' && peek(m_pos + 2) == '\n') ? 2 : 1;
        int b = new_node(NodeType::Break, m_pos, m_pos + 1 + eol_len);
        append_child(m_root, b);
        m_pos += 1 + eol_len;
        while (m_pos < m_s.size() && is_space_or_tab(m_s[m_pos]))
            ++m_pos;
        return true;
    }
    if (m_pos + 1 < m_s.size() && is_ascii_punctuation(next)) {
        // The node spans two source bytes but holds one character. As it goes straight into a text
        // node, an escaped "*" never reaches the delimiter stack, nor an escaped "[" the bracket
        // stack.
        add_text(m_pos, m_pos + 2, std::string(1, next));
        m_pos += 2;
        return true;
    }
    add_text(m_pos, m_pos + 1, "\\");
    ++m_pos;
    return true;
}

// Serves code spans and inline math alike. Only a run of exactly as many fence characters closes
// the span, and backslashes have no meaning inside it.
bool InlineParser::parse_code_span(char fence, NodeType type)
{
    size_t start = m_pos;
    size_t n = 0;
    while (peek(start + n) == fence)
        ++n;
    size_t p = start + n;
    while (p < m_s.size()) {
        if (m_s[p] == fence) {
            size_t q = p;
            while (q < m_s.size() && m_s[q] == fence)
                ++q;
            if (q - p == n) {
                // Line endings stay as they are; one space or line ending of padding on
                // both sides goes.
                std::string content(m_s.substr(start + n, p - start - n));
                auto pad = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
                // Content made up of nothing but spaces and line endings keeps its padding. The
                // same test makes the cut below possible: some other character lies between the
                // two ends, so `a + b` is less than the length.
                if (content.size() >= 2 && pad(content.front()) && pad(content.back()) &&
                    content.find_first_not_of(" \r\n") != std::string::npos) {
                    // CR LF counts as one line ending on either side, so two bytes may go where a
                    // space would take one.
                    size_t a = (content[0] == '\r' && content[1] == '\n') ? 2 : 1;
                    size_t b = (content.size() >= 2 && content.back() == '\n' && content[content.size() - 2] == '\r') ? 2 : 1;
                    content = content.substr(a, content.size() - a - b);
                }
                int node = new_node(type, start, q);
                m_nodes[node].value = std::move(content);
                append_child(m_root, node);
                m_pos = q;
                return true;
            }
            // A run of another length is skipped whole, so that its tail cannot pass for a shorter
            // closer. In "``a`b``" the single backtick is stepped over and the content is "a`b".
            p = q;
        } else {
            ++p;
        }
    }
    // No closing run: the opening run is text.
    add_text(start, start + n, std::string(m_s.substr(start, n)));
    // Goes on right after the opening run, not at the end of the search, so what follows is parsed
    // as ordinary inline content.
    m_pos = start + n;
    return true;
}

// Reads a run of one marker and works out from the characters on both sides whether it may open or
// close. The run always becomes text first; process_emphasis later cuts matched characters out of
// that node, so an unmatched run needs no repair.
bool InlineParser::parse_delimiters(char c)
{
    size_t start = m_pos;
    size_t n = 0;
    while (peek(start + n) == c)
        ++n;
    // Strikethrough takes one or two tildes; a longer run is text and never reaches the stack.
    if (c == '~' && n > 2) {
        add_text(start, start + n, std::string(m_s.substr(start, n)));
        m_pos = start + n;
        return true;
    }
    int before = classify(decode_before(m_s, start));
    int after = start + n >= m_s.size() ? 1 : classify(decode_at(m_s, start + n));
    // A run can open when no whitespace follows it; if punctuation follows, there must be
    // whitespace or punctuation before it. Closing is the mirror image. In "a*b" both sides are
    // class 0, so the star can do either.
    bool left = after != 1 && (after != 2 || before != 0);
    bool right = before != 1 && (before != 2 || after != 0);
    bool can_open, can_close;
    // An underscore inside a word must do nothing. In "a_b" both `left` and `right` hold and
    // neither neighbour is punctuation, so it can neither open nor close, where a "*" could do
    // both.
    if (c == '_') {
        can_open = left && (!right || before == 2);
        can_close = right && (!left || after == 2);
    } else {
        can_open = left;
        can_close = right;
    }
    int node = add_text(start, start + n, std::string(m_s.substr(start, n)));
    m_pos = start + n;
    if (!can_open && !can_close)
        return true;
    Delimiter d { c, n, n, node, m_delim_top, -1, can_open, can_close };
    m_delims.push_back(d);
    int idx = static_cast<int>(m_delims.size() - 1);
    if (m_delim_top >= 0)
        m_delims[m_delim_top].next = idx;
    m_delim_top = idx;
    return true;
}

void InlineParser::remove_delimiter(int d)
{
    // Only the links change. The entry stays in m_delims, so indexes held elsewhere, such as a
    // bracket's previous_delimiter, keep their meaning, and callers may still read the removed
    // entry.
    Delimiter& delim = m_delims[d];
    if (delim.prev >= 0)
        m_delims[delim.prev].next = delim.next;
    if (delim.next >= 0)
        m_delims[delim.next].prev = delim.prev;
    else
        m_delim_top = delim.prev;
}

// Pairs the delimiters above `stack_bottom` and wraps what lies between each pair in a new node.
// Entries at or below the bottom are left alone, so a link can settle its own content while outer
// runs wait. -1 takes the whole stack.
void InlineParser::process_emphasis(int stack_bottom)
{
    // Lowest openers to look at per kind of closer, so the search stays linear.
    std::map<std::tuple<char, bool, size_t, size_t>, int> openers_bottom;
    // Closers with equal keys get the same answer from the same openers: the key holds what the
    // matching test reads of the closer. For "~" that is the run length itself, as the lengths
    // must be equal.
    auto bottom_key = [](const Delimiter& d) {
        return std::make_tuple(d.c, d.can_open, d.original % 3, d.c == '~' ? d.original : 0);
    };
    // Walks down to the lowest entry above the bottom, as closers are tried from left to right.
    // With nothing above the bottom the walk runs off the stack to -1 and the main loop does not
    // start.
    int closer = m_delim_top;
    while (closer >= 0 && m_delims[closer].prev != stack_bottom)
        closer = m_delims[closer].prev;
    while (closer >= 0) {
        Delimiter& cl = m_delims[closer];
        if (!cl.can_close) {
            closer = cl.next;
            continue;
        }
        auto key = bottom_key(cl);
        int bottom = stack_bottom;
        if (auto it = openers_bottom.find(key); it != openers_bottom.end())
            bottom = std::max(bottom, it->second);
        int opener = cl.prev;
        bool found = false;
        bool odd_match = false;
        // Index order is stack order, as entries are only added at the top, so comparing indexes
        // is enough to stop at the bottom.
        while (opener >= 0 && opener > bottom) {
            Delimiter& op = m_delims[opener];
            if (op.c == cl.c && op.can_open) {
                if (cl.c == '~') {
                    // Tilde runs pair whole: "~~a~" has counts 2 and 1 and stays text.
                    if (op.count == cl.count) {
                        found = true;
                        break;
                    }
                } else {
                    // If either run could both open and close, their lengths must not add up to a
                    // multiple of three unless both are multiples themselves. In "*a**b*" the "**"
                    // meets the first star as 1 + 2 = 3 and is refused; the last star then matches
                    // the first, and the "**" stays text inside.
                    odd_match = (cl.can_open || op.can_close) && cl.original % 3 != 0 &&
                                (op.original + cl.original) % 3 == 0;
                    if (!odd_match) {
                        found = true;
                        break;
                    }
                }
            }
            opener = op.prev;
        }
        int old_closer = closer;
        if (found) {
            Delimiter& op = m_delims[opener];
            // Takes two characters from each run when both have them, which makes Strong, and one
            // otherwise. For "***a***" the first pass uses 2 and leaves 1 on each side; the second
            // uses that 1, so Emphasis ends up around Strong.
            size_t use = cl.c == '~' ? cl.count : (cl.count >= 2 && op.count >= 2 ? 2 : 1);
            INode& open_text = m_nodes[op.node];
            INode& close_text = m_nodes[cl.node];
            op.count -= use;
            cl.count -= use;
            // The characters come off the inner ends: the last ones of the opener and the first
            // ones of the closer. For "**a**" that gives a node from 0 to 5, with both texts empty
            // and their ranges shrunk to match.
            open_text.value.resize(open_text.value.size() - use);
            size_t emph_start = open_text.end - use;
            open_text.end -= use;
            size_t emph_end = close_text.start + use;
            close_text.value.erase(0, use);
            close_text.start += use;
            NodeType type = cl.c == '~' ? NodeType::Delete : use == 1 ? NodeType::Emphasis : NodeType::Strong;
            // Adding a node may move m_nodes, so open_text and close_text must not be used from
            // here on. `op` and `cl` stay good, because m_delims does not grow in this function.
            int emph = new_node(type, emph_start, emph_end);
            // Move the nodes between the two delimiters into the new node.
            int tmp = m_nodes[op.node].next;
            while (tmp >= 0 && tmp != cl.node) {
                // Read before the move, because append_child resets the node's `next`.
                int next = m_nodes[tmp].next;
                unlink(tmp);
                append_child(emph, tmp);
                tmp = next;
            }
            insert_after(op.node, emph);
            // Delimiters between opener and closer can no longer match.
            int d = cl.prev;
            // Their text nodes now lie inside the new node, and pairing one with a run outside
            // would make ranges that cross. They are dropped from the stack and stay as literal
            // text.
            while (d >= 0 && d != opener) {
                int prev = m_delims[d].prev;
                remove_delimiter(d);
                d = prev;
            }
            if (op.count == 0) {
                unlink(op.node);
                m_nodes[op.node].removed = true;
                remove_delimiter(opener);
            }
            // A closer with characters left stays current and looks for another opener on the next
            // turn. Once it is used up, its successor has to be read for the loop to go on.
            if (cl.count == 0) {
                int next = cl.next;
                unlink(cl.node);
                m_nodes[cl.node].removed = true;
                remove_delimiter(closer);
                closer = next;
            }
        } else {
            closer = cl.next;
            // Nothing at or below this closer's predecessor suits its kind, so later closers with
            // the same key stop there. When an opener was refused only by the multiple-of-three
            // test, no such bound is set.
            if (!odd_match)
                openers_bottom[key] = m_delims[old_closer].prev;
            // A failed closer that can also open stays, as a later run may still match it. One
            // that can only close has had its chance.
            if (!m_delims[old_closer].can_open)
                remove_delimiter(old_closer);
        }
    }
    // Remove every delimiter above the bottom.
    while (m_delim_top >= 0 && m_delim_top != stack_bottom)
        remove_delimiter(m_delim_top);
}

bool InlineParser::parse_open_bracket()
{
    // A footnote call is tried first; if its label names no known footnote, the "[" is an ordinary
    // bracket after all.
    if (m_options.gfm && peek(m_pos + 1) == '^' && parse_footnote_call())
        return true;
    int node = add_text(m_pos, m_pos + 1, "[");
    // The bracket remembers the delimiter top as it is now, before anything inside is read.
    // parse_close_bracket hands that value to process_emphasis as the bottom.
    Bracket b { node, m_bracket_top, m_delim_top, m_pos + 1, false };
    m_brackets.push_back(b);
    m_bracket_top = static_cast<int>(m_brackets.size() - 1);
    ++m_pos;
    return true;
}

bool InlineParser::parse_bang()
{
    // "![" is taken as a unit, so the "[" does not go through parse_open_bracket and no footnote
    // call is tried there.
    if (peek(m_pos + 1) == '[') {
        int node = add_text(m_pos, m_pos + 2, "![");
        Bracket b { node, m_bracket_top, m_delim_top, m_pos + 2, true };
        m_brackets.push_back(b);
        m_bracket_top = static_cast<int>(m_brackets.size() - 1);
        m_pos += 2;
        return true;
    }
    add_text(m_pos, m_pos + 1, "!");
    ++m_pos;
    return true;
}

bool InlineParser::parse_footnote_call()
{
    size_t p = m_pos + 2;
    // The label ends at the first unescaped "]". An unescaped "[" or any whitespace stops the loop
    // early, and the test below then refuses the label, as it does an empty one or one of more
    // than 999 bytes.
    while (p < m_s.size() && m_s[p] != ']' && m_s[p] != '[' && !is_whitespace(m_s[p])) {
        if (m_s[p] == '\\' && p + 1 < m_s.size() && is_ascii_punctuation(m_s[p + 1]))
            ++p;
        ++p;
    }
    if (p >= m_s.size() || m_s[p] != ']' || p == m_pos + 2 || p - m_pos - 2 > 999)
        return false;
    std::string label(m_s.substr(m_pos + 2, p - m_pos - 2));
    std::string id = normalize_label(label);
    // Only labels already in the context count, so the footnote definitions must be gathered
    // before inline parsing. The lookup uses the label as written, while the node's own label is
    // decoded.
    if (!m_context.footnotes.count(id))
        return false;
    int node = new_node(NodeType::FootnoteReference, m_pos, p + 1);
    link_of(node).label = decode_escapes_and_references(label);
    link_of(node).identifier = id;
    append_child(m_root, node);
    m_pos = p + 1;
    return true;
}

// Skips spaces and tabs with at most one line ending among them. A second line ending is left in
// place, so the parts of a link cannot be joined across a blank line.
size_t skip_spnl(std::string_view s, size_t p)
{
    while (p < s.size() && is_space_or_tab(s[p]))
        ++p;
    if (p < s.size() && is_line_ending(s[p])) {
        p += (s[p] == '\r' && p + 1 < s.size() && s[p + 1] == '\n') ? 2 : 1;
        while (p < s.size() && is_space_or_tab(s[p]))
            ++p;
    }
    return p;
}

// Closes the innermost open bracket. It tries an inline target first and a reference second; if
// neither fits, the "]" is text and the bracket is popped, with its "[" left as the text it
// already is.
bool InlineParser::parse_close_bracket()
{
    size_t start = m_pos;
    ++m_pos;
    if (m_bracket_top < 0) {
        add_text(start, start + 1, "]");
        return true;
    }
    Bracket opener = m_brackets[m_bracket_top];
    // A link was closed inside this bracket, so it cannot become one itself. It is popped here and
    // not earlier, so that its "]" does not pair with a bracket further out.
    if (!opener.active) {
        add_text(start, start + 1, "]");
        m_bracket_top = opener.prev;
        return true;
    }
    bool matched = false;
    bool is_reference = false;
    std::string url;
    std::optional<std::string> title;
    std::string label;
    std::string identifier;
    ReferenceType ref_type = ReferenceType::Shortcut;
    size_t end = m_pos;

    // Inline link: "(" destination title ")".
    if (peek(m_pos) == '(') {
        // `p` is where the destination should start. Whitespace, with at most one line ending, may
        // stand before it, between it and the title, and before the ")".
        size_t p = skip_spnl(m_s, m_pos + 1);
        std::string raw_dest;
        size_t dest_end = scan_link_destination(m_s, p, &raw_dest);
        if (dest_end != npos) {
            size_t q = skip_spnl(m_s, dest_end);
            std::string raw_title;
            bool title_ok = true;
            if (q > dest_end || dest_end == p) {
                size_t t_end = scan_link_title(m_s, q, &raw_title);
                if (t_end != npos) {
                    title = decode_escapes_and_references(raw_title);
                    q = skip_spnl(m_s, t_end);
                } else if (q < m_s.size() && (m_s[q] == '"' || m_s[q] == '\'' || m_s[q] == '(')) {
                    title_ok = false;
                }
            }
            if (title_ok && q < m_s.size() && m_s[q] == ')') {
                url = decode_escapes_and_references(raw_dest);
                end = q + 1;
                matched = true;
            } else {
                // A title was perhaps read before the form failed, as in [a]("b" "t" x). It has to
                // go, or a reference found below would carry it.
                title.reset();
            }
        }
    }
    if (!matched) {
        // Reference link: full, collapsed or shortcut.
        size_t before_label = m_pos;
        // Three forms, told apart by the end of the label. In "[a][b]" m_pos is 3 and the end 6: a
        // full reference to "b". In "[a][]" the end is 5, m_pos + 2: collapsed, named by its own
        // text. With no label after the "]" it is a shortcut.
        size_t label_end = scan_link_label(m_s, m_pos);
        std::string ref_label;
        std::string_view raw_label_source;
        if (label_end != npos && label_end > m_pos + 2) {
            ref_label = std::string(m_s.substr(m_pos + 1, label_end - m_pos - 2));
            // The label kept in the tree is cut from the source, while the lookup uses the content
            // text. The two can differ where a label runs over a line whose start is not part of
            // the content.
            raw_label_source = m_context.source.substr(src(m_pos + 1), src_end(label_end - 1) - src(m_pos + 1));
            ref_type = ReferenceType::Full;
        } else {
            ref_label = std::string(m_s.substr(opener.index, start - opener.index));
            raw_label_source = start > opener.index
                                   ? m_context.source.substr(src(opener.index), src_end(start) - src(opener.index))
                                   : std::string_view();
            ref_type = (label_end == m_pos + 2) ? ReferenceType::Collapsed : ReferenceType::Shortcut;
        }
        if (label_end == npos)
            label_end = before_label;
        // A shortcut reference may not be followed by a label (that would be a full one).
        std::string id = normalize_label(ref_label);
        // A full reference whose label is unknown does not fall back to its text. In "[a][b]" with
        // only "a" defined, this "]" becomes text and "[b]" is then parsed as a bracket of its
        // own.
        auto it = m_context.definitions.find(id);
        if (it != m_context.definitions.end() && ref_label.size() <= 999) {
            matched = true;
            is_reference = true;
            label = decode_escapes_and_references(raw_label_source);
            identifier = id;
            end = ref_type == ReferenceType::Shortcut ? m_pos : label_end;
        }
    }
    if (!matched) {
        // m_pos already stands after the "]", so a "(" or "[" that led nowhere is read again as
        // ordinary content.
        m_bracket_top = opener.prev;
        add_text(start, start + 1, "]");
        return true;
    }
    NodeType type = opener.image ? (is_reference ? NodeType::ImageReference : NodeType::Image)
                                 : (is_reference ? NodeType::LinkReference : NodeType::Link);
    int link = new_node(type, m_nodes[opener.node].start, end);
    link_of(link).url = url;
    link_of(link).title = title;
    link_of(link).label = label;
    link_of(link).identifier = identifier;
    link_of(link).reference_type = ref_type;
    // Everything after the opening bracket is its content, up to the end of the root's list, as
    // nothing later has been read yet. The node itself is appended only after this move, or it
    // would be moved into itself.
    int tmp = m_nodes[opener.node].next;
    while (tmp >= 0) {
        int next = m_nodes[tmp].next;
        unlink(tmp);
        append_child(link, tmp);
        tmp = next;
    }
    append_child(m_root, link);
    // Settles emphasis inside the brackets before anything outside can pair with it. In "*a [b*
    // c](u)" the inner star sees no opener above the bottom and stays text, so no emphasis crosses
    // the link's edge.
    process_emphasis(opener.previous_delimiter);
    // The bracket's text goes last, since the new node took its start from it and the move above
    // began at its `next`.
    unlink(opener.node);
    m_nodes[opener.node].removed = true;
    m_bracket_top = opener.prev;
    // An image leaves earlier openers active, so a link may hold an image, and an image's
    // description may hold a link.
    if (!opener.image) {
        // No links inside links: earlier link openers become plain text.
        for (int b = m_bracket_top; b >= 0; b = m_brackets[b].prev)
            if (!m_brackets[b].image)
                m_brackets[b].active = false;
    }
    m_pos = end;
    return true;
}

bool InlineParser::parse_autolink_or_html()
{
    size_t start = m_pos;
    // Autolink with a scheme.
    size_t p = start + 1;
    if (p < m_s.size() && is_alpha(m_s[p])) {
        size_t q = p + 1;
        while (q < m_s.size() && (is_alnum(m_s[q]) || m_s[q] == '+' || m_s[q] == '.' || m_s[q] == '-'))
            ++q;
        // The scheme has 2 to 32 characters, the first a letter. So "<a:b>" is no autolink, while
        // "<ab:c>" is one with the address "ab:c".
        if (q - p >= 2 && q - p <= 32 && q < m_s.size() && m_s[q] == ':') {
            size_t r = q + 1;
            while (r < m_s.size() && m_s[r] != '>' && m_s[r] != '<' && static_cast<unsigned char>(m_s[r]) > 0x20)
                ++r;
            if (r < m_s.size() && m_s[r] == '>') {
                int link = new_node(NodeType::Link, start, r + 1);
                // Taken as written: neither backslashes nor character references are decoded here.
                // The text child leaves out the angle brackets, which the link's own range
                // includes.
                link_of(link).url = std::string(m_s.substr(p, r - p));
                int text = new_node(NodeType::Text, p, r);
                m_nodes[text].value = std::string(m_s.substr(p, r - p));
                append_child(link, text);
                append_child(m_root, link);
                m_pos = r + 1;
                return true;
            }
        }
    }
    // Email autolink.
    {
        size_t q = p;
        const std::string_view local_chars = ".!#$%&'*+/=?^_`{|}~-";
        while (q < m_s.size() && (is_alnum(m_s[q]) || local_chars.find(m_s[q]) != npos))
            ++q;
        if (q > p && q < m_s.size() && m_s[q] == '@') {
            size_t r = q + 1;
            bool ok = true;
            size_t label_start = r;
            // Reads the domain label by label: 1 to 63 letters, digits or hyphens, with no hyphen
            // at either end. A dot goes on to another label only when a letter or digit follows;
            // otherwise the ">" test below refuses it.
            while (true) {
                size_t ls = r;
                while (r < m_s.size() && (is_alnum(m_s[r]) || m_s[r] == '-') && r - ls < 63)
                    ++r;
                if (r == ls || m_s[ls] == '-' || m_s[r - 1] == '-') {
                    ok = false;
                    break;
                }
                if (r < m_s.size() && m_s[r] == '.' && r + 1 < m_s.size() && is_alnum(m_s[r + 1])) {
                    ++r;
                    continue;
                }
                break;
            }
            (void)label_start;
            if (ok && r < m_s.size() && m_s[r] == '>') {
                int link = new_node(NodeType::Link, start, r + 1);
                link_of(link).url = "mailto:" + std::string(m_s.substr(p, r - p));
                int text = new_node(NodeType::Text, p, r);
                m_nodes[text].value = std::string(m_s.substr(p, r - p));
                append_child(link, text);
                append_child(m_root, link);
                m_pos = r + 1;
                return true;
            }
        }
    }
    if (m_options.html && !m_options.mdx) {
        // Tried after both autolinks, so "<ab:c>" is never taken for a tag. What scan_html_tag
        // accepts is kept byte for byte as the node's value.
        size_t end = scan_html_tag(m_s, start);
        if (end != npos) {
            int html = new_node(NodeType::Html, start, end);
            m_nodes[html].value = std::string(m_s.substr(start, end - start));
            append_child(m_root, html);
            m_pos = end;
            return true;
        }
    }
    add_text(start, start + 1, "<");
    ++m_pos;
    return true;
}

bool InlineParser::parse_entity()
{
    if (auto ref = match_character_reference(m_s.substr(m_pos))) {
        // The decoded value goes straight into text, so "&#42;" gives a star that cannot open
        // emphasis, and the node's range still covers all five source bytes.
        add_text(m_pos, m_pos + ref->length, ref->value);
        m_pos += ref->length;
        return true;
    }
    add_text(m_pos, m_pos + 1, "&");
    ++m_pos;
    return true;
}

// "www." and a domain: the end of the domain, or npos.
size_t InlineParser::scan_www(size_t p) const
{
    if (m_s.size() - p < 4)
        return npos;
    for (size_t i = 0; i < 4; ++i)
        if (ascii_lower(m_s[p + i]) != "www."[i])
            return npos;
    // The offset right after the four prefix characters, matched without regard to case;
    // scan_url_path then checks the domain from there.
    return p + 4;
}

// Domain and path of a literal autolink from `p`: the end after trailing punctuation is
// taken off, or npos when the domain is not valid.
size_t InlineParser::scan_url_path(size_t p) const
{
    // Domain: segments of alphanumerics, "-" and "_", separated by ".".
    size_t q = p;
    // Tracks underscores in the last two segments, where they are not allowed. "a_b.com" ends with
    // the second-to-last flag set and fails; in "a_b.c.com" the flag has moved out of that window
    // by the second dot.
    bool underscore_last = false, underscore_before_last = false;
    bool any = false;
    while (q < m_s.size()) {
        char c = m_s[q];
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '.') {
            underscore_before_last = underscore_last;
            underscore_last = false;
            ++q;
            continue;
        }
        if (c == '_') {
            underscore_last = true;
            ++q;
            any = true;
            continue;
        }
        if (is_alnum(c) || c == '-' || u >= 0x80) {
            if (u >= 0x80) {
                // A non-ASCII character belongs to the domain unless it is whitespace or
                // punctuation. The step below goes by its lead byte, so that `q` lands on the next
                // character.
                int cls = classify(decode_at(m_s, q));
                if (cls != 0)
                    break;
                q += u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
            } else {
                ++q;
            }
            any = true;
            continue;
        }
        break;
    }
    if (!any || underscore_last || underscore_before_last)
        return npos;
    // Path: up to whitespace or "<".
    size_t e = q;
    while (e < m_s.size() && !is_whitespace(m_s[e]) && m_s[e] != '<') {
        unsigned char u = static_cast<unsigned char>(m_s[e]);
        if (u >= 0x80 && classify(decode_at(m_s, e)) == 1)
            break;
        ++e;
    }
    // Trailing punctuation is not part of the link; nor is an unbalanced ")" or an
    // entity-like "&name;".
    while (e > q) {
        char c = m_s[e - 1];
        if (c == '?' || c == '!' || c == '.' || c == ',' || c == ':' || c == '*' || c == '_' || c == '~' ||
            c == '"' || c == '\'') {
            --e;
            continue;
        }
        if (c == ')') {
            // Counted anew after each cut, from the domain on. "a.com/x(y))" has one "(" and two
            // ")", so the last one goes; then the counts agree and the other stays, as part of the
            // address.
            size_t open = 0, close = 0;
            for (size_t i = p; i < e; ++i) {
                if (m_s[i] == '(')
                    ++open;
                else if (m_s[i] == ')')
                    ++close;
            }
            if (close > open) {
                --e;
                continue;
            }
        }
        if (c == ';') {
            // Looks back from the ";" over letters and digits to an "&". For "a.com/?q=x&amp;" the
            // end moves to just after "x"; a ";" with no such name before it stays in the link.
            size_t i = e - 1;
            while (i > q && is_alnum(m_s[i - 1]))
                --i;
            if (i > q && m_s[i - 1] == '&' && i < e - 1) {
                e = i - 1;
                continue;
            }
        }
        break;
    }
    return e;
}

size_t InlineParser::scan_email(size_t p) const
{
    if (!at_sign_ahead(p))
        return npos;
    size_t q = p;
    while (q < m_s.size() && is_email_char(m_s[q]))
        ++q;
    if (q == p || q >= m_s.size() || m_s[q] != '@')
        return npos;
    size_t r = q + 1;
    size_t dot = 0;
    while (r < m_s.size() && (is_alnum(m_s[r]) || m_s[r] == '-' || m_s[r] == '_' || m_s[r] == '.')) {
        // Counts only dots with a domain character after them, as a domain needs at least one
        // inner dot. "a@b." has none and is refused.
        if (m_s[r] == '.' && r + 1 < m_s.size() && (is_alnum(m_s[r + 1]) || m_s[r + 1] == '-' || m_s[r + 1] == '_'))
            ++dot;
        ++r;
    }
    while (r > q + 1 && m_s[r - 1] == '.')
        --r;
    if (dot == 0 || r == q + 1)
        return npos;
    char last = m_s[r - 1];
    if (last == '-' || last == '_')
        return npos;
    return r;
}

// Tries the web forms first and an address after. parse_text calls this to learn where to stop,
// and parse_literal_autolink to make the link, so both agree on where one begins. `prefix` means
// something only when the result is not npos.
size_t InlineParser::scan_literal_autolink(size_t p, std::string_view& prefix) const
{
    char c = m_s[p];
    size_t end = npos;
    if (c == 'w' || c == 'W') {
        size_t d = scan_www(p);
        if (d != npos) {
            end = scan_url_path(d);
            prefix = "http://";
            if (end != npos && end <= d)
                end = npos;
        }
    } else if (c == 'h' || c == 'H') {
        std::string_view rest = m_s.substr(p);
        size_t scheme = 0;
        auto starts = [&](std::string_view w) {
            if (rest.size() < w.size())
                return false;
            for (size_t i = 0; i < w.size(); ++i)
                if (ascii_lower(rest[i]) != w[i])
                    return false;
            return true;
        };
        if (starts("https://"))
            scheme = 8;
        else if (starts("http://"))
            scheme = 7;
        if (scheme) {
            prefix = {};
            end = scan_url_path(p + scheme);
            if (end != npos && end <= p + scheme)
                end = npos;
        }
    }
    if (end == npos && is_email_char(c)) {
        end = scan_email(p);
        if (end != npos)
            prefix = "mailto:";
    }
    return end;
}

bool InlineParser::parse_literal_autolink()
{
    size_t url_start = m_pos;
    std::string_view prefix;
    size_t end = scan_literal_autolink(url_start, prefix);
    if (end == npos)
        return false;
    int link = new_node(NodeType::Link, url_start, end);
    std::string& url = link_of(link).url;
    url.reserve(prefix.size() + end - url_start);
    url.append(prefix).append(m_s.substr(url_start, end - url_start));
    int text = new_node(NodeType::Text, url_start, end);
    m_nodes[text].value = std::string(m_s.substr(url_start, end - url_start));
    append_child(link, text);
    append_child(m_root, link);
    m_pos = end;
    return true;
}

bool InlineParser::parse_inline()
{
    // Picks the handler by the byte at m_pos. The handlers called here move m_pos on by at least
    // one byte, which is what ends the loop in run. A marker whose option is off breaks out of the
    // switch and is treated as text.
    char c = m_s[m_pos];
    switch (c) {
    case '\n':
    case '\r':
        return parse_newline();
    case '\\':
        return parse_backslash();
    case '`':
        return parse_code_span('`', NodeType::InlineCode);
    case '$':
        if (m_options.math)
            return parse_code_span('$', NodeType::InlineMath);
        break;
    case '*':
    case '_':
        return parse_delimiters(c);
    case '~':
        if (m_options.gfm)
            return parse_delimiters(c);
        break;
    case '[':
        return parse_open_bracket();
    case '!':
        return parse_bang();
    case ']':
        return parse_close_bracket();
    case '<':
        // In MDX a "<" before whitespace stays text; anything else starts a tag.
        if (m_options.mdx && !is_whitespace(peek(m_pos + 1)) && m_pos + 1 < m_s.size())
            return parse_jsx_tag();
        if (m_options.mdx) {
            add_text(m_pos, m_pos + 1, "<");
            ++m_pos;
            return true;
        }
        return parse_autolink_or_html();
    case '{':
        if (m_options.mdx)
            return parse_mdx_expression();
        break;
    case '&':
        return parse_entity();
    default:
        break;
    }
    // Comes after the switch, so a byte with an active markup meaning is never tried as an
    // autolink start.
    if (literal_may_start(m_pos) && parse_literal_autolink())
        return true;
    parse_text();
    return true;
}

bool InlineParser::parse_mdx_expression()
{
    size_t end = scan_mdx_expression(m_s, m_pos);
    if (end == npos) {
        fail("Unexpected end of file in expression, expected a corresponding closing brace for `{`", m_pos);
        // The rest of the content becomes one text node, which ends the scan; the recorded error
        // is what tells the caller.
        add_text(m_pos, m_s.size(), std::string(m_s.substr(m_pos)));
        m_pos = m_s.size();
        return true;
    }
    int node = new_node(NodeType::MdxTextExpression, m_pos, end);
    // Leaves out the two braces: for "{a}" at offset 0 the end is 3 and the value one byte long.
    m_nodes[node].value = std::string(m_s.substr(m_pos + 1, end - m_pos - 2));
    append_child(m_root, node);
    m_pos = end;
    return true;
}

bool InlineParser::parse_jsx_tag()
{
    JsxTag tag;
    std::string error;
    size_t error_at = m_pos;
    if (!scan_jsx_tag(m_s, m_pos, tag, error, error_at)) {
        fail(error, error_at);
        add_text(m_pos, m_pos + 1, "<");
        ++m_pos;
        return true;
    }
    // Opening and closing tags both become flat, childless nodes here. They are paired only after
    // the tree is built, by nest_jsx, since emphasis and links must first settle which nodes are
    // siblings.
    int node = new_node(NodeType::MdxJsxTextElement, m_pos, tag.end);
    link_of(node).jsx = tag;
    append_child(m_root, node);
    m_pos = tag.end;
    return true;
}

// Open and closing tags among one list of siblings become elements holding what lies
// between them.
void InlineParser::nest_jsx(std::vector<Node>& children, NodeType parent)
{
    bool any = false;
    for (const auto& c : children)
        any = any || c.type == NodeType::MdxJsxTextElement;
    if (!any)
        return;
    std::vector<Node> out;
    std::vector<std::pair<Node, bool>> stack;  // element, and whether it is an open tag
    // New nodes go into the innermost open element, or into the result when none is open.
    auto target = [&]() -> std::vector<Node>& { return stack.empty() ? out : stack.back().first.children; };
    auto append = [&](Node n) {
        auto& t = target();
        // Texts can become neighbours here when a stray closing tag between them is dropped. They
        // are joined so that no two text nodes stand side by side, as build also ensures.
        if (n.type == NodeType::Text && !t.empty() && t.back().type == NodeType::Text) {
            t.back().value += n.value;
            t.back().position->end = n.position->end;
            return;
        }
        t.push_back(std::move(n));
    };
    for (auto& child : children) {
        // `value` holds the mark that build left on the tag. It is empty for a self-closing tag,
        // which needs no partner and is appended as it is.
        if (child.type != NodeType::MdxJsxTextElement || child.value.empty()) {
            append(std::move(child));
            continue;
        }
        std::string kind = child.value;
        // The mark must not stay in the finished tree, where it would look like content.
        child.value.clear();
        if (kind == "open") {
            stack.push_back({ std::move(child), true });
        } else if (kind == "close") {
            // Names are compared as optionals, so "</>", which has none, closes "<>". A closing
            // tag that does not fit is dropped and the open element stays on the stack.
            if (stack.empty() || stack.back().first.name != child.name) {
                if (!m_context.error)
                    m_context.error = "Unexpected closing tag `</" + child.name.value_or("") + ">`" + " (" +
                                      std::to_string(child.position->start.line) + ":" +
                                      std::to_string(child.position->start.column) + ")";
                continue;
            }
            // Taken off the stack before it is appended, so that target() gives the list around
            // the element and not its own children. Its range then grows to cover the closing tag.
            Node element = std::move(stack.back().first);
            stack.pop_back();
            element.position->end = child.position->end;
            append(std::move(element));
        } else {
            append(std::move(child));
        }
    }
    if (!stack.empty() && !m_context.error) {
        // The innermost open tag is the one reported. Elements still on the stack do not get into
        // the result.
        const Node& open = stack.back().first;
        m_context.error = "Expected a closing tag for `<" + open.name.value_or("") + ">` (" +
                          std::to_string(open.position->start.line) + ":" + std::to_string(open.position->start.column) +
                          ") before the end of `" + std::string(node_type_name(parent)) + "`";
    }
    children = std::move(out);
}

std::string InlineParser::plain_text(int node) const
{
    // Gathers text through all levels, without markup: "a *b* `c`" gives "a b c", and an image
    // inside adds its own description. It reads the node values, so it must run before they are
    // moved out.
    std::string out;
    for (int c = m_nodes[node].first; c >= 0; c = m_nodes[c].next) {
        const INode& n = m_nodes[c];
        if (n.type == NodeType::Text || n.type == NodeType::InlineCode || n.type == NodeType::InlineMath)
            out += n.value;
        else if (n.type == NodeType::Image || n.type == NodeType::ImageReference)
            out += plain_text(c);
        else
            out += plain_text(c);
    }
    return out;
}

void InlineParser::build(Node& node, int index)
{
    // Each node is built once, at the end, where it lies in the tree: its strings move in.
    // Points are asked in source order (a node's end after its children), as the line index
    // answers fastest.
    INode& n = m_nodes[index];
    node.type = n.type;
    Point start = m_context.lines.point(src(n.start));
    // For a leaf the children are not built. Images are leaves too: their content survives only as
    // the `alt` text.
    bool leaf = true;
    switch (n.type) {
    case NodeType::Text:
    case NodeType::InlineCode:
    case NodeType::InlineMath:
    case NodeType::Html:
        node.value = std::move(n.value);
        break;
    case NodeType::Link:
        if (n.link >= 0) {
            ILink& l = m_links[n.link];
            node.url = std::move(l.url);
            node.title = std::move(l.title);
        }
        leaf = false;
        break;
    case NodeType::Image:
        if (n.link >= 0) {
            ILink& l = m_links[n.link];
            node.url = std::move(l.url);
            node.title = std::move(l.title);
        }
        node.alt = plain_text(index);
        break;
    case NodeType::LinkReference:
    case NodeType::ImageReference:
        if (n.link >= 0) {
            ILink& l = m_links[n.link];
            node.label = std::move(l.label);
            node.identifier = std::move(l.identifier);
            node.reference_type = l.reference_type;
        }
        if (n.type == NodeType::ImageReference)
            node.alt = plain_text(index);
        else
            leaf = false;
        break;
    case NodeType::FootnoteReference:
        if (n.link >= 0) {
            ILink& l = m_links[n.link];
            node.label = std::move(l.label);
            node.identifier = std::move(l.identifier);
        }
        break;
    case NodeType::MdxTextExpression:
        node.value = std::move(n.value);
        break;
    case NodeType::MdxJsxTextElement:
        if (n.link >= 0 && m_links[n.link].jsx) {
            const JsxTag& jsx = *m_links[n.link].jsx;
            node.name = jsx.name;
            node.attributes = jsx.attributes;
            // Marks the tag kind until the siblings are nested.
            node.value = jsx.kind == JsxTag::Kind::Open    ? "open"
                         : jsx.kind == JsxTag::Kind::Close ? "close"
                                                           : "";
        }
        break;
    default:
        leaf = false;
        break;
    }
    if (leaf) {
        node.position = Position { start, m_context.lines.point(src_end(n.end)) };
        return;
    }
    std::size_t count = 0;
    // An upper bound, as neighbouring texts are joined into one node below; it spares the vector
    // from moving finished subtrees while it grows.
    for (int c = n.first; c >= 0; c = m_nodes[c].next)
        ++count;
    node.children.reserve(count);
    for (int c = n.first; c >= 0; c = m_nodes[c].next) {
        if (m_nodes[c].type == NodeType::Text && m_nodes[c].value.empty() && m_nodes[c].start == m_nodes[c].end)
            continue;
        // The scan leaves a text node per piece, and they are joined here. "a&amp;b" comes as
        // three nodes and leaves as one, "a&b", whose range runs from the first piece's start to
        // the last one's end.
        if (m_nodes[c].type == NodeType::Text && !node.children.empty() &&
            node.children.back().type == NodeType::Text) {
            Node& prev = node.children.back();
            if (prev.value.capacity() < prev.value.size() + m_nodes[c].value.size()) {
                // Room for the whole run of texts that joins here, not one growth per piece.
                size_t total = prev.value.size();
                for (int d = c; d >= 0 && m_nodes[d].type == NodeType::Text; d = m_nodes[d].next)
                    total += m_nodes[d].value.size();
                prev.value.reserve(total);
            }
            prev.value += m_nodes[c].value;
            prev.position->end = m_context.lines.point(src_end(m_nodes[c].end));
            continue;
        }
        build(node.children.emplace_back(), c);
    }
    node.position = Position { start, m_context.lines.point(src_end(n.end)) };
}

std::vector<Node> InlineParser::run()
{
    m_root = new_node(NodeType::Paragraph, 0, m_s.size());
    while (m_pos < m_s.size())
        parse_inline();
    // Must wait until the whole text is read, as a closer may come at any later point. Links have
    // settled their own content by now, so what remains lies outside them or in brackets that came
    // to nothing.
    process_emphasis(-1);
    // Trailing whitespace at the end of the content is not text.
    int last = m_nodes[m_root].last;
    if (last >= 0 && m_nodes[last].type == NodeType::Text) {
        INode& t = m_nodes[last];
        size_t ws = 0;
        // Both the value and the source must end in whitespace, as in parse_newline, so a space
        // written as "&#32;" at the very end is kept.
        while (ws < t.value.size() && is_space_or_tab(t.value[t.value.size() - 1 - ws]) && t.end - ws > t.start &&
               is_space_or_tab(m_s[t.end - 1 - ws]))
            ++ws;
        t.value.resize(t.value.size() - ws);
        t.end -= ws;
        if (t.value.empty())
            unlink(last);
    }
    Node root;
    build(root, m_root);
    std::function<void(Node&)> nest = [&](Node& n) {
        // Children first: each list is paired on its own before its parent's list is rearranged. A
        // tag opened inside emphasis therefore cannot be closed outside it.
        for (auto& c : n.children)
            nest(c);
        nest_jsx(n.children, n.type);
    };
    if (m_options.mdx)
        nest(root);
    return std::move(root.children);
}

} // namespace

// The definitions and footnotes in `context` must be complete by now, since brackets are resolved
// against them during the scan. The result owns its nodes; the working vectors go back to the
// thread when the parser is destroyed.
std::vector<Node> parse_inlines(const InlineSource& input, const Context& context)
{
    InlineParser parser(input, context);
    return parser.run();
}

// Returns the offset after the destination, or npos, and writes `raw` only on success, with
// escapes and references still undecoded.
size_t scan_link_destination(std::string_view s, size_t p, std::string* raw)
{
    // The form in angle brackets may hold spaces and unbalanced parentheses, but no line ending
    // and no bare "<". For "<a b>" `raw` is "a b".
    if (p < s.size() && s[p] == '<') {
        size_t q = p + 1;
        while (q < s.size()) {
            char c = s[q];
            if (c == '\\' && q + 1 < s.size() && is_ascii_punctuation(s[q + 1])) {
                q += 2;
                continue;
            }
            if (c == '>') {
                *raw = std::string(s.substr(p + 1, q - p - 1));
                return q + 1;
            }
            if (c == '<' || is_line_ending(c))
                return npos;
            ++q;
        }
        return npos;
    }
    size_t q = p;
    int depth = 0;
    while (q < s.size()) {
        char c = s[q];
        if (c == '\\' && q + 1 < s.size() && is_ascii_punctuation(s[q + 1])) {
            q += 2;
            continue;
        }
        if (c == '(') {
            ++depth;
            // Parentheses may nest 32 deep. A ")" at depth 0 belongs to the link, not the address:
            // "a(b)c)" gives "a(b)c" and stops at the last ")".
            if (depth > 32)
                return npos;
        } else if (c == ')') {
            if (depth == 0)
                break;
            --depth;
        } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            break;
        }
        ++q;
    }
    if (depth != 0)
        return npos;
    // An empty destination counts only right before ")", as in "[a]()"; the result is then `p`
    // itself with an empty `raw`.
    if (q == p && !(q < s.size() && s[q] == ')'))
        return p == s.size() ? npos : (s[q] == ')' ? q : npos);
    *raw = std::string(s.substr(p, q - p));
    return q;
}

size_t scan_link_title(std::string_view s, size_t p, std::string* raw)
{
    if (p >= s.size())
        return npos;
    char open = s[p];
    char close = open == '(' ? ')' : open;
    if (open != '"' && open != '\'' && open != '(')
        return npos;
    size_t q = p + 1;
    while (q < s.size()) {
        char c = s[q];
        // An escaped closing character does not end the title. The backslash stays in `raw` for
        // the caller to decode.
        if (c == '\\' && q + 1 < s.size() && is_ascii_punctuation(s[q + 1])) {
            q += 2;
            continue;
        }
        if (c == close) {
            *raw = std::string(s.substr(p + 1, q - p - 1));
            return q + 1;
        }
        if (open == '(' && c == '(')
            return npos;
        // A blank line ends any title.
        if (is_line_ending(c)) {
            size_t r = q + 1;
            if (c == '\r' && r < s.size() && s[r] == '\n')
                ++r;
            while (r < s.size() && is_space_or_tab(s[r]))
                ++r;
            if (r < s.size() && is_line_ending(s[r]))
                return npos;
        }
        ++q;
    }
    return npos;
}

// Returns the offset after the "]". An empty "[]" is accepted and gives p + 2, which
// parse_close_bracket takes as the sign of a collapsed reference.
size_t scan_link_label(std::string_view s, size_t p)
{
    if (p >= s.size() || s[p] != '[')
        return npos;
    size_t q = p + 1;
    bool nonblank = false;
    while (q < s.size()) {
        char c = s[q];
        if (c == '\\' && q + 1 < s.size() && is_ascii_punctuation(s[q + 1])) {
            q += 2;
            nonblank = true;
            continue;
        }
        // A label may hold no unescaped "[", so the search never runs into another bracket pair.
        if (c == '[')
            return npos;
        if (c == ']') {
            if (q - p - 1 > 999)
                return npos;
            (void)nonblank;
            return q + 1;
        }
        if (!is_whitespace(c))
            nonblank = true;
        ++q;
    }
    return npos;
}

// Returns the offset after a comment, CDATA section, declaration, processing instruction, closing
// tag or opening tag at `p`, or npos. It checks form only: names are not looked up, nor are tags
// paired.
size_t scan_html_tag(std::string_view s, size_t p)
{
    if (p >= s.size() || s[p] != '<')
        return npos;
    size_t q = p + 1;
    auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
    auto skip_ws = [&](size_t i, bool& any) {
        any = false;
        while (i < s.size() && is_whitespace(s[i])) {
            ++i;
            any = true;
        }
        return i;
    };
    char c = at(q);
    if (c == '!') {
        if (s.substr(q, 3) == "!--") {
            // Comment: "<!-->" and "<!--->" count too.
            size_t r = q + 3;
            if (at(r) == '>')
                return r + 1;
            if (at(r) == '-' && at(r + 1) == '>')
                return r + 2;
            size_t e = s.find("-->", r);
            return e == npos ? npos : e + 3;
        }
        if (s.substr(q, 8) == "![CDATA[") {
            size_t e = s.find("]]>", q + 8);
            return e == npos ? npos : e + 3;
        }
        if (is_alpha(at(q + 1))) {
            size_t e = s.find('>', q + 1);
            return e == npos ? npos : e + 1;
        }
        return npos;
    }
    if (c == '?') {
        // The search starts after the "?" of the opening, so that "<?>" does not use the same
        // character twice.
        size_t e = s.find("?>", q + 1);
        return e == npos ? npos : e + 2;
    }
    if (c == '/') {
        size_t r = q + 1;
        if (!is_alpha(at(r)))
            return npos;
        // A closing tag takes a name and whitespace, and no attributes.
        while (is_alnum(at(r)) || at(r) == '-')
            ++r;
        bool any;
        r = skip_ws(r, any);
        return at(r) == '>' ? r + 1 : npos;
    }
    if (!is_alpha(c))
        return npos;
    size_t r = q;
    while (is_alnum(at(r)) || at(r) == '-')
        ++r;
    while (true) {
        bool ws;
        size_t a = skip_ws(r, ws);
        if (at(a) == '>')
            return a + 1;
        if (at(a) == '/' && at(a + 1) == '>')
            return a + 2;
        // An attribute needs whitespace before it, so <a b="c"d> is refused: after the quoted
        // value comes "d" with nothing between.
        if (!ws)
            return npos;
        char n = at(a);
        if (!(is_alpha(n) || n == '_' || n == ':'))
            return npos;
        size_t b = a + 1;
        while (is_alnum(at(b)) || at(b) == '_' || at(b) == '.' || at(b) == ':' || at(b) == '-')
            ++b;
        bool ws2;
        size_t e = skip_ws(b, ws2);
        if (at(e) == '=') {
            size_t v = skip_ws(e + 1, ws2);
            char qch = at(v);
            if (qch == '"' || qch == '\'') {
                // A quoted value runs to the next quote of the same kind and may hold ">" and line
                // endings on the way.
                size_t close = s.find(qch, v + 1);
                if (close == npos)
                    return npos;
                r = close + 1;
            } else {
                size_t w = v;
                while (w < s.size() && !is_whitespace(s[w]) && s[w] != '"' && s[w] != '\'' && s[w] != '=' &&
                       s[w] != '<' && s[w] != '>' && s[w] != '`')
                    ++w;
                if (w == v)
                    return npos;
                r = w;
            }
        } else {
            // An attribute without a value. Going back to just after the name, and not past the
            // whitespace, lets the next turn see the whitespace that another attribute needs.
            r = b;
        }
    }
}

// `pos` must be at the "{". The scan counts braces and nothing else: "{a{b}}" goes to depth 2 and
// back, and returns 6. npos means the text ended first.
size_t scan_mdx_expression(std::string_view s, size_t pos)
{
    int depth = 0;
    for (size_t i = pos; i < s.size(); ++i) {
        if (s[i] == '{')
            ++depth;
        else if (s[i] == '}' && --depth == 0)
            return i + 1;
    }
    return npos;
}

namespace {

// Every byte from 0x80 up is accepted, so names may use any non-ASCII letter without being
// decoded. Digits and hyphens are allowed only after the first character.
bool jsx_name_start(char c) { return is_alpha(c) || c == '$' || c == '_' || static_cast<unsigned char>(c) >= 0x80; }
bool jsx_name_char(char c) { return jsx_name_start(c) || is_digit(c) || c == '-'; }

std::string describe(std::string_view s, size_t p)
{
    if (p >= s.size())
        return "end of file";
    return std::string("character `") + s[p] + "`";
}

} // namespace

// Reads one tag from the "<" at `pos`. The kind is set only for closing and self-closing tags and
// attributes are appended, so `tag` must come in fresh and of the open kind. On failure `error`
// and `error_at` tell where and why.
bool scan_jsx_tag(std::string_view s, size_t pos, JsxTag& tag, std::string& error, size_t& error_at)
{
    size_t p = pos + 1;
    auto skip = [&]() {
        while (p < s.size() && is_whitespace(s[p]))
            ++p;
    };
    // Describes the character at `p`, so `p` must stand at the offending place when this is
    // called.
    auto fail = [&](const std::string& message) {
        error = "Unexpected " + describe(s, p) + " " + message;
        error_at = p;
        return false;
    };
    auto name = [&](std::string& out) {
        size_t start = p;
        while (p < s.size() && jsx_name_char(s[p]))
            ++p;
        out = std::string(s.substr(start, p - start));
    };
    skip();
    if (p < s.size() && s[p] == '/') {
        tag.kind = JsxTag::Kind::Close;
        ++p;
        skip();
    }
    if (p < s.size() && s[p] == '>') {
        // "<>" and "</>" leave the name unset, which is how nest_jsx pairs them with each other.
        tag.end = p + 1;
        return true;  // a fragment
    }
    if (p >= s.size() || !jsx_name_start(s[p]))
        return fail("before name, expected a character that can start a name, such as a letter, `$`, or `_`");
    std::string n;
    name(n);
    // Covers member names such as "a.b" and namespaced ones such as "a:b". Each separator must be
    // followed directly by a name.
    while (p < s.size() && (s[p] == '.' || s[p] == ':')) {
        char sep = s[p++];
        if (p >= s.size() || !jsx_name_start(s[p]))
            return fail("in name, expected a name character");
        std::string part;
        name(part);
        n += sep;
        n += part;
    }
    tag.name = n;
    while (true) {
        skip();
        if (p >= s.size())
            return fail("in tag, expected an attribute or the end of the tag");
        char c = s[p];
        if (c == '>') {
            tag.end = p + 1;
            return true;
        }
        // The slash is looked at only in an opening tag; in "</a/>" it falls to the error for
        // closing tags below.
        if (c == '/' && tag.kind == JsxTag::Kind::Open) {
            ++p;
            skip();
            if (p >= s.size() || s[p] != '>')
                return fail("after self-closing slash, expected `>` to end the tag");
            tag.kind = JsxTag::Kind::SelfClosing;
            tag.end = p + 1;
            return true;
        }
        if (tag.kind == JsxTag::Kind::Close)
            return fail("after name, expected `>` to end the closing tag");
        if (c == '{') {
            size_t e = scan_mdx_expression(s, p);
            if (e == npos)
                return fail("in expression, expected a corresponding closing brace for `{`");
            JsxAttribute a;
            a.expression = true;
            // An expression in place of an attribute, such as a spread, has no name of its own;
            // the text between its braces is stored there instead.
            a.name = std::string(s.substr(p + 1, e - p - 2));
            tag.attributes.push_back(a);
            p = e;
            continue;
        }
        if (!jsx_name_start(c))
            return fail("before attribute name, expected a character that can start an attribute name");
        JsxAttribute a;
        name(a.name);
        if (p < s.size() && s[p] == ':') {
            ++p;
            std::string local;
            name(local);
            a.name += ":" + local;
        }
        skip();
        // Without "=" the attribute is kept with its value untouched.
        if (p < s.size() && s[p] == '=') {
            ++p;
            skip();
            if (p >= s.size())
                return fail("before attribute value, expected a character that can start an attribute value");
            char q = s[p];
            if (q == '"' || q == '\'') {
                size_t close = s.find(q, p + 1);
                if (close == npos) {
                    // Moves to the end, so that the message speaks of the end of the file and not
                    // of the opening quote.
                    p = s.size();
                    return fail("in attribute value, expected a corresponding closing quote");
                }
                // Backslashes are ordinary characters in these strings: the search stops at the
                // first matching quote, and only character references are decoded.
                a.value = decode_references(s.substr(p + 1, close - p - 1));
                p = close + 1;
            } else if (q == '{') {
                size_t e = scan_mdx_expression(s, p);
                if (e == npos)
                    return fail("in attribute value expression, expected a corresponding closing brace for `{`");
                // The text between the braces is kept raw; the flag set next tells it apart from a
                // quoted string with the same characters.
                a.value = std::string(s.substr(p + 1, e - p - 2));
                a.value_is_expression = true;
                p = e;
            } else {
                return fail("before attribute value, expected a character that can start an attribute value, "
                            "such as `\"`, `'`, or `{`");
            }
        }
        tag.attributes.push_back(std::move(a));
    }
}

} // namespace text::markdown::detail
