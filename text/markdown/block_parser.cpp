// Block structure: lines are read one at a time; open containers are matched from the
// root down, new blocks start where a container stops matching, and leaves collect their
// lines. Positions are byte offsets kept on every block and turned into points at the end.
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/pieces_at_once.hpp"
#include "base/utf8.hpp"
#include "text/markdown/entities.hpp"
#include "text/markdown/internal.hpp"

namespace text::markdown {

using namespace detail;

namespace detail {

// Records the offset at which each line starts. "\r\n" counts as one ending because its "\r" is
// passed over, so "a\r\nb" has starts 0 and 3. A text that ends in a line ending gets one more,
// empty line at its end.
LineIndex::LineIndex(std::string_view source)
{
    m_starts.push_back(0);
    m_lf_only = source.find('\r') == std::string_view::npos;
    if (m_lf_only) {
        // Nearly every text has "\n" alone: memchr finds those faster than a byte loop.
        for (size_t i = source.find('\n'); i != std::string_view::npos; i = source.find('\n', i + 1))
            m_starts.push_back(i + 1);
    } else {
        for (size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\n' || (source[i] == '\r' && (i + 1 >= source.size() || source[i + 1] != '\n')))
                m_starts.push_back(i + 1);
        }
    }
    // One entry for each block of 1 << block_shift bytes: the line that holds the block's first
    // byte. The extra entry lets an offset equal to the source size find its block too.
    m_block_lines.resize((source.size() >> block_shift) + 1);
    size_t line = 0;
    for (size_t block = 0; block < m_block_lines.size(); ++block) {
        // `line` is not reset between blocks. Both sequences rise, so the whole table costs one
        // pass over the line starts.
        while (line + 1 < m_starts.size() && m_starts[line + 1] <= block << block_shift)
            ++line;
        m_block_lines[block] = static_cast<uint32_t>(line);
    }
}

Point LineIndex::point(size_t offset) const
{
    // The line holding the block's first byte, then on to the last line start at or before
    // `offset`: a few steps, wherever the asks jump.
    size_t block = std::min(offset >> block_shift, m_block_lines.size() - 1);
    size_t index = m_block_lines[block];
    while (index + 1 < m_starts.size() && m_starts[index + 1] <= offset)
        ++index;
    return Point { static_cast<uint32_t>(index + 1), static_cast<uint32_t>(offset - m_starts[index] + 1), offset };
}

// Maps an offset in the joined text back to the source. The piece before the first one that starts
// later holds the offset: with pieces {0, 10} and {5, 20}, text offset 7 gives 20 + (7 - 5) = 22.
size_t InlineSource::source_of(size_t text_offset) const
{
    auto it = std::upper_bound(pieces.begin(), pieces.end(), text_offset,
                               [](size_t off, const Piece& p) { return off < p.text_offset; });
    if (it == pieces.begin())
        return pieces.empty() ? 0 : pieces.front().source_offset;
    --it;
    // An offset past the end of the last piece is counted on from that piece, so the end of the
    // text maps to the byte after its last one.
    return it->source_offset + (text_offset - it->text_offset);
}

void InlineSource::reserve_lines(size_t lines, size_t bytes)
{
    pieces.reserve(lines);
    text.reserve(bytes);
}

void InlineSource::append(std::string_view source, size_t start, size_t end)
{
    // The piece is recorded before the text grows, since the old size is where the new range
    // begins. Pieces appended this way are in rising text order, which the search in source_of
    // needs.
    pieces.push_back({ text.size(), start });
    text.append(source.substr(start, end - start));
}

} // namespace detail

// Folds a label to the key under which definitions and footnotes are stored: outer whitespace
// goes, inner runs become one space, case is folded. " Foo \n Bar " gives "foo bar"; an empty or
// blank label gives the empty string.
std::string normalize_label(std::string_view label)
{
    std::string collapsed;
    bool space = false;
    bool ascii = true;
    for (char c : label) {
        if (is_whitespace(c)) {
            space = true;
            continue;
        }
        // A space is written when the next visible byte arrives, so leading and trailing runs
        // leave nothing behind.
        if (space && !collapsed.empty())
            collapsed += ' ';
        space = false;
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        collapsed += c;
    }
    // Pure ASCII needs no Unicode folding, so the ICU conversions are skipped for it.
    if (ascii) {
        for (char& c : collapsed)
            c = ascii_lower(c);
        return collapsed;
    }
    // Lower, upper, then lower again, so that characters whose folds differ ("ß" and "SS")
    // compare equal, as reference implementations do.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(collapsed);
    u.toLower(icu::Locale::getRoot()).toUpper(icu::Locale::getRoot()).toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

namespace {

enum class ListKind : uint8_t { Bullet, Ordered };

// What a list marker says, kept on the list and on each item. Items share a list when kind, bullet
// and delimiter agree. A following line belongs to an item when it is indented by marker_offset +
// padding columns: "  - a" has offset 2 and padding 2, so 4 columns.
struct ListData {
    ListKind kind { ListKind::Bullet };
    char bullet { 0 };
    char delimiter { 0 };
    uint32_t start { 1 };
    size_t marker_offset { 0 };
    // Columns from the start of the marker to the item's content, not the count of spaces after
    // it.
    size_t padding { 0 };
};

struct Line {
    size_t start;  // source offset of the first content byte
    size_t end;    // source offset after the content, before the line ending
    // Source offset after the line ending; equal to `end` on a last line without one. Joining up
    // to here keeps the line break in a paragraph's text.
    size_t eol_end;
    std::string text;  // content (a partly used tab gives spaces), kept for code, math and HTML
};

// A node of the block tree while it is being built. Parents own their children, and `parent`
// points back up. One struct serves all block types, so which fields mean something depends on
// `type`, and a paragraph can turn into a heading or a table in place.
struct Block {
    NodeType type { NodeType::Root };
    Block* parent { nullptr };
    std::vector<std::unique_ptr<Block>> children;
    bool open { true };
    size_t start { 0 };
    size_t end { 0 };
    bool last_line_blank { false };
    // Set by run() once the tree is complete; to_node reads it to decide whether lists and items
    // are loose.
    bool ends_with_blank { false };
    // Set by run() on blocks that reach the end of the source, just before they are finalized, so
    // that finalize can stretch an unclosed block to the end.
    bool open_at_eof { false };
    // Raw material that shrinks as it is used: definitions take lines from the front, a table head
    // is taken from the back, and finalize turns a table's lines into rows.
    std::vector<Line> lines;
    ListData list;
    // code and math fences
    bool fenced { false };
    char fence_char { 0 };
    size_t fence_length { 0 };
    // Indentation of the opening fence in columns; each content line loses up to this much.
    size_t fence_offset { 0 };
    std::string info;
    // Doubles as the closed mark of an MDX element, so a set flag on an MdxJsxFlowElement means
    // its closing tag was met or it closed itself.
    bool fence_closed { false };
    int html_type { 0 };
    uint8_t level { 0 };
    bool setext { false };
    size_t content_start { 0 };  // ATX heading content range
    size_t content_end { 0 };
    std::string label;           // footnote definition
    std::vector<Align> align;    // table
    struct Cell {
        size_t start, end;              // cell range (with its leading pipe)
        size_t content_start, content_end;
    };
    // One table row with source ranges only; the cells' text is parsed later, from the source.
    struct Row {
        size_t start, end;
        std::vector<Cell> cells;
    };
    // The head row is first and the delimiter row second; to_node depends on that order when it
    // skips index 1.
    std::vector<Row> rows;
    // definitions taken from the start of a paragraph
    struct Definition {
        size_t start, end;
        std::string label;
        std::string identifier;
        std::string url;
        std::optional<std::string> title;
    };
    std::vector<Definition> definitions;
    // Filled when the block starts, because the scan of the tag or expression has its parts at
    // hand then; to_node copies it into the tree.
    Node mdx_node;  // parsed flow expression or JSX element
    bool has_mdx_node { false };
};

// Types that collect raw lines. incorporate_line uses this to hand a line straight to an open
// code, math or HTML block, and makes its own exceptions for paragraphs and tables.
bool accepts_lines(NodeType t)
{
    return t == NodeType::Paragraph || t == NodeType::Code || t == NodeType::Html || t == NodeType::Math ||
           t == NodeType::Table;
}

// The nesting rule that add_child enforces by closing blocks. Items go into lists and nothing else
// does; every type that falls to the default is a leaf.
bool can_contain(NodeType parent, NodeType child)
{
    switch (parent) {
    case NodeType::Root:
    case NodeType::Blockquote:
    case NodeType::ListItem:
    case NodeType::FootnoteDefinition:
    case NodeType::MdxJsxFlowElement:
        return child != NodeType::ListItem;
    case NodeType::List:
        return child == NodeType::ListItem;
    default:
        return false;
    }
}

// Names that open an HTML block of kind 6. They are compared with a lower-cased name, so a new
// entry must be lower case.
const char* const block_tag_names[] = {
    "address", "article", "aside", "base", "basefont", "blockquote", "body", "caption", "center", "col",
    "colgroup", "dd", "details", "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure",
    "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hr",
    "html", "iframe", "legend", "li", "link", "main", "menu", "menuitem", "nav", "noframes", "ol",
    "optgroup", "option", "p", "param", "search", "section", "summary", "table", "tbody", "td", "tfoot",
    "th", "thead", "title", "tr", "track", "ul",
};


bool contains_ci(std::string_view text, std::string_view word)
{
    if (text.size() < word.size())
        return false;
    for (size_t i = 0; i + word.size() <= text.size(); ++i)
        if (base::utf8::starts_with_ascii_lower(text, i, word))
            return true;
    return false;
}

// The kind (1 to 7) of HTML block that `rest` (from its "<") opens, or 0.
int html_block_start(std::string_view rest, bool interrupts_paragraph)
{
    if (rest.size() < 2 || rest[0] != '<')
        return 0;
    // A name must end here, so "<pre>" and "<pre class" open kind 1 and "<preset>" does not. The
    // end of the line counts as an end.
    auto tag_end = [&](size_t p) { return p >= rest.size() || is_space_or_tab(rest[p]) || rest[p] == '>'; };
    for (std::string_view name : { "pre", "script", "style", "textarea" })
        if (base::utf8::starts_with_ascii_lower(rest, 1, name) && tag_end(1 + name.size()))
            return 1;
    if (rest.substr(0, 4) == "<!--")
        return 2;
    if (rest.substr(0, 2) == "<?")
        return 3;
    if (rest.size() > 2 && rest[1] == '!' && is_alpha(rest[2]))
        return 4;
    if (rest.substr(0, 9) == "<![CDATA[")
        return 5;
    // Kind 6 accepts opening and closing tags alike, so a "/" after the "<" is stepped over before
    // the name is read.
    size_t p = 1;
    if (p < rest.size() && rest[p] == '/')
        ++p;
    size_t name_start = p;
    while (p < rest.size() && is_alnum(rest[p]))
        ++p;
    if (p > name_start) {
        std::string name;
        for (size_t i = name_start; i < p; ++i)
            name += ascii_lower(rest[i]);
        // The scan stops at the first byte that is not a letter or digit, so what follows has to
        // be checked: "<p>" and "<p/>" count, while "<p-x>" reads the name "p" but does not end
        // there.
        bool ends = p >= rest.size() || is_space_or_tab(rest[p]) || rest[p] == '>' ||
                    (rest[p] == '/' && p + 1 < rest.size() && rest[p + 1] == '>');
        if (ends)
            for (const char* n : block_tag_names)
                if (name == n)
                    return 6;
    }
    // Kind 7 takes any complete tag and is therefore not allowed to break into a paragraph, where
    // such a tag is inline content.
    if (!interrupts_paragraph) {
        size_t end = scan_html_tag(rest, 0);
        if (end != std::string_view::npos) {
            // An open or closing tag alone on its line (not a comment or the like).
            bool is_tag = rest[1] == '/' || is_alpha(rest[1]);
            if (is_tag) {
                std::string_view name_part = rest.substr(rest[1] == '/' ? 2 : 1);
                size_t n = 0;
                while (n < name_part.size() && (is_alnum(name_part[n]) || name_part[n] == '-'))
                    ++n;
                std::string name;
                for (size_t i = 0; i < n; ++i)
                    name += ascii_lower(name_part[i]);
                // These names belong to kind 1, which looks at opening tags; without this test
                // "</pre>" alone on a line would come out as kind 7.
                bool type1 = name == "pre" || name == "script" || name == "style" || name == "textarea";
                // The tag must have the line to itself: "<span>" opens a block, "<span> x" is left
                // to the inline parser.
                size_t q = end;
                while (q < rest.size() && is_space_or_tab(rest[q]))
                    ++q;
                if (!type1 && q == rest.size())
                    return 7;
            }
        }
    }
    return 0;
}

// Tells whether this line closes the block. incorporate_line also asks for the opening line, so
// "<!-- a -->" is a block of one line. Kinds 6 and 7 give false here because a blank line ends
// them, which continues() handles.
bool html_block_ends(int type, std::string_view line)
{
    switch (type) {
    case 1:
        // Any of the four closing tags ends the block, whichever of them opened it.
        return contains_ci(line, "</pre>") || contains_ci(line, "</script>") || contains_ci(line, "</style>") ||
               contains_ci(line, "</textarea>");
    case 2:
        return line.find("-->") != std::string_view::npos;
    case 3:
        return line.find("?>") != std::string_view::npos;
    case 4:
        return line.find('>') != std::string_view::npos;
    case 5:
        return line.find("]]>") != std::string_view::npos;
    default:
        return false;
    }
}

// Works in two phases. First run() feeds each line to incorporate_line, which matches open blocks,
// opens new ones and stores text; then the finished tree is corrected and to_node converts it,
// parsing inline content on the way. Inlines have to wait for the second phase because a reference
// may come before its definition. An object serves one run.
class BlockParser {
public:
    BlockParser(std::string_view source, const ParseOptions& options)
        : m_source(source), m_options(options), m_index(source)
    {
        m_root = std::make_unique<Block>();
        m_root->type = NodeType::Root;
        m_tip = m_root.get();
        // Definitions and footnotes known from before are put in first. take_definitions keeps an
        // existing entry, so these win over a definition of the same label in this source.
        if (options.earlier) {
            m_definitions = options.earlier->links;
            m_footnotes = options.earlier->footnotes;
        }
    }

    base::Result<Node> run();

private:
    // line state
    std::string_view m_line;
    size_t m_line_start { 0 };
    size_t m_line_eol_end { 0 };
    // m_offset counts bytes of m_line and m_column counts columns with tab stops every 4. They
    // move together; parse_list_marker, which steps back, has to restore both.
    size_t m_offset { 0 };
    size_t m_column { 0 };
    // This group is written by find_next_nonspace for the position at that moment. After moving
    // m_offset the values describe the old position until it is called again.
    size_t m_next_nonspace { 0 };
    size_t m_next_nonspace_column { 0 };
    size_t m_indent { 0 };
    bool m_indented { false };
    bool m_blank { false };
    // Set while m_column stands inside a tab that m_offset still points at; rest_text gives the
    // tab's remaining columns as spaces.
    bool m_partially_consumed_tab { false };
    // False while blocks below m_last_matched_container are still open although the current line
    // did not match them.
    bool m_all_closed { true };
    Block* m_last_matched_container { nullptr };
    // The tip as it was when the line began: the deepest block that close_unmatched_blocks may
    // have to close.
    Block* m_old_tip { nullptr };
    // The deepest open block, which takes the next line or child. It points into the tree owned by
    // m_root.
    Block* m_tip { nullptr };
    size_t m_last_line_length { 0 };

    std::string_view m_source;
    const ParseOptions& m_options;
    LineIndex m_index;
    std::unique_ptr<Block> m_root;
    // Keyed by normalized label; the first definition of a label is kept.
    std::map<std::string, DefinitionInfo> m_definitions;
    std::set<std::string> m_footnotes;
    // Set when a flow construct fails to parse; incorporate_line then returns early and run()
    // hands the error out.
    std::optional<base::Error> m_error;
    size_t m_skip_until { 0 };  // lines starting before this were taken by a flow expression
    Node m_frontmatter;
    bool m_has_frontmatter { false };

    // Past the end this gives "\n", so the end of the line looks like a line ending and callers
    // need no bounds check. m_line itself holds no line ending.
    char peek(size_t pos) const { return pos < m_line.size() ? m_line[pos] : '\n'; }
    void find_next_nonspace();
    void advance_next_nonspace();
    void advance_offset(size_t count, bool columns);
    void incorporate_line();
    // A quote ends after the last marker that continued it (with a blank rest of line).
    void note_quote_line(Block* quote)
    {
        size_t p = m_offset;
        while (p < m_line.size() && is_space_or_tab(m_line[p]))
            ++p;
        // For "> a" the end is where the content begins and the paragraph inside extends it later;
        // for ">  " it is the end of the line. The maximum keeps the end from moving back.
        quote->end = std::max(quote->end, m_line_start + (p == m_line.size() ? m_line.size() : m_offset));
    }
    int continues(Block* block);
    int try_block_starts(Block*& container);
    Block* add_child(NodeType type, size_t start);
    void close_unmatched_blocks();
    void finalize(Block* block);
    void add_line();
    std::string rest_text();
    void scan_frontmatter(size_t& first_line_offset);
    bool try_table(Block* paragraph);
    void take_definitions(Block* paragraph);
    Node to_node(Block* block, const Context& context);
    // The root's children built in pieces on a few threads, when the split asks for it; false
    // when it does not (nothing done then).
    bool root_in_pieces(Node& root, const Context& context);
    // The link reference definitions taken from the start of a paragraph, as nodes.
    void push_definitions(const Block& paragraph, std::vector<Node>& into)
    {
        for (const auto& def : paragraph.definitions) {
            Node d;
            d.type = NodeType::Definition;
            d.position = m_index.position(def.start, def.end);
            d.url = def.url;
            d.title = def.title;
            d.label = def.label;
            d.identifier = def.identifier;
            into.push_back(std::move(d));
        }
    }
    void inline_content(Node& node, const InlineSource& input, const Context& context);
    Node paragraph_node(Block* block, const Context& context, bool task_candidate, std::optional<bool>* checked);
    void table_row(Node& row_node, const Block::Row& row, const Context& context, size_t column_count);
    bool parse_list_marker(Block* container, ListData& data);
    // The first byte that the joined text of `lines` holds (as paragraph_node joins them), or -1.
    int first_byte(const std::vector<Line>& lines) const
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            // Each line but the last counts with its line ending, so an empty line in between
            // yields its "\n" or "\r" rather than being skipped.
            size_t end = i + 1 < lines.size() ? lines[i].eol_end : lines[i].end;
            if (end > lines[i].start)
                return static_cast<unsigned char>(m_source[lines[i].start]);
        }
        return -1;
    }
    // The line texts one after another, a "\n" between two.
    static std::string join_line_texts(const std::vector<Line>& lines)
    {
        size_t size = lines.empty() ? 0 : lines.size() - 1;
        for (const auto& l : lines)
            size += l.text.size();
        std::string value;
        value.reserve(size);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                value += '\n';
            value += lines[i].text;
        }
        return value;
    }
    // An upper bound of the joined text's length.
    static size_t span_of(const std::vector<Line>& lines)
    {
        // Line prefixes such as "> " between the lines are counted too, so this can exceed the
        // real length, which does no harm when reserving.
        return lines.empty() || lines.back().end < lines.front().start ? 0 : lines.back().end - lines.front().start;
    }
    base::Result<bool> try_mdx_flow(Block* container);
};

// Looks ahead without moving. The indentation is measured from m_column, so inside a container it
// counts from the container's content. A tab goes to the next multiple of 4: from column 1 it
// leads to column 4 and adds 3. Four columns or more make the line indented.
void BlockParser::find_next_nonspace()
{
    size_t i = m_offset;
    size_t cols = m_column;
    char c;
    while ((c = peek(i)) != '\n') {
        if (c == ' ') {
            ++i;
            ++cols;
        } else if (c == '\t') {
            ++i;
            cols += 4 - (cols % 4);
        } else {
            break;
        }
    }
    m_blank = (c == '\n');
    m_next_nonspace = i;
    m_next_nonspace_column = cols;
    m_indent = m_next_nonspace_column - m_column;
    m_indented = m_indent >= 4;
}

// Jumps to the position found by find_next_nonspace, which must have been called since the last
// move.
void BlockParser::advance_next_nonspace()
{
    m_offset = m_next_nonspace;
    m_column = m_next_nonspace_column;
    m_partially_consumed_tab = false;
}

// Moves by `count` columns or by `count` bytes. The difference shows at tabs: at column 0, one
// column of a tab leaves m_offset on it with m_column 1, while one byte takes the whole tab and
// sets m_column to 4. At the end of the line it stops early.
void BlockParser::advance_offset(size_t count, bool columns)
{
    while (count > 0 && m_offset < m_line.size()) {
        char c = m_line[m_offset];
        if (c == '\t') {
            size_t chars_to_tab = 4 - (m_column % 4);
            if (columns) {
                m_partially_consumed_tab = chars_to_tab > count;
                size_t chars_to_advance = std::min(chars_to_tab, count);
                m_column += chars_to_advance;
                // The byte is passed once all its columns are used. Until then m_offset stays and
                // the next call goes on with the rest of the tab.
                m_offset += m_partially_consumed_tab ? 0 : 1;
                count -= chars_to_advance;
            } else {
                m_partially_consumed_tab = false;
                m_column += chars_to_tab;
                m_offset += 1;
                count -= 1;
            }
        } else {
            m_partially_consumed_tab = false;
            m_offset += 1;
            m_column += 1;
            count -= 1;
        }
    }
}

// Adds a block below the tip and makes it the new tip, closing tips that cannot hold it. The root
// takes every type but ListItem, so the loop ends for those; an item may be added only while the
// tip is a list. Callers close unmatched blocks first, or the child would land in a block the line
// has left.
Block* BlockParser::add_child(NodeType type, size_t start)
{
    while (!can_contain(m_tip->type, type))
        finalize(m_tip);
    auto block = std::make_unique<Block>();
    block->type = type;
    block->start = start;
    block->end = start;
    block->parent = m_tip;
    // Children are held by unique_ptr, so this pointer stays good when the vector grows.
    Block* raw = block.get();
    m_tip->children.push_back(std::move(block));
    m_tip = raw;
    return raw;
}

// Closing is put off until the line is known to start something new, because a paragraph deeper
// down may still take it as a lazy continuation. Closing goes from the old tip upwards to the last
// matched container. A second call for the same line does nothing.
void BlockParser::close_unmatched_blocks()
{
    if (!m_all_closed) {
        while (m_old_tip != m_last_matched_container) {
            Block* parent = m_old_tip->parent;
            finalize(m_old_tip);
            m_old_tip = parent;
        }
        m_all_closed = true;
    }
}

std::string BlockParser::rest_text()
{
    std::string out;
    // The columns left of a half-used tab become spaces: with m_column at 2, two spaces and then
    // the text after the tab.
    if (m_partially_consumed_tab) {
        size_t chars_to_tab = 4 - (m_column % 4);
        out.append(chars_to_tab, ' ');
        return out + std::string(m_line.substr(m_offset + 1));
    }
    return std::string(m_line.substr(std::min(m_offset, m_line.size())));
}

// Stores the rest of the line on the tip, so the intended block must be the tip when this is
// called.
void BlockParser::add_line()
{
    Line line;
    line.start = m_line_start + std::min(m_offset, m_line.size()) + (m_partially_consumed_tab ? 1 : 0);
    line.end = m_line_start + m_line.size();
    line.eol_end = m_line_eol_end;
    // Only code, math and HTML blocks take their value from the line texts; the others
    // read their lines from the source by offset.
    if (m_tip->type == NodeType::Code || m_tip->type == NodeType::Math || m_tip->type == NodeType::Html)
        line.text = rest_text();
    // A source offset cannot point into a tab, so the range begins at the tab itself while `text`
    // has the exact spaces.
    if (m_partially_consumed_tab)
        line.start = m_line_start + m_offset;
    m_tip->lines.push_back(std::move(line));
}

// 0: matched, 1: not matched, 2: matched and the line is used up (closing fence).
int BlockParser::continues(Block* block)
{
    // On a match the block's own prefix is consumed, so the next deeper block sees the line from
    // its content on. On a mismatch nothing is consumed, and the block starts are tried from the
    // same position.
    switch (block->type) {
    case NodeType::Root:
        return 0;
    case NodeType::Blockquote:
        if (!m_indented && peek(m_next_nonspace) == '>') {
            advance_next_nonspace();
            // The marker is taken as a byte and the blank after it as a column, so a tab after ">"
            // gives up one column and the rest still counts as indentation.
            advance_offset(1, false);
            if (is_space_or_tab(peek(m_offset)))
                advance_offset(1, true);
            note_quote_line(block);
            return 0;
        }
        return 1;
    case NodeType::ListItem:
        if (m_blank) {
            // An item that began with an empty line and still has no content ends at the next
            // blank line; otherwise blank lines stay in the item.
            if (block->children.empty())
                return 1;
            advance_next_nonspace();
            return 0;
        }
        // For "- a" the limit is 0 + 2 columns: "  b" continues the item and " b" does not, though
        // it may still join the paragraph lazily.
        if (m_indent >= block->list.marker_offset + block->list.padding) {
            advance_offset(block->list.marker_offset + block->list.padding, true);
            return 0;
        }
        return 1;
    case NodeType::FootnoteDefinition:
        if (m_blank) {
            advance_next_nonspace();
            return 0;
        }
        if (m_indent >= 4) {
            advance_offset(4, true);
            return 0;
        }
        return 1;
    case NodeType::List:
        // A list matches every line and leaves the decision to its last item. When that item
        // fails, the list is the container, and a new marker can add a sibling item.
        return 0;
    case NodeType::Heading:
    case NodeType::ThematicBreak:
    case NodeType::Definition:
    case NodeType::Yaml:
    case NodeType::Toml:
    case NodeType::MdxFlowExpression:
        return 1;
    case NodeType::MdxJsxFlowElement:
        // An open element holds blocks up to its closing tag; a self-closing one is a leaf.
        return block->fence_closed ? 1 : 0;
    case NodeType::Code:
    case NodeType::Math:
        if (block->fenced) {
            if (!m_indented && peek(m_next_nonspace) == block->fence_char) {
                size_t p = m_next_nonspace;
                while (p < m_line.size() && m_line[p] == block->fence_char)
                    ++p;
                size_t len = p - m_next_nonspace;
                while (p < m_line.size() && is_space_or_tab(m_line[p]))
                    ++p;
                // A closing fence is at least as long as the opening one and has nothing but
                // blanks after it: "````" closes "```", and "``" or "``` x" is content.
                if (len >= block->fence_length && p == m_line.size()) {
                    block->fence_closed = true;
                    block->end = m_line_start + m_line.size();
                    m_last_line_length = m_line_eol_end - m_line_start;
                    // This moves the tip to the parent. The returned 2 makes incorporate_line
                    // stop, so the fence line is not stored as content.
                    finalize(block);
                    return 2;
                }
            }
            // Removes at most the opening fence's indentation: after "  ```" the line "    x"
            // keeps two spaces, and " x" just loses its one.
            size_t i = block->fence_offset;
            while (i > 0 && is_space_or_tab(peek(m_offset))) {
                advance_offset(1, true);
                --i;
            }
            return 0;
        }
        if (m_indent >= 4) {
            advance_offset(4, true);
            return 0;
        }
        // A blank line with fewer than four columns stays in indented code, since more code may
        // follow; finalize drops those at the end.
        if (m_blank) {
            advance_next_nonspace();
            return 0;
        }
        return 1;
    case NodeType::Html:
        // Kinds 1 to 5 run over blank lines until their end marker, which is looked for after the
        // line has been stored.
        return (m_blank && (block->html_type == 6 || block->html_type == 7)) ? 1 : 0;
    case NodeType::Paragraph:
        // Any line with text matches here. Whether it interrupts the paragraph is found afterwards
        // by try_block_starts.
        return m_blank ? 1 : 0;
    case NodeType::Table:
        return m_blank ? 1 : 0;
    default:
        return 1;
    }
}

// Reads a bullet or number marker at the next non-blank. When it gives false the position has not
// moved, though `data` may be partly filled. When it gives true the line stands at the item's
// content and `padding` is set; marker_offset is left to the caller.
bool BlockParser::parse_list_marker(Block* container, ListData& data)
{
    if (m_indent >= 4)
        return false;
    std::string_view rest = m_line.substr(m_next_nonspace);
    size_t marker_len = 0;
    char c = rest.empty() ? '\n' : rest[0];
    if (c == '*' || c == '+' || c == '-') {
        data.kind = ListKind::Bullet;
        data.bullet = c;
        marker_len = 1;
    } else if (is_digit(c)) {
        size_t n = 0;
        // Reads up to ten digits to notice a number that is too long. With at most nine, 999999999
        // is the largest value, which fits uint32_t.
        while (n < rest.size() && n < 10 && is_digit(rest[n]))
            ++n;
        if (n > 9 || n >= rest.size() || (rest[n] != '.' && rest[n] != ')'))
            return false;
        // A numbered list can interrupt a paragraph only if it starts with 1, so a wrapped text
        // line such as "1986. A good year" stays text.
        if (container->type == NodeType::Paragraph && rest.substr(0, n) != "1")
            return false;
        data.kind = ListKind::Ordered;
        data.start = static_cast<uint32_t>(std::stoul(std::string(rest.substr(0, n))));
        data.delimiter = rest[n];
        marker_len = n + 1;
    } else {
        return false;
    }
    char next = peek(m_next_nonspace + marker_len);
    if (next != '\n' && !is_space_or_tab(next))
        return false;
    // An empty item cannot interrupt a paragraph either: a lone "*" or "+" under text is part of
    // the text.
    if (container->type == NodeType::Paragraph) {
        size_t p = m_next_nonspace + marker_len;
        while (p < m_line.size() && is_space_or_tab(m_line[p]))
            ++p;
        if (p == m_line.size())
            return false;
    }
    advance_next_nonspace();
    advance_offset(marker_len, true);
    size_t spaces_start_col = m_column;
    size_t spaces_start_offset = m_offset;
    // Measures the blanks after the marker in columns and stops at five, as more makes no
    // difference.
    do {
        advance_offset(1, true);
        next = peek(m_offset);
    } while (m_column - spaces_start_col < 5 && is_space_or_tab(next));
    bool blank_item = peek(m_offset) == '\n';
    size_t spaces_after = m_column - spaces_start_col;
    // With five or more columns, or no content, one column belongs to the marker and the rest to
    // the content. "-   a" has 3 blanks and padding 4, while "-     a" has 5 and padding 2, which
    // leaves four columns that make indented code.
    if (spaces_after >= 5 || spaces_after < 1 || blank_item) {
        data.padding = marker_len + 1;
        m_column = spaces_start_col;
        m_offset = spaces_start_offset;
        if (is_space_or_tab(peek(m_offset)))
            advance_offset(1, true);
    } else {
        data.padding = marker_len + spaces_after;
    }
    return true;
}

// 0: no block start; 1: a container started; 2: a leaf started.
int BlockParser::try_block_starts(Block*& container)
{
    // The order of the tests decides between readings of the same line. "---" under a paragraph is
    // a heading before it can be a thematic break, and "- - -" is a thematic break before it can
    // be a list item. Each start consumes its marker, closes the unmatched blocks and adds its
    // block, which becomes the tip.
    char c = peek(m_next_nonspace);
    size_t at = m_line_start + m_next_nonspace;
    std::string_view rest = m_line.substr(std::min(m_next_nonspace, m_line.size()));

    // Block quote.
    if (!m_indented && c == '>') {
        advance_next_nonspace();
        advance_offset(1, false);
        if (is_space_or_tab(peek(m_offset)))
            advance_offset(1, true);
        close_unmatched_blocks();
        container = add_child(NodeType::Blockquote, at);
        note_quote_line(container);
        return 1;
    }
    // ATX heading.
    if (!m_indented && c == '#') {
        size_t n = 0;
        while (n < rest.size() && rest[n] == '#')
            ++n;
        // Seven "#" or a "#" directly followed by text is no heading; "#" alone is an empty one.
        if (n <= 6 && (n == rest.size() || is_space_or_tab(rest[n]))) {
            advance_next_nonspace();
            advance_offset(n, false);
            close_unmatched_blocks();
            Block* h = add_child(NodeType::Heading, at);
            h->level = static_cast<uint8_t>(n);
            size_t s = m_next_nonspace + n;
            size_t e = m_line.size();
            while (s < e && is_space_or_tab(m_line[s]))
                ++s;
            while (e > s && is_space_or_tab(m_line[e - 1]))
                --e;
            // A closing sequence of "#" counts only after whitespace (or as the whole content).
            size_t h_end = e;
            while (h_end > s && m_line[h_end - 1] == '#')
                --h_end;
            // "# a #" has the content "a", "# a#" keeps "a#", and "## ##" is empty because the run
            // reaches back to the start of the content.
            if (h_end < e && (h_end == s || is_space_or_tab(m_line[h_end - 1]))) {
                e = h_end;
                while (e > s && is_space_or_tab(m_line[e - 1]))
                    --e;
            }
            h->content_start = m_line_start + s;
            h->content_end = m_line_start + e;
            h->end = m_line_start + m_line.size();
            // Using the line up leaves nothing for incorporate_line to store as paragraph text.
            advance_offset(m_line.size() - m_offset, false);
            return 2;
        }
    }
    // Fenced code and math.
    if (!m_indented && (c == '`' || c == '~' || (c == '$' && m_options.math))) {
        size_t n = 0;
        while (n < rest.size() && rest[n] == c)
            ++n;
        // Math needs two "$", code three characters. For "`" and "$" the rest may not hold the
        // character again, so "```a```" stays inline code; "~" has no such limit.
        size_t min = c == '$' ? 2 : 3;
        bool ok = n >= min;
        if (ok && c != '~')
            ok = rest.substr(n).find(c) == std::string_view::npos;
        if (ok) {
            close_unmatched_blocks();
            Block* code = add_child(c == '$' ? NodeType::Math : NodeType::Code, at);
            code->fenced = true;
            code->fence_char = c;
            code->fence_length = n;
            code->fence_offset = m_indent;
            code->end = m_line_start + m_line.size();
            std::string_view info = rest.substr(n);
            while (!info.empty() && is_space_or_tab(info.front()))
                info.remove_prefix(1);
            while (!info.empty() && is_space_or_tab(info.back()))
                info.remove_suffix(1);
            // Kept as written; to_node decodes it and splits it into language and meta.
            code->info = std::string(info);
            // The rest of this line is still stored as the block's first line by incorporate_line,
            // and finalize removes it. Changing one of the two means changing the other.
            advance_next_nonspace();
            advance_offset(n, false);
            return 2;
        }
    }
    // MDX flow expressions and JSX.
    if (m_options.mdx && !m_indented && (c == '{' || c == '<')) {
        auto started = try_mdx_flow(container);
        if (!started) {
            // The 0 returned here is not a result: incorporate_line checks m_error first and gives
            // up the line.
            m_error = started.error();
            return 0;
        }
        if (*started)
            return 2;
    }
    // HTML block.
    if (m_options.html && !m_options.mdx && !m_indented && c == '<') {
        // A matched paragraph as container means the tag would interrupt it, which rules out kind
        // 7.
        int type = html_block_start(rest, container->type == NodeType::Paragraph);
        if (type != 0) {
            close_unmatched_blocks();
            // Starts at the current position, not at the "<", because the indentation is part of
            // the HTML's value.
            Block* html = add_child(NodeType::Html, m_line_start + m_offset);
            html->html_type = type;
            return 2;
        }
    }
    // Setext heading underline, or the delimiter row of a table.
    if (!m_indented && container->type == NodeType::Paragraph && (c == '=' || c == '-')) {
        size_t n = 0;
        while (n < rest.size() && rest[n] == c)
            ++n;
        size_t p = n;
        while (p < rest.size() && is_space_or_tab(rest[p]))
            ++p;
        // The paragraph must also be the tip: an underline that did not match all open containers
        // cannot reach the text inside them.
        if (p == rest.size() && container == m_tip) {
            // Definitions are taken out first, since they cannot be heading text. If nothing is
            // left, this is no underline, and "---" can still become a thematic break below.
            take_definitions(container);
            if (!container->lines.empty()) {
                // The paragraph block itself becomes the heading and keeps its lines, which
                // to_node joins into the heading's content.
                container->type = NodeType::Heading;
                container->setext = true;
                container->level = c == '=' ? 1 : 2;
                container->end = m_line_start + m_line.size();
                advance_offset(m_line.size() - m_offset, false);
                return 2;
            }
        }
    }
    // Comes after the setext test, so a plain row of dashes under a paragraph has already become a
    // heading.
    if (m_options.gfm && !m_indented && container->type == NodeType::Paragraph && container == m_tip &&
        try_table(container)) {
        advance_offset(m_line.size() - m_offset, false);
        return 2;
    }
    // Thematic break.
    if (!m_indented && (c == '*' || c == '_' || c == '-')) {
        // Blanks may stand between and after the characters, but any other byte spoils it: "* * *"
        // counts, "**" is too short, "*** a" fails.
        size_t count = 0;
        bool ok = true;
        for (char x : rest) {
            if (x == c)
                ++count;
            else if (!is_space_or_tab(x)) {
                ok = false;
                break;
            }
        }
        if (ok && count >= 3) {
            close_unmatched_blocks();
            Block* hr = add_child(NodeType::ThematicBreak, at);
            hr->end = m_line_start + m_line.size();
            advance_offset(m_line.size() - m_offset, false);
            return 2;
        }
    }
    // GFM footnote definition.
    if (m_options.gfm && !m_indented && c == '[' && rest.size() > 2 && rest[1] == '^') {
        // The label runs to the first unescaped "]" and may hold neither whitespace nor "[". An
        // escaped character is skipped as a pair, so "\]" does not end it.
        size_t p = 2;
        while (p < rest.size() && rest[p] != ']' && !is_whitespace(rest[p]) && rest[p] != '[') {
            if (rest[p] == '\\' && p + 1 < rest.size() && is_ascii_punctuation(rest[p + 1]))
                ++p;
            ++p;
        }
        if (p > 2 && p < rest.size() && p - 2 <= 999 && rest[p] == ']' && p + 1 < rest.size() && rest[p + 1] == ':') {
            close_unmatched_blocks();
            Block* def = add_child(NodeType::FootnoteDefinition, at);
            def->label = std::string(rest.substr(2, p - 2));
            // The end is just after the colon: for "[^a]: x", p is 3 and the marker takes p + 2 =
            // 5 bytes. Content extends the end later.
            def->end = at + p + 2;
            // Entered while the lines are read, so that the inline phase also knows footnotes
            // defined further down.
            m_footnotes.insert(normalize_label(def->label));
            advance_next_nonspace();
            advance_offset(p + 2, false);
            // The content of the first line may follow after whitespace.
            find_next_nonspace();
            if (!m_blank)
                advance_next_nonspace();
            return 1;
        }
    }
    // List item.
    if (!m_indented || container->type == NodeType::List) {
        ListData data;
        if (parse_list_marker(container, data)) {
            close_unmatched_blocks();
            // m_indent still describes the position before the marker, because parse_list_marker
            // moves without calling find_next_nonspace.
            data.marker_offset = m_indent;
            // A marker of another sort starts a new list: "- a" followed by "+ b" gives two, as do
            // "1." and "1)". add_child closes the old list then, since a list cannot hold a list.
            if (m_tip->type != NodeType::List || !(m_tip->list.kind == data.kind && m_tip->list.bullet == data.bullet &&
                                                   m_tip->list.delimiter == data.delimiter)) {
                container = add_child(NodeType::List, at);
                container->list = data;
            }
            container = add_child(NodeType::ListItem, at);
            container->list = data;
            container->end = at + (data.kind == ListKind::Bullet ? 1 : std::to_string(data.start).size() + 1);
            // The written number can have leading zeros; the marker ends at its delimiter.
            if (data.kind == ListKind::Ordered) {
                // "007." has the start number 7, whose length alone would give 2 bytes; counting
                // the written digits gives 3 + 1 = 4.
                size_t p = at - m_line_start;
                while (p < m_line.size() && is_digit(m_line[p]))
                    ++p;
                container->end = m_line_start + p + 1;
            }
            // An item with nothing after its marker takes in the trailing blanks up to the end of
            // the line.
            if (m_line.find_first_not_of(" \t", container->end - m_line_start) == std::string_view::npos)
                container->end = m_line_start + m_line.size();
            return 1;
        }
    }
    // Indented code.
    if (m_indented && m_tip->type != NodeType::Paragraph && !m_blank) {
        size_t code_start = m_line_start + m_offset + (m_partially_consumed_tab ? 1 : 0);
        advance_offset(4, true);
        close_unmatched_blocks();
        add_child(NodeType::Code, code_start);
        return 2;
    }
    return 0;
}

// Handles one line in three steps: go down the open blocks as far as they match, open new blocks
// from there, then store what is left. The caller has set m_line, m_line_start and m_line_eol_end.
void BlockParser::incorporate_line()
{
    Block* container = m_root.get();
    m_old_tip = m_tip;
    m_offset = 0;
    m_column = 0;
    m_blank = false;
    m_partially_consumed_tab = false;

    bool all_matched = true;
    // The open blocks form a chain of last children, so looking at the last child of each level is
    // enough.
    while (!container->children.empty() && container->children.back()->open) {
        Block* last = container->children.back().get();
        find_next_nonspace();
        int r = continues(last);
        if (r == 0) {
            container = last;
        } else if (r == 1) {
            all_matched = false;
            break;
        } else {
            m_last_line_length = m_line.size();
            return;
        }
    }
    (void)all_matched;
    // When the walk reached the old tip, there is nothing to close later.
    m_all_closed = container == m_old_tip;
    m_last_matched_container = container;

    // An open code, math or HTML block takes the line as it is, so a "#" or "- " inside it starts
    // nothing. A paragraph or table can be interrupted and goes through the block starts.
    bool matched_leaf = container->type != NodeType::Paragraph && accepts_lines(container->type);
    if (container->type == NodeType::Table)
        matched_leaf = false;
    while (!matched_leaf) {
        find_next_nonspace();
        char c = peek(m_next_nonspace);
        // A cheap test that spares text lines the whole chain of starts. A new kind of block start
        // must have its first character listed here, or it is not tried.
        bool maybe_special = c == '#' || c == '`' || c == '~' || c == '*' || c == '+' || c == '_' || c == '=' ||
                             c == '<' || c == '>' || c == '-' || c == '[' || c == '{' || c == '$' || c == '|' ||
                             c == ':' || is_digit(c);
        if (!m_indented && !maybe_special) {
            advance_next_nonspace();
            break;
        }
        int r = try_block_starts(container);
        if (m_error)
            return;
        if (r == 1) {
            // A container may hold further starts on the same line: "> - a" opens a quote, then a
            // list with an item, and then goes on to the text.
            container = m_tip;
            continue;
        }
        if (r == 2) {
            container = m_tip;
            matched_leaf = true;
            break;
        }
        advance_next_nonspace();
        break;
    }

    // What remains of the line is text for the tip, or a lazy paragraph continuation.
    if (!m_all_closed && !m_blank && m_tip->type == NodeType::Paragraph) {
        add_line();
        m_tip->end = m_line_start + m_line.size();
    } else {
        close_unmatched_blocks();
        // After the closing above, the container is the tip, which add_line relies on.
        Block* t = container;
        if (m_blank && !t->children.empty())
            t->children.back()->last_line_blank = true;
        bool last_line_blank =
            m_blank && !(t->type == NodeType::Blockquote || (t->type == NodeType::Code && t->fenced) ||
                         t->type == NodeType::Math ||
                         (t->type == NodeType::ListItem && t->children.empty() && t->start == m_line_start + m_offset));
        for (Block* b = t; b; b = b->parent)
            b->last_line_blank = last_line_blank;

        switch (t->type) {
        case NodeType::Code:
        case NodeType::Math:
        case NodeType::Html:
            add_line();
            // The end follows each stored line except a blank one in indented code, as that may
            // turn out to be trailing.
            if (!m_blank || t->fenced || t->type == NodeType::Html)
                if (!(t->type == NodeType::Code && !t->fenced && m_blank))
                    t->end = m_line_start + m_line.size();
            if (t->type == NodeType::Html && html_block_ends(t->html_type, m_line.substr(std::min(m_offset, m_line.size()))))
                finalize(t);
            break;
        case NodeType::Paragraph:
            add_line();
            t->end = m_line_start + m_line.size();
            break;
        case NodeType::Table: {
            // A further row of the table (the delimiter row has used its line up).
            if (m_offset >= m_line.size())
                break;
            add_line();
            t->end = m_line_start + m_line.size();
            break;
        }
        case NodeType::Heading:
        case NodeType::ThematicBreak:
        case NodeType::MdxFlowExpression:
            break;
        // A container with text left gets a new paragraph, which begins at the first non-blank
        // byte. A blank or used-up line adds nothing.
        default:
            if (m_offset < m_line.size() && !m_blank) {
                Block* p = add_child(NodeType::Paragraph, m_line_start + m_next_nonspace);
                advance_next_nonspace();
                add_line();
                p->end = m_line_start + m_line.size();
            }
            break;
        }
    }
    m_last_line_length = m_line.size();
}

// Moves definitions from the paragraph's front into `definitions`, one for each turn of the loop,
// and stops at the first thing that is not a complete definition. The rest remains text, and
// `lines` can end up empty. Called by finalize, and earlier for a setext underline.
void BlockParser::take_definitions(Block* paragraph)
{
    // Link reference definitions at the start of a paragraph.
    while (!paragraph->lines.empty()) {
        // Nearly every paragraph starts with something other than "[": tell from its first
        // byte before joining all its lines.
        if (first_byte(paragraph->lines) != '[')
            return;
        // Works on the joined text because a definition can span lines; source_of leads back to
        // the source, past quote markers and indentation.
        InlineSource src;
        src.reserve_lines(paragraph->lines.size(), span_of(paragraph->lines));
        for (size_t i = 0; i < paragraph->lines.size(); ++i) {
            const Line& l = paragraph->lines[i];
            src.append(m_source, l.start, i + 1 < paragraph->lines.size() ? l.eol_end : l.end);
        }
        std::string_view t = src.text;
        if (t.empty() || t[0] != '[')
            return;
        size_t label_end = scan_link_label(t, 0);
        if (label_end == std::string_view::npos || label_end >= t.size() || t[label_end] != ':')
            return;
        // label_end is the offset after the "]": for "[foo]: /url" it is 5, so the label is the 3
        // bytes from offset 1.
        std::string label(t.substr(1, label_end - 2));
        if (m_options.gfm && !label.empty() && label[0] == '^')
            return;
        size_t p = label_end + 1;
        // Skips blanks with at most one line ending among them, which lets the destination or the
        // title stand on the next line.
        auto skip_ws_one_newline = [&](size_t q) {
            while (q < t.size() && is_space_or_tab(t[q]))
                ++q;
            if (q < t.size() && is_line_ending(t[q])) {
                q += (t[q] == '\r' && q + 1 < t.size() && t[q + 1] == '\n') ? 2 : 1;
                while (q < t.size() && is_space_or_tab(t[q]))
                    ++q;
            }
            return q;
        };
        p = skip_ws_one_newline(p);
        std::string raw_dest;
        size_t dest_end = scan_link_destination(t, p, &raw_dest);
        if (dest_end == std::string_view::npos || dest_end == p)
            return;
        // A destination must be followed by whitespace or the end.
        if (dest_end < t.size() && !is_whitespace(t[dest_end]))
            return;
        size_t def_end = dest_end;
        std::optional<std::string> title;
        size_t q = skip_ws_one_newline(dest_end);
        bool title_ok = false;
        // A title must be set off from the destination by whitespace, so q has to have moved.
        if (q > dest_end && q < t.size()) {
            std::string raw_title;
            size_t title_end = scan_link_title(t, q, &raw_title);
            if (title_end != std::string_view::npos) {
                size_t r = title_end;
                while (r < t.size() && is_space_or_tab(t[r]))
                    ++r;
                // A title counts only if nothing but blanks follows it on its line.
                if (r == t.size() || is_line_ending(t[r])) {
                    title = decode_escapes_and_references(raw_title);
                    def_end = title_end;
                    title_ok = true;
                }
            }
        }
        // A failed title need not spoil the definition if the destination ends its own line: with
        // [a]: /u and then "t" x on the next line, /u is defined and the second line stays text.
        // All on one line, it is no definition.
        if (!title_ok) {
            size_t r = dest_end;
            while (r < t.size() && is_space_or_tab(t[r]))
                ++r;
            if (r < t.size() && !is_line_ending(t[r]))
                return;
        }
        if (normalize_label(label).empty())
            return;
        while (def_end < t.size() && is_space_or_tab(t[def_end]))
            ++def_end;
        Block::Definition def;
        def.start = src.source_of(0);
        def.end = def_end == 0 ? src.source_of(0) : src.source_of(def_end - 1) + 1;
        // The label as written, line prefixes of continuation lines included.
        std::string raw_label = label.empty() ? label
                                              : std::string(m_source.substr(src.source_of(1),
                                                                            src.source_of(label_end - 2) + 1 -
                                                                                src.source_of(1)));
        def.label = decode_escapes_and_references(raw_label);
        def.identifier = normalize_label(label);
        def.url = decode_escapes_and_references(raw_dest);
        def.title = title;
        std::string key = normalize_label(label);
        // The first definition of a label decides what references get. A repeated one is still
        // recorded on the paragraph and becomes a node.
        if (!m_definitions.count(key))
            m_definitions[key] = DefinitionInfo { def.url, def.title };
        paragraph->definitions.push_back(std::move(def));
        // Drop the lines the definition used; the rest stays paragraph content.
        size_t r = def_end;
        while (r < t.size() && is_space_or_tab(t[r]))
            ++r;
        if (r < t.size() && is_line_ending(t[r]))
            r += (t[r] == '\r' && r + 1 < t.size() && t[r + 1] == '\n') ? 2 : 1;
        // Definitions end at a line end: the lines from the next line on stay content.
        size_t kept_from = r >= t.size() ? std::string_view::npos : src.source_of(r);
        // Whole lines are kept or dropped. When the definition reached the end of the text nothing
        // is kept, and the loop ends on the empty list.
        std::vector<Line> kept;
        for (const Line& l : paragraph->lines)
            if (kept_from != std::string_view::npos && l.start >= kept_from)
                kept.push_back(l);
        paragraph->lines = std::move(kept);
        // Moves the start along, so that the paragraph no longer covers its definitions.
        if (!paragraph->lines.empty())
            paragraph->start = paragraph->lines.front().start;
    }
}

// Splits a table row into cells at unescaped pipes (outside code spans pipes still
// split, as GitHub does).
std::vector<Block::Cell> split_row(std::string_view line, size_t base, size_t& row_start, size_t& row_end)
{
    // `base` is the source offset of the line's first byte, so all ranges come out as source
    // offsets. A cell has an outer range with its leading pipe and an inner one without blanks.
    std::vector<Block::Cell> cells;
    size_t s = 0;
    size_t e = line.size();
    while (s < e && is_space_or_tab(line[s]))
        ++s;
    while (e > s && is_space_or_tab(line[e - 1]))
        --e;
    row_start = base + s;
    row_end = base + e;
    std::vector<size_t> pipes;
    for (size_t i = s; i < e; ++i) {
        // A backslash hides the next byte, so "\|" does not split.
        if (line[i] == '\\' && i + 1 < e) {
            ++i;
            continue;
        }
        if (line[i] == '|')
            pipes.push_back(i);
    }
    size_t cell_start = s;
    size_t idx = 0;
    // A pipe at the start opens the first cell instead of ending an empty one.
    bool leading = !pipes.empty() && pipes[0] == s;
    if (leading)
        idx = 1;
    auto add = [&](size_t cs, size_t ce, size_t range_start, size_t range_end) {
        size_t a = cs, b = ce;
        while (a < b && is_space_or_tab(line[a]))
            ++a;
        while (b > a && is_space_or_tab(line[b - 1]))
            --b;
        cells.push_back({ base + range_start, base + range_end, base + a, base + b });
    };
    size_t range_start = s;
    cell_start = leading ? s + 1 : s;
    for (; idx < pipes.size(); ++idx) {
        size_t p = pipes[idx];
        add(cell_start, p, range_start, p);
        range_start = p;
        cell_start = p + 1;
    }
    // Text after the last pipe, or a row without pipes, makes a last cell. "| a | b |" ends in a
    // pipe, so it has two cells with ranges 0 to 4 and 4 to 9. A lone "|" has none.
    if (cell_start < e || pipes.empty() || pipes.back() != e - 1) {
        add(cell_start, e, range_start, e);
    } else if (!cells.empty()) {
        // A trailing pipe belongs to the last cell.
        cells.back().end = base + e;
    }
    return cells;
}

// Tests whether the current line is a delimiter row for the paragraph's last line. Until all
// checks have passed nothing is changed, so a false leaves the paragraph as it was. On success the
// table is the tip, and the caller uses up the line.
bool BlockParser::try_table(Block* paragraph)
{
    if (paragraph->lines.empty())
        return false;
    std::string_view line = m_line.substr(m_offset);
    size_t base = m_line_start + m_offset;
    size_t rs, re;
    std::vector<Block::Cell> delims = split_row(line, base, rs, re);
    if (delims.empty())
        return false;
    bool any_pipe = line.find('|') != std::string_view::npos;
    std::vector<Align> align;
    for (const auto& cell : delims) {
        std::string_view t = m_source.substr(cell.content_start, cell.content_end - cell.content_start);
        if (t.empty())
            return false;
        // ":--" aligns left, "--:" right, ":-:" to the center and "--" not at all. Without the
        // colons at least one dash must remain, so ":" alone fails.
        bool left = t.front() == ':';
        bool right = t.back() == ':';
        std::string_view dashes = t.substr(left ? 1 : 0);
        if (right && !dashes.empty())
            dashes.remove_suffix(1);
        if (dashes.empty())
            return false;
        for (char x : dashes)
            if (x != '-')
                return false;
        align.push_back(left && right ? Align::Center : left ? Align::Left : right ? Align::Right : Align::None);
    }
    if (!any_pipe && delims.size() == 1 && line.find(':') == std::string_view::npos) {
        // A lone "---" is a setext underline or a thematic break, never a table.
        return false;
    }
    const Line& head = paragraph->lines.back();
    size_t hs, he;
    std::vector<Block::Cell> head_cells = split_row(m_source.substr(head.start, head.end - head.start), head.start, hs, he);
    // The head must have as many cells as the delimiter row; with a different count both lines
    // stay paragraph text.
    if (head_cells.size() != delims.size())
        return false;
    // At least one of the two rows needs a pipe: "a" above ":-" is text.
    if (!any_pipe && m_source.substr(head.start, head.end - head.start).find('|') == std::string_view::npos)
        return false;
    if (paragraph->lines.size() > 1) {
        // The lines before the head row stay a paragraph of their own.
        Block* parent = paragraph->parent;
        auto table = std::make_unique<Block>();
        table->type = NodeType::Table;
        table->parent = parent;
        table->start = hs;
        // `head` refers to the line removed here, which is why its cells and range were worked out
        // before.
        paragraph->lines.pop_back();
        const Line& last = paragraph->lines.back();
        paragraph->end = last.end;
        // Finalizing takes definitions out of the remaining lines and moves the tip to the parent.
        // The table is then added as the next sibling by hand and made the tip.
        finalize(paragraph);
        Block* raw = table.get();
        parent->children.push_back(std::move(table));
        m_tip = raw;
        raw->align = align;
        raw->rows.push_back({ hs, he, head_cells });
        raw->end = m_line_start + m_line.size();
        raw->rows.push_back({ rs, re, delims });
        return true;
    }
    paragraph->type = NodeType::Table;
    paragraph->start = hs;
    // From here on `lines` collects the body rows, so the head line must not stay in it.
    paragraph->lines.clear();
    paragraph->align = align;
    paragraph->rows.push_back({ hs, he, head_cells });
    paragraph->rows.push_back({ rs, re, delims });
    paragraph->end = m_line_start + m_line.size();
    return true;
}

// Closes one block: settles its lines, rows and end, and makes its parent the tip. Blocks are
// closed from the deepest upwards, so a caller that closes an outer block must close the inner
// ones first.
void BlockParser::finalize(Block* block)
{
    Block* above = block->parent;
    block->open = false;
    switch (block->type) {
    case NodeType::Paragraph:
        take_definitions(block);
        break;
    case NodeType::Table: {
        // Rows after the delimiter row.
        for (const Line& l : block->lines) {
            size_t rs, re;
            auto cells = split_row(m_source.substr(l.start, l.end - l.start), l.start, rs, re);
            block->rows.push_back({ rs, re, cells });
        }
        block->lines.clear();
        break;
    }
    default:
        break;
    }
    if ((block->type == NodeType::Code || block->type == NodeType::Math) && block->fenced && !block->lines.empty())
        block->lines.erase(block->lines.begin());  // the opening fence line
    // Trailing blank lines are not part of indented code or of an HTML block.
    auto drop_trailing_blank_lines = [&]() {
        while (!block->lines.empty() && block->lines.back().text.find_first_not_of(" \t") == std::string::npos)
            block->lines.pop_back();
        if (!block->lines.empty())
            block->end = block->lines.back().end;
    };
    if (block->type == NodeType::Code && !block->fenced)
        drop_trailing_blank_lines();
    // An unclosed fence that reaches the end of the source covers everything up to it, a last line
    // ending included.
    if ((block->type == NodeType::Code || block->type == NodeType::Math) && block->fenced && !block->fence_closed &&
        block->open_at_eof)
        block->end = m_source.size();
    if (block->type == NodeType::Html && block->html_type <= 5 && block->open_at_eof) {
        block->end = m_source.size();
        // join_line_texts puts "\n" between lines, so an empty line added here keeps the source's
        // final line ending in the value.
        if (!m_source.empty() && is_line_ending(m_source.back()))
            block->lines.push_back(Line { m_source.size(), m_source.size(), m_source.size(), "" });
    } else if (block->type == NodeType::Html) {
        drop_trailing_blank_lines();
    }
    if (above)
        m_tip = above;
}

// Converts a block and all below it. The tree must be finished: ends corrected, blank-line marks
// set and definitions collected, as run() does before the call.
Node BlockParser::to_node(Block* block, const Context& context)
{
    Node node;
    node.type = block->type;
    node.position = m_index.position(block->start, std::max(block->start, block->end));
    auto convert_children = [&](Node& into) {
        // Sized once: a long document's root holds thousands of nodes, each moved on growth.
        into.children.reserve(into.children.size() + block->children.size());
        for (auto& child : block->children) {
            if (child->type == NodeType::Paragraph || child->type == NodeType::Heading) {
                // Definitions become nodes in front of the paragraph or heading they were taken
                // from. A paragraph that held nothing else leaves no node of its own.
                push_definitions(*child, into.children);
                if (child->lines.empty() && child->type == NodeType::Paragraph)
                    continue;
            }
            into.children.push_back(to_node(child.get(), context));
        }
    };
    switch (block->type) {
    case NodeType::Root:
        // Either the pieces fill the root's children or, when they decline, this thread does.
        if (!root_in_pieces(node, context))
            convert_children(node);
        node.position = m_index.position(0, m_source.size());
        // The frontmatter never was a block, so its node is put in front here.
        if (m_has_frontmatter)
            node.children.insert(node.children.begin(), m_frontmatter);
        return node;
    case NodeType::Paragraph: {
        std::optional<bool> checked;
        return paragraph_node(block, context, false, &checked);
    }
    case NodeType::Heading: {
        node.depth = block->level;
        InlineSource src;
        if (block->setext) {
            for (size_t i = 0; i < block->lines.size(); ++i) {
                const Line& l = block->lines[i];
                // The last line loses its trailing blanks; the earlier lines keep theirs, as they
                // can matter to the inline parser before a line break.
                size_t e = l.end;
                if (i + 1 == block->lines.size())
                    while (e > l.start && is_space_or_tab(m_source[e - 1]))
                        --e;
                src.append(m_source, l.start, i + 1 < block->lines.size() ? l.eol_end : e);
            }
        } else {
            src.append(m_source, block->content_start, block->content_end);
        }
        inline_content(node, src, context);
        return node;
    }
    case NodeType::ThematicBreak:
        return node;
    case NodeType::Blockquote:
    case NodeType::FootnoteDefinition: {
        if (block->type == NodeType::FootnoteDefinition) {
            node.label = decode_escapes_and_references(block->label);
            node.identifier = normalize_label(block->label);
        }
        convert_children(node);
        // The end is taken from the converted last child where that reaches further than the
        // block's own end.
        size_t end = block->end;
        if (!node.children.empty())
            end = std::max(end, node.children.back().position->end.offset);
        node.position = m_index.position(block->start, end);
        return node;
    }
    case NodeType::List: {
        node.ordered = block->list.kind == ListKind::Ordered;
        if (node.ordered)
            node.start = block->list.start;
        bool spread = false;
        node.children.reserve(block->children.size());
        for (size_t i = 0; i < block->children.size(); ++i) {
            Block* item = block->children[i].get();
            Node item_node = to_node(item, context);
            // Blank lines between items make the list (and its items) loose.
            if (i + 1 < block->children.size() && item->ends_with_blank)
                spread = true;
            node.children.push_back(std::move(item_node));
        }
        node.spread = spread;
        size_t end = block->end;
        if (!node.children.empty())
            end = std::max(end, node.children.back().position->end.offset);
        node.position = m_index.position(block->start, end);
        return node;
    }
    case NodeType::ListItem: {
        std::optional<bool> checked;
        for (size_t i = 0; i < block->children.size(); ++i) {
            Block* child = block->children[i].get();
            if (i == 0 && child->type == NodeType::Paragraph && m_options.gfm) {
                push_definitions(*child, node.children);
                if (child->lines.empty())
                    continue;
                // A task marker is looked for only in the first paragraph of an item, and only if
                // no definition stood before it.
                node.children.push_back(paragraph_node(child, context, child->definitions.empty(), &checked));
                continue;
            }
            if (child->type == NodeType::Paragraph) {
                push_definitions(*child, node.children);
                if (child->lines.empty())
                    continue;
            }
            node.children.push_back(to_node(child, context));
        }
        node.checked = checked;
        // Loose: a blank line between two of its direct children.
        bool spread = false;
        for (size_t i = 0; i + 1 < block->children.size(); ++i)
            if (block->children[i]->ends_with_blank)
                spread = true;
        node.spread = spread;
        size_t end = block->end;
        if (!node.children.empty())
            end = std::max(end, node.children.back().position->end.offset);
        node.position = m_index.position(block->start, end);
        return node;
    }
    case NodeType::Code:
    case NodeType::Math: {
        std::string value = join_line_texts(block->lines);
        node.value = std::move(value);
        // For "js title=x" the language is "js" and the meta "title=x". Math has no language, so
        // its whole info goes to the meta.
        if (block->fenced) {
            std::string info = decode_escapes_and_references(block->info);
            if (!info.empty()) {
                size_t sp = info.find_first_of(" \t");
                if (block->type == NodeType::Math) {
                    node.meta = info;
                } else if (sp == std::string::npos) {
                    node.lang = info;
                } else {
                    node.lang = info.substr(0, sp);
                    size_t m = info.find_first_not_of(" \t", sp);
                    if (m != std::string::npos)
                        node.meta = info.substr(m);
                }
            }
        }
        return node;
    }
    case NodeType::Html: {
        std::string value = join_line_texts(block->lines);
        node.value = std::move(value);
        return node;
    }
    case NodeType::Table: {
        node.align = block->align;
        node.children.reserve(block->rows.size());
        for (size_t r = 0; r < block->rows.size(); ++r) {
            if (r == 1)
                continue;  // the delimiter row
            Node row;
            row.type = NodeType::TableRow;
            table_row(row, block->rows[r], context, block->align.size());
            node.children.push_back(std::move(row));
        }
        // A table has at least its head and delimiter rows, so back() is valid, and a table
        // without body rows ends with the delimiter row.
        size_t end = block->rows.back().end;
        node.position = m_index.position(block->start, end);
        return node;
    }
    case NodeType::MdxFlowExpression:
        return block->mdx_node;
    case NodeType::MdxJsxFlowElement: {
        // The stored node covers just the opening tag; with the children in place the position is
        // widened to the element's end.
        Node element = block->mdx_node;
        convert_children(element);
        element.position = m_index.position(block->start, block->end);
        return element;
    }
    default:
        return node;
    }
}

bool BlockParser::root_in_pieces(Node& root, const Context& context)
{
    // An MDX error must be the first one in the source; the pieces would race for it.
    const ParseSplit& split = m_options.split;
    auto& blocks = m_root->children;
    // Declines for few blocks too: with 4 parts there must be at least 8 top-level blocks. A
    // min_bytes of 0 turns the split off.
    if (m_options.mdx || split.parts < 2 || split.min_bytes == 0 || m_source.size() < split.min_bytes ||
        blocks.size() < 2 * size_t { split.parts })
        return false;
    // Pieces of about equal bytes, each starting at a top-level block.
    std::vector<size_t> starts { 0 };
    for (size_t k = 1; k < split.parts; ++k) {
        // With 1000 bytes and 4 parts the targets are 250, 500 and 750; each piece begins at the
        // first block that starts at or after its target. The search relies on blocks being in
        // source order.
        size_t target = m_source.size() * k / split.parts;
        auto it = std::lower_bound(blocks.begin() + static_cast<std::ptrdiff_t>(starts.back()), blocks.end(), target,
                                   [](const std::unique_ptr<Block>& b, size_t at) { return b->start < at; });
        size_t at = static_cast<size_t>(it - blocks.begin());
        // One long block can cover several targets. Equal or past-the-end places are left out, so
        // there may be fewer pieces but no empty one.
        if (at > starts.back() && at < blocks.size())
            starts.push_back(at);
    }
    if (starts.size() < 2)
        return false;
    // A closing entry, so that piece k is the range from starts[k] to starts[k + 1].
    starts.push_back(blocks.size());
    base::join_pieces_at_once(starts.size() - 1, split.threads, root.children, [&](size_t k, std::vector<Node>& nodes) {
        nodes.reserve(starts[k + 1] - starts[k]);
        for (size_t i = starts[k]; i < starts[k + 1]; ++i) {
            // A piece reads and frees blocks of its own range alone. The ranges do not overlap,
            // which is what allows the reset below while other pieces run.
            Block* child = blocks[i].get();
            if (child->type == NodeType::Paragraph || child->type == NodeType::Heading) {
                push_definitions(*child, nodes);
                if (child->lines.empty() && child->type == NodeType::Paragraph)
                    continue;
            }
            nodes.push_back(to_node(child, context));
            // Done with: freed here, on the piece's thread.
            blocks[i].reset();
        }
    });
    return true;
}

void BlockParser::table_row(Node& row_node, const Block::Row& row, const Context& context, size_t column_count)
{
    row_node.position = m_index.position(row.start, row.end);
    // Cells beyond the delimiter row's columns stay in the tree; the importer drops them.
    (void)column_count;
    for (const auto& cell : row.cells) {
        Node c;
        c.type = NodeType::TableCell;
        c.position = m_index.position(cell.start, cell.end);
        InlineSource src;
        src.append(m_source, cell.content_start, cell.content_end);
        inline_content(c, src, context);
        row_node.children.push_back(std::move(c));
    }
}

void BlockParser::inline_content(Node& node, const InlineSource& input, const Context& context)
{
    node.children = parse_inlines(input, context);
}

// Joins the lines and parses them as inlines. The block must have at least one line, so callers
// leave out paragraphs emptied by definitions. `checked` is written only when a task marker is
// found.
Node BlockParser::paragraph_node(Block* block, const Context& context, bool task_candidate, std::optional<bool>* checked)
{
    Node node;
    node.type = NodeType::Paragraph;
    InlineSource src;
    src.reserve_lines(block->lines.size(), span_of(block->lines));
    for (size_t i = 0; i < block->lines.size(); ++i) {
        const Line& l = block->lines[i];
        src.append(m_source, l.start, i + 1 < block->lines.size() ? l.eol_end : l.end);
    }
    size_t start = block->lines.front().start;
    size_t end = block->lines.back().end;
    node.position = m_index.position(start, end);
    if (task_candidate) {
        const std::string& t = src.text;
        // The marker is "[ ]", "[x]" or "[X]", with a tab allowed as the blank, at the very start
        // of the text.
        if (t.size() >= 3 && t[0] == '[' && (t[1] == ' ' || t[1] == 'x' || t[1] == 'X' || t[1] == '\t') && t[2] == ']') {
            bool ok = false;
            if (t.size() > 3 && is_space_or_tab(t[3])) {
                size_t p = 3;
                while (p < t.size() && is_space_or_tab(t[p]))
                    ++p;
                // Text must follow on the same line; a marker alone stays ordinary text.
                ok = p < t.size() && !is_line_ending(t[p]);
            }
            if (ok) {
                *checked = t[1] == 'x' || t[1] == 'X';
                InlineSource rest;
                rest.text = t.substr(3);
                // The three marker bytes are cut off, so the first piece moves on in the source
                // and later ones move back in the text: {0, 10} and {8, 20} become {0, 13} and {5,
                // 20}.
                for (const auto& piece : src.pieces) {
                    if (piece.text_offset + 3 <= 3 && piece.text_offset == 0)
                        rest.pieces.push_back({ 0, piece.source_offset + 3 });
                    else
                        rest.pieces.push_back({ piece.text_offset - 3, piece.source_offset });
                }
                node.children = parse_inlines(rest, context);
                if (!node.children.empty() && node.children.front().type == NodeType::Text) {
                    Node& head = node.children.front();
                    // The byte removed is the blank after the marker. The text node's start moves
                    // with it, and the paragraph then starts where its visible text does.
                    head.value.erase(0, 1);
                    if (head.value.empty()) {
                        node.children.erase(node.children.begin());
                    } else {
                        head.position->start.column += 1;
                        head.position->start.offset += 1;
                        node.position->start = head.position->start;
                    }
                }
                return node;
            }
        }
    }
    node.children = parse_inlines(src, context);
    return node;
}

// Looks for a block fenced by "---" (YAML) or "+++" (TOML) at the very first byte. If it is not
// closed, first_line_offset stays 0 and the whole source is read as ordinary blocks.
void BlockParser::scan_frontmatter(size_t& first_line_offset)
{
    first_line_offset = 0;
    if (!m_options.frontmatter)
        return;
    std::string_view s = m_source;
    char fence = 0;
    if (s.substr(0, 3) == "---")
        fence = '-';
    else if (s.substr(0, 3) == "+++")
        fence = '+';
    if (!fence)
        return;
    auto line_end = [&](size_t p) {
        size_t e = p;
        while (e < s.size() && !is_line_ending(s[e]))
            ++e;
        return e;
    };
    auto next_line = [&](size_t e) {
        if (e < s.size() && s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n')
            return e + 2;
        return e < s.size() ? e + 1 : e;
    };
    // Exactly three fence characters and then nothing but blanks: "--- " counts, "----" does not.
    auto is_fence = [&](size_t p, size_t e) {
        if (e - p < 3 || s[p] != fence || s[p + 1] != fence || s[p + 2] != fence)
            return false;
        for (size_t i = p + 3; i < e; ++i)
            if (!is_space_or_tab(s[i]))
                return false;
        return true;
    };
    size_t e = line_end(0);
    // The opening fence needs a line ending after it; a source that is just "---" is left to the
    // block parser.
    if (!is_fence(0, e) || e >= s.size())
        return;
    size_t content_start = next_line(e);
    size_t p = content_start;
    while (p < s.size() || p == content_start) {
        size_t le = line_end(p);
        if (is_fence(p, le)) {
            Node node;
            node.type = fence == '-' ? NodeType::Yaml : NodeType::Toml;
            // When the closing fence follows at once, the value is empty.
            std::string_view value = s.substr(content_start, p > content_start ? p - content_start : 0);
            // Without the line ending before the closing fence.
            if (!value.empty() && value.back() == '\n')
                value.remove_suffix(1);
            if (!value.empty() && value.back() == '\r')
                value.remove_suffix(1);
            node.value = std::string(value);
            node.position = m_index.position(0, le);
            m_frontmatter = std::move(node);
            m_has_frontmatter = true;
            // Reading goes on with the line after the closing fence.
            first_line_offset = next_line(le);
            return;
        }
        if (le >= s.size())
            return;
        p = next_line(le);
    }
}

// Reads all lines, then finishes the tree in a fixed order: unclosed MDX elements are reported,
// blocks reaching the end are marked, everything is finalized, ends are fixed, blank lines are
// marked, and the nodes are built. Each step uses what the one before has set.
base::Result<Node> BlockParser::run()
{
    size_t pos = 0;
    scan_frontmatter(pos);
    // Without a "\r" anywhere, memchr finds each line's end faster than a byte loop.
    bool lf_only = m_index.lf_only();
    while (pos < m_source.size()) {
        size_t e = pos;
        if (lf_only) {
            const void* nl = std::memchr(m_source.data() + pos, '\n', m_source.size() - pos);
            e = nl ? static_cast<size_t>(static_cast<const char*>(nl) - m_source.data()) : m_source.size();
        } else {
            while (e < m_source.size() && !is_line_ending(m_source[e]))
                ++e;
        }
        size_t eol_end = e;
        // "\r\n" is one ending of two bytes, so it does not yield an empty line in between.
        if (eol_end < m_source.size())
            eol_end += (m_source[e] == '\r' && e + 1 < m_source.size() && m_source[e + 1] == '\n') ? 2 : 1;
        if (pos < m_skip_until) {
            pos = eol_end;
            continue;
        }
        m_line = m_source.substr(pos, e - pos);
        m_line_start = pos;
        m_line_eol_end = eol_end;
        incorporate_line();
        if (m_error)
            return tl::unexpected(*m_error);
        pos = eol_end;
    }
    // Goes from the tip upwards, so the innermost unclosed element is the one reported.
    for (Block* b = m_tip; b; b = b->parent) {
        if (b->type == NodeType::MdxJsxFlowElement && !b->fence_closed) {
            Point p = m_index.point(b->start);
            return tl::unexpected(base::Error("Expected a closing tag for `<" + b->mdx_node.name.value_or("") + ">` (" +
                                              std::to_string(p.line) + ":" + std::to_string(p.column) +
                                              ") before the end of `root`"));
        }
    }
    // Open code and HTML blocks whose containers go on over blank lines run to the end.
    for (Block* b = m_tip; b; b = b->parent) {
        // A quote above stops the reach, since it needs its marker on each line; so does an item
        // without content, which a blank line ends.
        bool reaches = true;
        for (Block* a = b->parent; a; a = a->parent)
            if (!(a->type == NodeType::Root || a->type == NodeType::List || a->type == NodeType::FootnoteDefinition ||
                  (a->type == NodeType::ListItem && !a->children.empty())))
                reaches = false;
        if (reaches)
            b->open_at_eof = true;
    }
    // Has to come after the marks above, because finalize reads open_at_eof. The root has no
    // parent, which ends the loop.
    while (m_tip) {
        Block* parent = m_tip->parent;
        finalize(m_tip);
        m_tip = parent;
    }
    // Loose lists: mark which blocks end with a blank line before a sibling.
    std::function<void(Block*)> mark = [&](Block* b) {
        for (size_t i = 0; i < b->children.size(); ++i) {
            Block* child = b->children[i].get();
            mark(child);
            if (i + 1 < b->children.size()) {
                Block* next = b->children[i + 1].get();
                // A blank line lies between the two when the next one starts on a later line than the
                // line after this one ends.
                size_t end_line = m_index.point(child->end).line;
                size_t next_line = m_index.point(next->start).line;
                child->ends_with_blank = next_line > end_line + 1;
                // A fence without its closing line owns the lines up to its container's end, so
                // blank ones there do not separate it from the next block.
                if (child->type == NodeType::Code && child->fenced && !child->fence_closed)
                    child->ends_with_blank = false;
            }
        }
    };
    // Ends of containers before marking: the end of their last child.
    std::function<size_t(Block*)> fix_end = [&](Block* b) -> size_t {
        size_t end = b->end;
        for (auto& child : b->children) {
            size_t ce = fix_end(child.get());
            end = std::max(end, ce);
        }
        // A paragraph of definitions alone has no lines to measure, so its range comes from its
        // first and last definition.
        if (b->type == NodeType::Paragraph && b->lines.empty() && !b->definitions.empty())
            end = b->definitions.back().end;
        if (b->type == NodeType::Paragraph && !b->lines.empty())
            b->start = b->lines.front().start;
        if (b->type == NodeType::Paragraph && b->lines.empty() && !b->definitions.empty())
            b->start = b->definitions.front().start;
        b->end = end;
        return end;
    };
    // Must run before mark, which compares the ends of siblings; a container's end may lie before
    // its last child's until this is done.
    fix_end(m_root.get());
    mark(m_root.get());

    // Made after all blocks are closed, so the inline parser sees each definition and footnote of
    // the source, whatever its place.
    Context context { m_source, m_options, m_index, m_definitions, m_footnotes, std::nullopt };
    Node root = to_node(m_root.get(), context);
    // An error noted during inline parsing shows up here, after the tree has been built, and
    // replaces it.
    if (context.error)
        return tl::unexpected(base::Error(*context.error));
    return root;
}

// Tries a flow expression or a JSX tag at the next non-blank. True means the line is used up,
// false that other rules may have it, and an error ends the parse.
base::Result<bool> BlockParser::try_mdx_flow(Block* container)
{
    size_t at = m_line_start + m_next_nonspace;
    size_t line_end = m_line_start + m_line.size();
    // Gives the offset of the line ending, or of the end of the source, if nothing but blanks
    // comes before it.
    auto rest_blank = [&](size_t from) {
        size_t p = from;
        while (p < m_source.size() && is_space_or_tab(m_source[p]))
            ++p;
        return (p >= m_source.size() || is_line_ending(m_source[p])) ? std::optional<size_t>(p) : std::nullopt;
    };
    if (m_source[at] == '{') {
        if (container->type == NodeType::Paragraph)
            return false;
        // Scans the source, not the line, because an expression may run over several lines.
        size_t end = scan_mdx_expression(m_source, at);
        if (end == std::string_view::npos) {
            Point p = m_index.point(at);
            return tl::unexpected(base::Error(
                "Unexpected end of file in expression, expected a corresponding closing brace for `{` (" +
                std::to_string(p.line) + ":" + std::to_string(p.column) + ")"));
        }
        auto after = rest_blank(end);
        // With text after the "}" the expression is inline content of a paragraph.
        if (!after)
            return false;
        close_unmatched_blocks();
        Block* b = add_child(NodeType::MdxFlowExpression, at);
        b->end = end;
        Node node;
        node.type = NodeType::MdxFlowExpression;
        node.position = m_index.position(at, end);
        // Continuation lines lose their indentation, as in the rest of the flow.
        std::string_view inner = m_source.substr(at + 1, end - at - 2);
        for (size_t i = 0; i < inner.size(); ++i) {
            node.value += inner[i];
            if (inner[i] == '\n')
                while (i + 1 < inner.size() && is_space_or_tab(inner[i + 1]))
                    ++i;
        }
        b->mdx_node = std::move(node);
        // run() passes over the following lines that the expression has covered, so they are not
        // read again as blocks.
        if (*after > line_end)
            m_skip_until = *after;
        advance_offset(m_line.size() - m_offset, false);
        return true;
    }
    JsxTag tag;
    std::string message;
    size_t error_at = at;
    if (!scan_jsx_tag(m_source, at, tag, message, error_at))
        return false;  // the paragraph's inline parse reports it
    // The tag has to end on the line it starts on and stand alone there; otherwise it is left for
    // the inline parser.
    if (tag.end > line_end || !rest_blank(tag.end))
        return false;
    if (tag.kind == JsxTag::Kind::Close) {
        // Looks upwards for the nearest open element of that name. Everything still open inside it
        // is closed with it, a paragraph included.
        for (Block* b = m_tip; b; b = b->parent) {
            if (b->type == NodeType::MdxJsxFlowElement && !b->fence_closed && b->mdx_node.name == tag.name) {
                while (m_tip != b)
                    finalize(m_tip);
                b->fence_closed = true;
                b->end = tag.end;
                finalize(b);
                // The blocks were closed by hand, so the line state is brought into step;
                // otherwise close_unmatched_blocks would start at the old tip and finalize them a
                // second time.
                m_all_closed = true;
                m_last_matched_container = m_tip;
                advance_offset(m_line.size() - m_offset, false);
                return true;
            }
        }
        Point p = m_index.point(at);
        return tl::unexpected(base::Error("Unexpected closing tag `</" + tag.name.value_or("") + ">` (" +
                                          std::to_string(p.line) + ":" + std::to_string(p.column) + ")"));
    }
    // An opening tag does not interrupt a paragraph, whereas the closing tag above does.
    if (container->type == NodeType::Paragraph)
        return false;
    close_unmatched_blocks();
    Block* b = add_child(NodeType::MdxJsxFlowElement, at);
    b->end = tag.end;
    Node node;
    node.type = NodeType::MdxJsxFlowElement;
    node.name = tag.name;
    node.attributes = tag.attributes;
    node.position = m_index.position(at, tag.end);
    b->mdx_node = std::move(node);
    if (tag.kind == JsxTag::Kind::SelfClosing) {
        // A self-closing tag is complete at once: it is closed here, and following blocks go to
        // its parent.
        b->fence_closed = true;
        finalize(b);
    }
    advance_offset(m_line.size() - m_offset, false);
    return true;
}

} // namespace

// The names are those of mdast node types. The switch has no default, so a compiler can warn when
// a new type lacks its name; the last return covers values outside the enum.
std::string_view node_type_name(NodeType type)
{
    switch (type) {
    case NodeType::Root: return "root";
    case NodeType::Paragraph: return "paragraph";
    case NodeType::Heading: return "heading";
    case NodeType::ThematicBreak: return "thematicBreak";
    case NodeType::Blockquote: return "blockquote";
    case NodeType::List: return "list";
    case NodeType::ListItem: return "listItem";
    case NodeType::Html: return "html";
    case NodeType::Code: return "code";
    case NodeType::Definition: return "definition";
    case NodeType::Text: return "text";
    case NodeType::Emphasis: return "emphasis";
    case NodeType::Strong: return "strong";
    case NodeType::InlineCode: return "inlineCode";
    case NodeType::Break: return "break";
    case NodeType::Link: return "link";
    case NodeType::Image: return "image";
    case NodeType::LinkReference: return "linkReference";
    case NodeType::ImageReference: return "imageReference";
    case NodeType::Delete: return "delete";
    case NodeType::Table: return "table";
    case NodeType::TableRow: return "tableRow";
    case NodeType::TableCell: return "tableCell";
    case NodeType::FootnoteDefinition: return "footnoteDefinition";
    case NodeType::FootnoteReference: return "footnoteReference";
    case NodeType::Math: return "math";
    case NodeType::InlineMath: return "inlineMath";
    case NodeType::Yaml: return "yaml";
    case NodeType::Toml: return "toml";
    case NodeType::MdxFlowExpression: return "mdxFlowExpression";
    case NodeType::MdxTextExpression: return "mdxTextExpression";
    case NodeType::MdxJsxFlowElement: return "mdxJsxFlowElement";
    case NodeType::MdxJsxTextElement: return "mdxJsxTextElement";
    case NodeType::MdxjsEsm: return "mdxjsEsm";
    }
    return "unknown";
}

base::Result<Node> parse(std::string_view source, const ParseOptions& options)
{
    // The parser refers to `source` and `options` without copying them, which is enough as it does
    // not outlive this call.
    BlockParser parser(source, options);
    return parser.run();
}

} // namespace text::markdown
