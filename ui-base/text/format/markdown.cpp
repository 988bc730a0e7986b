/*
 * Turns Markdown source into rich blocks: import_markdown parses the text, gathers its definitions
 * into the context and converts the root's children, recursing through block containers and
 * passing inline content to convert_inline_children. The definitions must be complete before the
 * first block is converted, because image references are looked up there and the converting
 * threads share the context. A long source without handlers is converted in pieces on several
 * threads, where each block's inline math is repaired just before its conversion. With handlers
 * the repair runs over the whole tree first and conversion stays on the calling thread. Parser
 * offsets count from the parsed text, and base_offset is added where a span is made.
 */
#include "ui-base/text/format/markdown.hpp"

#include <algorithm>
#include <thread>

#include "base/fatal.hpp"
#include "base/pieces_at_once.hpp"
#include "ui-base/text/format/html.hpp"

namespace ui_base::text::format {

namespace {

// Makes parser offsets absolute: with a base_offset of 100, a node at 5 to 9 gets the span 105 to
// 109. A node without a position gets no span.
std::optional<Span> span_of(const md::Node& node, const MarkdownContext& context)
{
    if (!node.position)
        return std::nullopt;
    return Span { node.position->start.offset + context.base_offset, node.position->end.offset + context.base_offset };
}

// These offsets stay relative to context.source, so base_offset is not added. They are clamped
// because substr throws when its start lies past the end.
std::string_view source_of(const md::Node& node, const MarkdownContext& context)
{
    if (!node.position)
        return {};
    size_t s = std::min(node.position->start.offset, context.source.size());
    size_t e = std::min(node.position->end.offset, context.source.size());
    return context.source.substr(s, e - s);
}

// Walks depth first in document order and keeps what is already there, so the first definition of
// an identifier wins, and one put into the map before the walk wins over those in the tree.
void collect_definitions(const md::Node& node, std::map<std::string, Definition>& into)
{
    if (node.type == md::NodeType::Definition && !into.count(node.identifier))
        into[node.identifier] = Definition { node.url, node.title };
    for (const auto& child : node.children)
        collect_definitions(child, into);
}

// Handlers are asked in list order and the first result wins; null means that none took the node.
// Just the context's source is read, so a context with nothing else filled in will do.
std::shared_ptr<const CustomResult> ask_handlers(const std::vector<std::shared_ptr<const NodeHandler>>& handlers,
                                                 const md::Node& node, const MarkdownContext& context)
{
    ImportContext ic { context.source, context.source.size() };
    for (const auto& handler : handlers)
        if (auto result = handler->handle(node, ic))
            return result;
    return nullptr;
}

RichNodes convert_children(const md::Node& node, MarkdownContext& context)
{
    RichNodes out;
    for (const auto& child : node.children)
        out.push_back(convert_markdown_block(child, context));
    return out;
}

ParagraphNode paragraph_of(const std::vector<md::Node>& children, const md::Node& node, MarkdownContext& context)
{
    ParagraphNode p;
    p.content.span = span_of(node, context);
    convert_inline_children(children, context, p.content);
    return p;
}

// The code between the fences of a fenced block's source, or the whole slice for indented
// code, as an offset range into the slice.
std::pair<size_t, size_t> code_content_range(std::string_view slice)
{
    // For "```c\nx = 1\n```" the opening line ends at 5 and the last line starts at 11, so the
    // range is 5 to 11, with the newline before the closing fence still in it.
    size_t first = slice.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return { 0, slice.size() };
    char c = slice[first];
    if (c != '`' && c != '~')
        return { 0, slice.size() };
    size_t run = 0;
    while (first + run < slice.size() && slice[first + run] == c)
        ++run;
    // Fewer than three fence characters open no fence, so the slice counts as indented code.
    if (run < 3)
        return { 0, slice.size() };
    // The content starts after the whole opening line, since the language and meta stand on it. An
    // opening line without a newline leaves an empty range at the slice's end.
    size_t nl = slice.find('\n');
    size_t start = nl == std::string_view::npos ? slice.size() : nl + 1;
    size_t end = slice.size();
    size_t last_line = slice.rfind('\n', slice.size() > 0 ? slice.size() - 1 : 0);
    size_t line_start = last_line == std::string_view::npos ? 0 : last_line + 1;
    // Keeps the opening line from being taken for the closing one when the slice has a single
    // line.
    if (line_start >= start) {
        std::string_view line = slice.substr(line_start);
        size_t a = line.find_first_not_of(" \t");
        size_t b = line.find_last_not_of(" \t\r");
        if (a != std::string_view::npos) {
            std::string_view trimmed = line.substr(a, b - a + 1);
            // A closing fence is made of the opening's character alone and is at least as long, so
            // a "```" line does not close a block opened with four. Without a closing fence the
            // content runs to the slice's end.
            if (trimmed.size() >= run && trimmed.find_first_not_of(c) == std::string_view::npos)
                end = line_start;
        }
    }
    if (end < start)
        end = start;
    return { start, end };
}

// The tree tells whether an item is ticked but not where its box stands, so the brackets are
// searched for in the source. For "- [x] done" at offset 0 they are at 2 and 4, which gives the
// span 2 to 5 before base_offset is added. An item without a box is turned away first, or the
// bracket of a link in it would match.
std::optional<Span> task_marker_span(const md::Node& item, const MarkdownContext& context)
{
    if (!item.checked || !item.position)
        return std::nullopt;
    size_t from = item.position->start.offset;
    for (const auto& child : item.children) {
        if (child.type == md::NodeType::Paragraph)
            break;
        // Moves the search past children that stand before the first paragraph, so that a bracket
        // inside one of them is not taken for the box.
        if (child.position)
            from = child.position->end.offset;
    }
    size_t open = context.source.find('[', from);
    if (open == std::string_view::npos)
        return std::nullopt;
    size_t close = context.source.find(']', open);
    if (close == std::string_view::npos)
        return std::nullopt;
    return Span { open + context.base_offset, close + 1 + context.base_offset };
}

// `map_source` is set for code nodes alone: code_content_range knows code fences, not the
// delimiters of math, front matter or MDX expressions, so those blocks carry no source map.
RichNode code_block(const md::Node& node, MarkdownContext& context, std::optional<std::string> language,
                    std::optional<std::string> meta, bool map_source)
{
    CodeBlockNode code;
    code.span = span_of(node, context);
    code.code = node.value;
    code.language = std::move(language);
    code.meta = std::move(meta);
    code.code_state = std::make_shared<std::string>(node.value);
    if (map_source && node.position) {
        std::string_view slice = source_of(node, context);
        auto [s, e] = code_content_range(slice);
        // The map's origin is the content's start, not the fence's, hence the added s. Verbatim,
        // because code keeps "&amp;" and backslashes as they are written.
        code.source_map = build_source_map(slice.substr(s, e - s), node.value,
                                           node.position->start.offset + s + context.base_offset, References::Verbatim);
    }
    return code;
}

// A top-level quote whose first line is "[!NAME]" with a registered name.
std::optional<RichNode> try_alert(const md::Node& quote, MarkdownContext& context)
{
    if (quote.children.empty() || quote.children[0].type != md::NodeType::Paragraph)
        return std::nullopt;
    // Works on a copy: the steps below change the text and paragraph, and a later return without a
    // value must leave the quote whole for its ordinary conversion.
    md::Node q = quote;
    md::Node& para = q.children[0];
    if (para.children.empty() || para.children[0].type != md::NodeType::Text || !para.children[0].position)
        return std::nullopt;
    md::Node& text = para.children[0];
    std::string_view value = text.value;
    size_t nl = value.find('\n');
    std::string_view first = value.substr(0, nl);
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    size_t start = text.position->start.offset;
    // An escaped marker, as in "\[!note]", is plain text. Either the byte before the text is the
    // backslash, or the source at its start differs from the decoded value, which the next test
    // catches.
    if (start > 0 && context.source[start - 1] == '\\')
        return std::nullopt;
    if (context.source.substr(start, first.size()) != first)
        return std::nullopt;
    if (first.size() < 4 || first.substr(0, 2) != "[!" || first.back() != ']')
        return std::nullopt;
    // An own copy, since `first` views text.value, which is replaced below. "[!NOTE]" has 7 bytes,
    // so 4 are taken from index 2, giving "NOTE", which is looked up as "note"; a registered name
    // therefore has to be in lower case to match.
    std::string name(first.substr(2, first.size() - 3));
    if (name.empty() || name.find_first_of("[]") != std::string::npos)
        return std::nullopt;
    bool upper = false;
    for (char c : name)
        upper = upper || (c >= 'A' && c <= 'Z');
    if (upper)
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    auto kind = context.options->alert_kinds.find(name);
    if (kind == context.options->alert_kinds.end())
        return std::nullopt;
    if (nl != std::string_view::npos) {
        // The new string is built from the view before the assignment replaces the text it points
        // into; `value` and `first` must not be read after this.
        text.value = std::string(value.substr(nl + 1));
        // The text now starts on the next line, after its quote marker and indentation.
        size_t p = context.source.find('\n', start);
        p = p == std::string_view::npos ? context.source.size() : p + 1;
        size_t line_start = p;
        while (p < context.source.size() && (context.source[p] == ' ' || context.source[p] == '\t'))
            ++p;
        // The quote marker is optional, as a paragraph's following line may go without it. In ">
        // [!note]\n> Hi" the next line starts at 10 and the text at 12, which makes column 3.
        if (p < context.source.size() && context.source[p] == '>')
            ++p;
        while (p < context.source.size() && (context.source[p] == ' ' || context.source[p] == '\t'))
            ++p;
        text.position->start.offset = p;
        text.position->start.line += 1;
        text.position->start.column = static_cast<uint32_t>(p - line_start + 1);
    } else {
        // Without a newline in the text the marker must still have its line to itself: "[!note]
        // *x*" stays an ordinary quote, while a hard break may follow and is dropped with the
        // marker.
        if (para.children.size() > 1 && para.children[1].type != md::NodeType::Break)
            return std::nullopt;
        para.children.erase(para.children.begin());
        if (!para.children.empty() && para.children[0].type == md::NodeType::Break)
            para.children.erase(para.children.begin());
    }
    // A paragraph that held nothing but the marker goes, so the alert does not open with an empty
    // one. Otherwise its start moves to the remaining content, and its span leaves the marker out.
    if (para.children.empty())
        q.children.erase(q.children.begin());
    else if (para.position && para.children[0].position)
        para.position->start = para.children[0].position->start;
    AlertNode alert;
    alert.kind = kind->first;
    alert.children = convert_children(q, context);
    // Taken from the untouched quote, so the alert's span covers the marker line too.
    alert.span = span_of(quote, context);
    return RichNode(std::move(alert));
}

// A cheap filter that spares most formulas a second parse. It may say yes to a real formula such
// as "$a_1$", because the caller keeps the formula when the second parse finds nothing but text.
bool looks_like_markdown(std::string_view s)
{
    if (s.find_first_of("!&*<[\\_`~") != std::string_view::npos)
        return true;
    return s.find("://") != std::string_view::npos || s.find("www.") != std::string_view::npos;
}

void shift_positions(md::Node& node, const md::Point& base)
{
    if (node.position) {
        for (md::Point* p : { &node.position->start, &node.position->end }) {
            // Has to be tested before the line itself is moved below.
            if (p->line == 1)
                p->column += base.column - 1;
            p->line += base.line - 1;
            p->offset += base.offset;
        }
    }
    for (auto& child : node.children)
        shift_positions(child, base);
}

} // namespace

md::ParseSplit default_markdown_split()
{
    // The cores are counted once. Below half a megabyte a source parses within a frame on one
    // thread; above it, twice as many pieces as threads, so that a thread the scheduler holds
    // back on a busy machine delays a small piece while the others take the rest.
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1; a
    // single part then means no split. Four cores give 8 pieces, sixteen give 16 pieces on 8
    // threads.
    return md::ParseSplit { 512 << 10, threads > 1 ? 2 * threads : 1, threads };
}

md::ParseOptions markdown_parse_options(const RichImportOptions& options)
{
    md::ParseOptions p;
    p.split = default_markdown_split();
    p.gfm = true;
    p.math = true;
    p.frontmatter = options.frontmatter;
    p.mdx = options.mdx;
    // In MDX a tag is JSX, so HTML parsing is off there whatever no_html says.
    p.html = !options.no_html && !options.mdx;
    return p;
}

// Walks the tree depth first and edits it in place. `source` must be the text the tree's positions
// refer to. In "$5 and *not* $6" the formula "$5 and *not* $" is replaced by a text, an emphasis
// and another text.
void reparse_inline_math(md::Node& tree, std::string_view source, const md::ParseOptions& parse_options,
                         const RichImportOptions& options)
{
    for (size_t i = 0; i < tree.children.size(); ++i) {
        md::Node& child = tree.children[i];
        if (child.type != md::NodeType::InlineMath || !child.position) {
            // Only nodes with children can hold math.
            if (!child.children.empty())
                reparse_inline_math(child, source, parse_options, options);
            continue;
        }
        MarkdownContext probe;
        probe.source = source;
        // A formula that a handler takes is left alone. The result is dropped here, as
        // convert_node asks the handlers again when it converts the node.
        if (ask_handlers(options.inline_handlers, child, probe))
            continue;
        std::string_view math_source = source_of(child, probe);
        if (!looks_like_markdown(math_source))
            continue;
        md::ParseOptions without = parse_options;
        // With math still on, the second parse would find the same formula again.
        without.math = false;
        auto again = md::parse(math_source, without);
        if (!again)
            continue;
        // Anything but a single paragraph, such as a list, has no place among inline nodes, so the
        // formula stays.
        if (again->children.size() != 1 || again->children[0].type != md::NodeType::Paragraph)
            continue;
        md::Node& para = again->children[0];
        bool other = false;
        for (const auto& c : para.children)
            other = other || c.type != md::NodeType::Text;
        if (!other)
            continue;
        // Copied out before the erase below, after which `child` no longer refers to the formula.
        md::Point base = child.position->start;
        std::vector<md::Node> replacement = std::move(para.children);
        for (auto& r : replacement)
            shift_positions(r, base);
        size_t count = replacement.size();
        tree.children.erase(tree.children.begin() + static_cast<std::ptrdiff_t>(i));
        tree.children.insert(tree.children.begin() + static_cast<std::ptrdiff_t>(i),
                             std::make_move_iterator(replacement.begin()), std::make_move_iterator(replacement.end()));
        // Steps over the nodes just put in; they were parsed without math, so they hold none. The
        // count is at least 1, because a node other than text was found among them.
        i += count - 1;
    }
}

namespace {

// `math`: the parse's options when the child's inline math is still to be repaired first.
void convert_root_child(md::Node& child, MarkdownContext& context, const md::ParseOptions* math, RichNodes& out)
{
    // Comes before the alert test, which copies the quote and converts the copy.
    if (math)
        reparse_inline_math(child, context.source, *math, *context.options);
    // Alerts are looked for here alone, so a quote nested in another block stays a quote. One that
    // matches is not offered to the block handlers itself, though its children are.
    if (child.type == md::NodeType::Blockquote && !context.options->alert_kinds.empty()) {
        if (auto alert = try_alert(child, context)) {
            out.push_back(std::move(*alert));
            return;
        }
    }
    out.push_back(convert_markdown_block(child, context));
}

// The root's children converted in pieces on a few threads, when the split asks for it and no
// handler (which may not expect to be called from two threads) takes part; `release` frees
// each syntax node once converted, on its piece's thread. False when not split (nothing done).
bool convert_root_in_pieces(md::Node& root, MarkdownContext& context, bool release, const md::ParseOptions* math,
                            RichNodes& out)
{
    const md::ParseSplit& split = context.split;
    auto& children = root.children;
    // A source with few blocks is not worth splitting: 8 parts need at least 16 top-level nodes.
    if (split.parts < 2 || split.min_bytes == 0 || context.source.size() < split.min_bytes ||
        children.size() < 2 * size_t { split.parts } || !context.options->block_handlers.empty() ||
        !context.options->inline_handlers.empty())
        return false;
    // Pieces of about equal source bytes, each starting at a top-level node.
    std::vector<size_t> starts { 0 };
    size_t i = 0;
    for (size_t k = 1; k < split.parts; ++k) {
        // The ideal start of piece k: a source of 1,000,000 bytes in 4 parts aims at 250,000,
        // 500,000 and 750,000. The piece then starts at the first node at or after that offset,
        // and a node without a position stays with the piece before.
        size_t target = context.source.size() * k / split.parts;
        while (i < children.size() && (!children[i].position || children[i].position->start.offset < target))
            ++i;
        // A block that spans several targets leads to the same node again. Skipping the repeat
        // keeps pieces from being empty, so there may be fewer of them than the split asks for.
        if (i > starts.back() && i < children.size())
            starts.push_back(i);
    }
    if (starts.size() < 2)
        return false;
    // Closes the last piece, so that piece k is the children from starts[k] up to starts[k + 1].
    starts.push_back(children.size());
    // The threads share the context, which the conversion reads without changing, and each piece
    // touches the nodes of its own range alone.
    base::join_pieces_at_once(starts.size() - 1, split.threads, out, [&](size_t k, RichNodes& blocks) {
        blocks.reserve(starts[k + 1] - starts[k]);
        for (size_t c = starts[k]; c < starts[k + 1]; ++c) {
            convert_root_child(children[c], context, math, blocks);
            // Replaced and not erased, because erasing would move the children the other pieces
            // are working on.
            if (release)
                children[c] = md::Node {};
        }
    });
    return true;
}

RichNodes convert_root(md::Node& root, MarkdownContext& context, bool release, const md::ParseOptions* math)
{
    if (root.type != md::NodeType::Root)
        base::fatal("expected root node");
    // The whole tree is searched before any block is converted, so a reference may stand before
    // its definition.
    collect_definitions(root, context.definitions);
    RichNodes out;
    if (convert_root_in_pieces(root, context, release, math, out))
        return out;
    // Unsplit, the nodes are kept whatever `release` says and go when the caller drops the tree.
    for (auto& child : root.children)
        convert_root_child(child, context, math, out);
    return out;
}

} // namespace

// Leaves the nodes in place and repairs no inline math; a caller who wants the repair runs
// reparse_inline_math on the tree first.
RichNodes convert_markdown_root(md::Node& root, MarkdownContext& context)
{
    return convert_root(root, context, false, nullptr);
}

// Recurses through convert_children for blocks that hold blocks. Block handlers are asked before
// the type is looked at, so a handler can take over a type that has a conversion here.
RichNode convert_markdown_block(const md::Node& node, MarkdownContext& context)
{
    if (node.type == md::NodeType::Root)
        base::fatal("internal error: entered unreachable code: node::Root should be handled separately");
    if (auto result = ask_handlers(context.options->block_handlers, node, context)) {
        CustomNode custom;
        custom.span = span_of(node, context);
        custom.result = result;
        return custom;
    }
    using T = md::NodeType;
    switch (node.type) {
    case T::Blockquote: {
        BlockQuoteNode q;
        q.span = span_of(node, context);
        q.children = convert_children(node, context);
        return q;
    }
    case T::FootnoteDefinition: {
        ParagraphNode p;
        p.content.span = span_of(node, context);
        InlineItem label;
        // The label goes in as an italic item of its own, for example "[1]: ", and the note's text
        // follows in the same paragraph.
        label.text = "[" + node.identifier + "]: ";
        RunStyle italic;
        italic.italic = true;
        label.runs.push_back({ 0, label.text.size(), italic });
        p.content.push(std::move(label));
        std::vector<md::Node> inline_nodes;
        for (const auto& child : node.children) {
            // Paragraphs in the note are opened up, so that their inline nodes join one list and
            // run on after the label.
            if (child.type == T::Paragraph)
                inline_nodes.insert(inline_nodes.end(), child.children.begin(), child.children.end());
            else
                inline_nodes.push_back(child);
        }
        convert_inline_children(inline_nodes, context, p.content);
        return p;
    }
    case T::MdxJsxFlowElement:
    case T::MdxJsxTextElement:
        return paragraph_of(node.children, node, context);
    case T::List: {
        ListNode list;
        list.span = span_of(node, context);
        list.ordered = node.ordered;
        list.start = node.start;
        list.items = convert_children(node, context);
        return list;
    }
    case T::Toml:
        return code_block(node, context, std::string("toml"), std::nullopt, false);
    case T::Yaml:
        return code_block(node, context, std::string("yml"), std::nullopt, false);
    case T::Break:
        return BreakNode { span_of(node, context) };
    case T::Html: {
        auto imported = import_html_blocks(node.value);
        if (imported) {
            // One HTML node may give several blocks, so they are wrapped in a fragment that
            // carries the node's span.
            FragmentNode f;
            f.span = span_of(node, context);
            f.children = std::move(*imported);
            return f;
        }
        // HTML that gives no blocks is shown as its raw text, so the content does not vanish.
        ParagraphNode p;
        p.content.span = span_of(node, context);
        InlineItem raw;
        raw.text = node.value;
        p.content.push(std::move(raw));
        return p;
    }
    case T::Code:
        return code_block(node, context, node.lang, node.meta, true);
    case T::Math:
        return code_block(node, context, std::nullopt, std::nullopt, false);
    case T::MdxFlowExpression:
        return code_block(node, context, std::string("mdx"), std::nullopt, false);
    case T::Heading: {
        HeadingNode h;
        h.level = node.depth;
        h.span = span_of(node, context);
        h.content.span = h.span;
        convert_inline_children(node.children, context, h.content);
        return h;
    }
    case T::Table: {
        TableNode table;
        table.span = span_of(node, context);
        // The delimiter row fixes the number of columns. It has to be read before the rows, which
        // are cut to that number.
        for (md::Align a : node.align) {
            switch (a) {
            case md::Align::Left: table.alignments.push_back(ColumnAlign::Left); break;
            case md::Align::Right: table.alignments.push_back(ColumnAlign::Right); break;
            case md::Align::Center: table.alignments.push_back(ColumnAlign::Center); break;
            default: table.alignments.push_back(ColumnAlign::None); break;
            }
        }
        for (const auto& row : node.children) {
            if (row.type != T::TableRow)
                continue;
            std::vector<TableCell> cells;
            for (const auto& cell : row.children) {
                if (cell.type != T::TableCell)
                    continue;
                TableCell c;
                c.content.span = span_of(cell, context);
                convert_inline_children(cell.children, context, c.content);
                cells.push_back(std::move(c));
            }
            // Cells beyond the delimiter row's columns are dropped.
            if (cells.size() > table.alignments.size())
                cells.resize(table.alignments.size());
            // A row with fewer cells than columns stays short; no empty cells are added.
            table.rows.push_back(std::move(cells));
        }
        return table;
    }
    case T::ThematicBreak:
        return DividerNode { span_of(node, context) };
    case T::ListItem: {
        ListItemNode item;
        item.span = span_of(node, context);
        item.spread = node.spread;
        // `checked` has three states: no value for an item without a box, otherwise ticked or not.
        item.checked = !node.checked ? Checked::None : *node.checked ? Checked::Checked : Checked::Unchecked;
        item.task_marker = task_marker_span(node, context);
        item.children = convert_children(node, context);
        return item;
    }
    case T::Definition:
        return DefinitionNode { span_of(node, context), node.identifier, node.url, node.title };
    case T::Paragraph:
        return paragraph_of(node.children, node, context);
    default:
        // Still a node, so convert_children gives one entry for each child.
        return UnsupportedNode {};
    }
}

namespace {

// Definitions are blocks: only containers of blocks are walked.
void find_definitions(const md::Node& node, size_t base_offset, SourceDefinitions& into)
{
    using T = md::NodeType;
    for (const auto& child : node.children) {
        // Unlike collect_definitions, this notes footnotes and repeated identifiers too, with
        // absolute offsets.
        size_t at = base_offset + (child.position ? child.position->start.offset : 0);
        if (child.type == T::Definition)
            into.push_back({ at, child.identifier, false, child.url, child.title });
        else if (child.type == T::FootnoteDefinition)
            into.push_back({ at, child.identifier, true, {}, std::nullopt });
        if (child.type == T::FootnoteDefinition || child.type == T::Blockquote || child.type == T::List ||
            child.type == T::ListItem || child.type == T::MdxJsxFlowElement)
            find_definitions(child, base_offset, into);
    }
}

} // namespace

base::Result<RichNodes> import_markdown(std::string_view text, std::shared_ptr<const RichImportOptions> options,
                                        size_t base_offset, std::shared_ptr<const md::EarlierDefinitions> earlier,
                                        SourceDefinitions* found)
{
    if (!options)
        options = default_import_options();
    md::ParseOptions parse_options = markdown_parse_options(*options);
    // The parser gets the earlier definitions as well as the context below.
    parse_options.earlier = earlier;
    auto tree = md::parse(text, parse_options);
    if (!tree)
        return tl::unexpected(tree.error());
    // Without handlers (whose calls keep their order) the inline math of each top-level block
    // is repaired as the block is converted, in its piece: it touches inline content only,
    // where no definition is.
    const bool repair_in_pieces = options->block_handlers.empty() && options->inline_handlers.empty();
    // The repair asks the inline handlers about formulas, so it runs here on one thread, and these
    // calls come before those of the conversion.
    if (!repair_in_pieces)
        reparse_inline_math(*tree, text, parse_options, *options);
    // Has to come before convert_root, which may empty the nodes as it goes.
    if (found)
        find_definitions(*tree, base_offset, *found);
    MarkdownContext context;
    context.source = text;
    context.base_offset = base_offset;
    context.options = options;
    // Earlier definitions come first in the document, so they win.
    if (earlier)
        for (const auto& [label, info] : earlier->links)
            context.definitions[label] = Definition { info.url, info.title };
    context.split = parse_options.split;
    return convert_root(*tree, context, true, repair_in_pieces ? &parse_options : nullptr);
}

} // namespace ui_base::text::format
