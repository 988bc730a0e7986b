// Inline Markdown nodes into items with style runs and source maps; paired inline HTML
// style tags become styled runs.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "text/markdown/entities.hpp"
#include "ui-base/text/format/html.hpp"
#include "ui-base/text/format/html_values.hpp"
#include "ui-base/text/format/markdown.hpp"

namespace ui_base::text::format {

namespace {

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// A node without a position gives an empty slice, from which build_source_map makes an empty map.
std::string_view node_source(const md::Node& node, const MarkdownContext& context)
{
    if (!node.position)
        return {};
    size_t s = std::min(node.position->start.offset, context.source.size());
    size_t e = std::min(node.position->end.offset, context.source.size());
    return context.source.substr(s, e - s);
}

// The fallback has no effect on a map, since a node without a position also has an empty slice.
size_t absolute_start(const md::Node& node, const MarkdownContext& context)
{
    return node.position ? node.position->start.offset + context.base_offset : context.base_offset;
}

// Eight bytes at a time: the high bit of each byte of a mask marks the bytes a test holds
// for, exactly (no carry crosses a byte), so the lowest marked byte is the first such byte.
namespace words {

// Multiplying this by a byte repeats the byte in all eight places of a word.
constexpr uint64_t ones = 0x0101010101010101ULL;
constexpr uint64_t highs = 0x8080808080808080ULL;
// first() takes the lowest marked bit for the earliest byte in memory, which holds on
// little-endian machines alone; elsewhere the byte loops do all the work.
constexpr bool usable = std::endian::native == std::endian::little;

// Copied because p need not be aligned. The caller makes sure that eight bytes can be read from
// it.
inline uint64_t load(const char* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
// Adding 0x7F to a byte's low seven bits sets its high bit unless they are all zero: 0x00 gives
// 0x7F, 0x01 gives 0x80, and the largest, 0x7F, gives 0xFE, so nothing carries over. Or-ing w in
// catches a byte such as 0x80, whose low bits are zero.
inline uint64_t nonzero(uint64_t w) { return (((w & ~highs) + ~highs) | w) & highs; }
// The exclusive or turns bytes equal to c into zero, and the marks of the non-zero bytes are then
// inverted.
inline uint64_t equal(uint64_t w, char c) { return ~nonzero(w ^ (ones * static_cast<unsigned char>(c))) & highs; }
// Spaces, tabs and line endings.
inline uint64_t blanks(uint64_t w) { return equal(w, ' ') | equal(w, '\t') | equal(w, '\n') | equal(w, '\r'); }
// A mark in byte 2 is bit 23, and 23 / 8 is 2. An empty mask would give 8, so callers test it
// first.
inline size_t first(uint64_t mask) { return static_cast<size_t>(std::countr_zero(mask)) / 8; }

} // namespace words

// Turns "a  b\r\nc" into "a b c". Blanks at either end shrink to one space but are not removed;
// convert_inline_children takes leading ones away where a line starts.
std::string normalise_text(std::string_view value)
{
    // Line endings become spaces and runs of blanks one space; the bytes between are copied
    // a run at a time, a lone space between two other bytes staying in the run.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        size_t j = i;
        while (j < value.size()) {
            // Past the run's first byte, eight bytes at once while none of them ends the run:
            // a blank other than a space before a byte that is not blank.
            if constexpr (words::usable) {
                // The first byte of a run is left to the step below, because a space there may
                // follow one already written and must not be copied as part of the run.
                if (j > i) {
                    // The second load starts one byte further on, so nine bytes have to be there.
                    while (j + 9 <= value.size()) {
                        uint64_t w = words::load(value.data() + j);
                        uint64_t blank = words::blanks(w);
                        // Marks each blank except a space whose next byte is not blank. In "ab cd
                        // e" the space at 2 may stay, while the one at 5 has another behind it and
                        // stops the run there.
                        uint64_t stop = blank & ~(words::equal(w, ' ') & ~words::blanks(words::load(value.data() + j + 1)));
                        if (stop) {
                            j += words::first(stop);
                            break;
                        }
                        j += 8;
                    }
                }
            }
            if (j >= value.size())
                break;
            char c = value[j];
            if (static_cast<unsigned char>(c) > ' ' || !blank(c)) {
                ++j;
            } else if (c == ' ' && j > i && j + 1 < value.size() && !blank(value[j + 1])) {
                // The byte after the space is known not to be blank, so both are taken at once.
                j += 2;
            } else {
                break;
            }
        }
        out.append(value.data() + i, j - i);
        if (j == value.size())
            break;
        // "\r\n" is one line ending and is passed in one step.
        j += value[j] == '\r' && j + 1 < value.size() && value[j + 1] == '\n' ? 2 : 1;
        // A space already at the end of the output stands for this blank too, which is how a run
        // of blanks becomes one.
        if (out.empty() || out.back() != ' ')
            out += ' ';
        i = j;
    }
    return out;
}

InlineItem text_item(std::string text, SourceMap map)
{
    InlineItem item;
    item.text = std::move(text);
    item.source_map = std::move(map);
    return item;
}

// Either one node to convert as it is or, when `single` is null, the nodes between a pair of style
// tags and the style they get. `single` points into the list given to group_children, which has to
// outlive the group; `run` holds copies.
struct Group {
    const md::Node* single { nullptr };
    std::vector<md::Node> run;
    RunStyle style;
};

// A tag without a style here gives no value, so it forms no group and is converted as an HTML node
// of its own.
std::optional<RunStyle> tag_style(const InlineHtmlTag& tag)
{
    RunStyle s;
    const std::string& n = tag.name;
    if (n == "strong" || n == "b")
        s.bold = true;
    else if (n == "em" || n == "i")
        s.italic = true;
    else if (n == "u")
        s.underline = true;
    else if (n == "s" || n == "del" || n == "strike")
        s.strikethrough = true;
    else if (n == "mark")
        s.highlight = mark_colour(tag.attributes);
    else
        return std::nullopt;
    return s;
}

// Whether any node is inline HTML, the only kind that groups.
bool has_html(const std::vector<md::Node>& nodes)
{
    for (const auto& n : nodes)
        if (n.type == md::NodeType::Html)
            return true;
    return false;
}

// Pairs an opening style tag with its closing tag and drops both. A tag without a partner becomes
// a single node.
std::vector<Group> group_children(const std::vector<md::Node>& nodes)
{
    std::vector<Group> groups;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const md::Node& n = nodes[i];
        if (n.type == md::NodeType::Html) {
            auto tag = parse_inline_html_tag(n.value);
            if (tag && !tag->closing) {
                if (auto style = tag_style(*tag)) {
                    // Counts open tags of the same name. In <b> x <b> y </b> z </b> the second
                    // opening raises it to 1, the first closing lowers it to 0 and the last one
                    // matches. The inner pair lies in the run and is grouped when the run itself
                    // is converted.
                    int depth = 0;
                    size_t close = 0;
                    bool found = false;
                    for (size_t j = i + 1; j < nodes.size(); ++j) {
                        if (nodes[j].type != md::NodeType::Html)
                            continue;
                        auto other = parse_inline_html_tag(nodes[j].value);
                        if (!other || other->name != tag->name)
                            continue;
                        if (!other->closing) {
                            ++depth;
                        } else if (depth == 0) {
                            close = j;
                            found = true;
                            break;
                        } else {
                            --depth;
                        }
                    }
                    if (found) {
                        Group g;
                        g.run.assign(nodes.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     nodes.begin() + static_cast<std::ptrdiff_t>(close));
                        g.style = *style;
                        groups.push_back(std::move(g));
                        // Lands on the closing tag, which the loop's own step then passes.
                        i = close;
                        continue;
                    }
                }
            }
        }
        Group g;
        g.single = &n;
        groups.push_back(std::move(g));
    }
    return groups;
}

// Declared ahead, as convert_node, convert_nodes and this function call one another.
void convert_with_style(const std::vector<md::Node>& nodes, const RunStyle& style, MarkdownContext& context,
                        InlineContent& target);

// Appends one node's inline form to `target`. Inline handlers come first, and the first result
// ends the conversion of the node.
void convert_node(const md::Node& node, MarkdownContext& context, InlineContent& target)
{
    ImportContext ic { context.source, context.source.size() };
    for (const auto& handler : context.options->inline_handlers) {
        if (auto result = handler->handle(node, ic)) {
            InlineItem item;
            item.custom = CustomInline { result, node.position ? std::optional<Span>(Span {
                                                                     node.position->start.offset + context.base_offset,
                                                                     node.position->end.offset + context.base_offset })
                                                               : std::nullopt };
            // A result without text of its own is given the node's Markdown source as its text.
            item.text = result->text.empty() ? std::string(node_source(node, context)) : result->text;
            target.push(std::move(item));
            return;
        }
    }
    using T = md::NodeType;
    switch (node.type) {
    case T::Break:
        target.push_line_break();
        break;
    case T::InlineCode: {
        // The source slice includes the backticks; build_source_map skips them on its way to the
        // first rendered byte.
        InlineItem item = text_item(node.value, build_source_map(node_source(node, context), node.value,
                                                                 absolute_start(node, context), References::Verbatim));
        RunStyle code;
        code.code = true;
        item.runs.push_back({ 0, item.text.size(), code });
        if (item.text.empty())
            item.runs.clear();
        target.push(std::move(item));
        break;
    }
    case T::InlineMath: {
        // The slice keeps the dollar signs, so the item's text shows them. A node without a
        // position has its bare value alone.
        std::string text = node.position ? std::string(node_source(node, context)) : node.value;
        SourceMap map = build_source_map(node_source(node, context), text, absolute_start(node, context),
                                         References::Decoded);
        target.push(text_item(std::move(text), std::move(map)));
        break;
    }
    case T::Delete: {
        RunStyle s;
        s.strikethrough = true;
        convert_with_style(node.children, s, context, target);
        break;
    }
    case T::Emphasis: {
        RunStyle s;
        s.italic = true;
        convert_with_style(node.children, s, context, target);
        break;
    }
    case T::Strong: {
        RunStyle s;
        s.bold = true;
        convert_with_style(node.children, s, context, target);
        break;
    }
    case T::MdxTextExpression: {
        InlineItem item = text_item(node.value, build_source_map(node_source(node, context), node.value,
                                                                 absolute_start(node, context), References::Verbatim));
        if (!item.text.empty())
            item.runs.push_back({ 0, item.text.size(), RunStyle {} });
        target.push(std::move(item));
        break;
    }
    case T::FootnoteReference: {
        InlineItem item;
        item.text = "[" + node.identifier + "]";
        RunStyle italic;
        italic.italic = true;
        item.runs.push_back({ 0, item.text.size(), italic });
        target.push(std::move(item));
        break;
    }
    case T::Html: {
        auto blocks = import_html_blocks(node.value);
        bool inline_only = blocks.has_value();
        if (blocks) {
            // The HTML can flow in the line if it gave nothing but paragraphs, breaks and
            // fragments of these. Any other block makes the node appear as its raw text.
            std::function<bool(const RichNodes&)> check = [&](const RichNodes& nodes) {
                for (const auto& b : nodes) {
                    if (auto f = b.as<FragmentNode>()) {
                        if (!check(f->children))
                            return false;
                    } else if (!b.as<ParagraphNode>() && !b.as<BreakNode>()) {
                        return false;
                    }
                }
                return true;
            };
            inline_only = check(*blocks);
        }
        // Compared after the append, to tell whether the fragment added any item.
        size_t before = target.items.size();
        if (inline_only) {
            std::function<void(const RichNodes&)> append = [&](const RichNodes& nodes) {
                for (const auto& b : nodes) {
                    if (auto f = b.as<FragmentNode>())
                        append(f->children);
                    else if (auto p = b.as<ParagraphNode>())
                        for (const auto& item : p->content.items)
                            target.push(item);
                    else if (b.as<BreakNode>())
                        target.push_line_break();
                }
            };
            // inline_only can be true only when `blocks` holds a value, so it may be dereferenced
            // here.
            append(*blocks);
        }
        // A fragment that shows nothing (a lone style tag) stays visible as its text.
        if (!inline_only || target.items.size() == before)
            target.push(text_item(node.value, SourceMap {}));
        break;
    }
    case T::Image: {
        InlineItem item;
        item.object = InlineImage { node.url, node.alt, node.title, std::nullopt, std::nullopt };
        target.push(std::move(item));
        break;
    }
    case T::ImageReference: {
        auto it = context.definitions.find(node.identifier);
        // An image reference without a definition adds nothing to the line.
        if (it == context.definitions.end())
            break;
        InlineItem item;
        item.object = InlineImage { it->second.url, node.alt, it->second.title, std::nullopt, std::nullopt };
        target.push(std::move(item));
        break;
    }
    case T::Link: {
        RunStyle s;
        s.link = LinkTarget { node.url, std::nullopt, node.title };
        convert_with_style(node.children, s, context, target);
        break;
    }
    case T::LinkReference: {
        RunStyle s;
        // The URL stays empty and the identifier is kept, so the link's text appears even if no
        // definition is known here; an image reference, by contrast, is resolved at once.
        s.link = LinkTarget { "", node.identifier, node.label };
        convert_with_style(node.children, s, context, target);
        break;
    }
    case T::Text: {
        std::string text = normalise_text(node.value);
        // Built from the text after its blanks were collapsed, since that is what the item holds.
        // Decoded, because the source may spell a character as a reference or an escape.
        SourceMap map =
            build_source_map(node_source(node, context), text, absolute_start(node, context), References::Decoded);
        target.push(text_item(std::move(text), std::move(map)));
        break;
    }
    case T::Paragraph:
        // Happens where a block's children are passed on as inline nodes, as with an MDX element:
        // the paragraph's content joins the line.
        convert_inline_children(node.children, context, target);
        break;
    default:
        break;
    }
}

// Converts `nodes` in order, paired inline HTML style tags as styled groups.
void convert_nodes(const std::vector<md::Node>& nodes, MarkdownContext& context, InlineContent& target)
{
    // Without HTML there is nothing to pair, so the nodes are converted directly and no groups are
    // built.
    if (!has_html(nodes)) {
        for (const auto& node : nodes)
            convert_node(node, context, target);
        return;
    }
    for (const auto& group : group_children(nodes)) {
        if (group.single)
            convert_node(*group.single, context, target);
        else
            convert_with_style(group.run, group.style, context, target);
    }
}

// Converts into a list of its own first, then joins the text items and lays the style over their
// runs. In "**a *b* c**" the pieces "a ", "b" and " c" become one item "a b c" with the runs 0 to
// 2, 2 to 3 (italic) and 3 to 5, and bold is merged into all three.
void convert_with_style(const std::vector<md::Node>& nodes, const RunStyle& style, MarkdownContext& context,
                        InlineContent& target)
{
    InlineContent temp;
    convert_nodes(nodes, context, temp);
    // Consecutive text items join into one; objects stay items of their own.
    std::optional<InlineItem> joined;
    // The group's style goes into every run, so runs never overlap.
    auto merge_all = [&](InlineItem& item) {
        // Text without runs gets a plain one over its whole length, so the style has a run to go
        // into.
        if (item.runs.empty() && !item.text.empty())
            item.runs.push_back({ 0, item.text.size(), RunStyle {} });
        for (auto& run : item.runs)
            run.style.merge(style);
    };
    // Sends the joined text out before an item that can't be joined, which keeps the order of the
    // line.
    auto flush = [&]() {
        if (joined) {
            merge_all(*joined);
            target.push(std::move(*joined));
            joined.reset();
        }
    };
    for (auto& item : temp.items) {
        if (item.object || item.custom) {
            flush();
            merge_all(item);
            target.push(std::move(item));
            continue;
        }
        if (item.is_line_break()) {
            // A line break inside a styled group keeps its meaning.
            flush();
            target.push_line_break();
            continue;
        }
        if (!joined) {
            joined = std::move(item);
            // The plain run is needed now: once a later item adds its runs, merge_all no longer
            // sees an empty list, and this first stretch would miss the style.
            if (joined->runs.empty() && !joined->text.empty())
                joined->runs.push_back({ 0, joined->text.size(), RunStyle {} });
            continue;
        }
        // Taken before the text is added. With 2 bytes joined so far, a run or map segment at 0 to
        // 1 of the next item moves to 2 to 3.
        size_t shift = joined->text.size();
        joined->text += item.text;
        if (item.runs.empty() && !item.text.empty())
            joined->runs.push_back({ shift, shift + item.text.size(), RunStyle {} });
        for (auto run : item.runs) {
            run.start += shift;
            run.end += shift;
            joined->runs.push_back(run);
        }
        // The rendered side alone moves; the source side is absolute already.
        for (auto seg : item.source_map.segments()) {
            seg.rendered_start += shift;
            seg.rendered_end += shift;
            joined->source_map.push(seg);
        }
    }
    flush();
    target.ends_with_line_break = temp.ends_with_line_break;
}

// The length announced by a lead byte: 0xE2 gives 3. It may exceed the bytes that are left, so the
// caller cuts it to fit.
size_t utf8_length(unsigned char c)
{
    return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
}

} // namespace

// Appends the nodes' items, then tidies the new ones alone. Items already in `target` stay as they
// are, but the last of them decides how the first new one starts.
void convert_inline_children(const std::vector<md::Node>& nodes, MarkdownContext& context, InlineContent& target)
{
    size_t first_new = target.items.size();
    // About one item a node; only a first fill, as a reserve per call would regrow a target
    // filled in many calls once per call.
    if (target.items.empty())
        target.items.reserve(nodes.size());
    convert_nodes(nodes, context, target);
    // Leading spaces at a line start or after a space go, but never into a code run.
    bool at_line_start = first_new == 0;
    bool after_space = false;
    // After a footnote's label "[1]: ", for instance, the text before ends in a space, so a
    // leading space of the new content goes.
    if (first_new > 0) {
        const InlineItem& prev = target.items[first_new - 1];
        at_line_start = prev.is_line_break();
        after_space = !prev.text.empty() && is_space_or_tab(prev.text.back());
    }
    for (size_t i = first_new; i < target.items.size(); ++i) {
        InlineItem& item = target.items[i];
        if (item.object || item.custom) {
            // An object or custom item is content, so a space right after it stays.
            at_line_start = after_space = false;
            continue;
        }
        if (item.is_line_break()) {
            at_line_start = true;
            continue;
        }
        if (at_line_start || after_space) {
            // The cut may not pass the start of the first code run, whose spaces belong to the
            // code.
            size_t limit = item.text.size();
            for (const auto& run : item.runs)
                if (run.style.code)
                    limit = std::min(limit, run.start);
            size_t cut = 0;
            while (cut < limit && is_space_or_tab(item.text[cut]))
                ++cut;
            if (cut > 0) {
                item.text.erase(0, cut);
                std::vector<StyleRun> runs;
                for (auto run : item.runs) {
                    // Runs move left with the text. After a cut of 2, a run from 0 to 5 becomes 0
                    // to 3, and one from 0 to 2 covers nothing and is dropped.
                    run.start = run.start > cut ? run.start - cut : 0;
                    run.end = run.end > cut ? run.end - cut : 0;
                    run.end = std::min(run.end, item.text.size());
                    if (run.start < run.end)
                        runs.push_back(run);
                }
                item.runs = std::move(runs);
                // The map has to move by the same amount, or its rendered offsets would point
                // 'cut' bytes too far into the text.
                item.source_map.shift_rendered(-static_cast<std::ptrdiff_t>(cut));
            }
        }
        at_line_start = false;
        after_space = !item.text.empty() && is_space_or_tab(item.text.back());
    }
    // Removed in one go after the loop, which works by index. The cut above can leave an item with
    // nothing in it.
    target.items.erase(std::remove_if(target.items.begin() + static_cast<std::ptrdiff_t>(first_new), target.items.end(),
                                      [](const InlineItem& item) { return item.empty(); }),
                       target.items.end());
}

// Reads a text that is exactly one tag: <Mark color="blue"> gives the name "mark" and the
// attributes color="blue". The attributes are kept as written and read later by
// html_attribute_value.
std::optional<InlineHtmlTag> parse_inline_html_tag(std::string_view html)
{
    std::string_view t = trim_html_whitespace(html);
    if (t.size() < 2 || t.front() != '<' || t.back() != '>')
        return std::nullopt;
    // A self-closing tag has no closing partner, so it must not take part in the pairing.
    if (t.size() >= 2 && t.substr(t.size() - 2) == "/>")
        return std::nullopt;
    std::string_view inner = t.substr(1, t.size() - 2);
    InlineHtmlTag tag;
    if (!inner.empty() && inner[0] == '/') {
        tag.closing = true;
        inner.remove_prefix(1);
    }
    size_t n = 0;
    while (n < inner.size() && std::isalnum(static_cast<unsigned char>(inner[n])))
        ++n;
    // Also turns away comments and declarations, whose '<' is followed by '!'.
    if (n == 0)
        return std::nullopt;
    for (size_t i = 0; i < n; ++i)
        tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(inner[i])));
    tag.attributes = std::string(trim_html_whitespace(inner.substr(n)));
    return tag;
}

// Returns the value of the first attribute with that name, in whatever case it is written. An
// attribute without a value gives an empty string, which differs from no result. An unclosed quote
// met on the way ends the search without one.
std::optional<std::string> html_attribute_value(std::string_view attrs, std::string_view name)
{
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    auto iequal = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    };
    size_t p = 0;
    while (p < attrs.size()) {
        while (p < attrs.size() && ws(attrs[p]))
            ++p;
        size_t ns = p;
        while (p < attrs.size() && !ws(attrs[p]) && attrs[p] != '=' && attrs[p] != '>' && attrs[p] != '/')
            ++p;
        std::string_view attr_name = attrs.substr(ns, p - ns);
        if (attr_name.empty()) {
            // A stray '=', '>' or '/' gives an empty name; stepping over it keeps the loop moving.
            if (p < attrs.size())
                ++p;
            continue;
        }
        // Looks ahead with q for the '=', so that p stays behind the name when none follows: in "a
        // b=1" the search goes on at b.
        size_t q = p;
        while (q < attrs.size() && ws(attrs[q]))
            ++q;
        std::string value;
        if (q < attrs.size() && attrs[q] == '=') {
            ++q;
            while (q < attrs.size() && ws(attrs[q]))
                ++q;
            if (q < attrs.size() && (attrs[q] == '"' || attrs[q] == '\'')) {
                char quote = attrs[q];
                size_t close = attrs.find(quote, q + 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                // Copied as written, so character references in it stay undecoded.
                value = std::string(attrs.substr(q + 1, close - q - 1));
                p = close + 1;
            } else {
                size_t e = q;
                while (e < attrs.size() && !ws(attrs[e]))
                    ++e;
                value = std::string(attrs.substr(q, e - q));
                p = e;
            }
        }
        if (iequal(attr_name, name))
            return value;
    }
    return std::nullopt;
}

// The color attribute is tried first, then background-color in the style, then the default. A
// value that can't be read counts as missing, so the next source still gets its turn.
gui::Hsla mark_colour(std::string_view attributes)
{
    if (auto colour = html_attribute_value(attributes, "color"))
        if (auto c = parse_colour_value(trim_html_whitespace(*colour)))
            return *c;
    if (auto style = html_attribute_value(attributes, "style")) {
        auto decls = parse_css_declarations(*style);
        if (auto it = decls.find("background-color"); it != decls.end())
            if (auto c = parse_colour_value(it->second))
                return *c;
    }
    return default_mark_colour();
}

// Walks both texts with one cursor each, and both move forward only. An exact segment matches byte
// for byte, while the others tie a rendered stretch to a source stretch as a whole. For the slice
// "a &amp; b" at 10 and the text "a & b", it maps 0 to 2 exactly to 10 to 12, 2 to 3 to the
// reference at 12 to 17, and 3 to 5 exactly to 17 to 19.
SourceMap build_source_map(std::string_view slice, std::string_view rendered, size_t absolute, References references)
{
    // Built in a vector this thread keeps, then copied out at its final size: a map of a
    // few segments is then one allocation, not one per growth.
    thread_local SourceMap scratch;
    SourceMap& map = scratch;
    // The last call's segments are still in it; clearing drops them but keeps the memory.
    map.segments().clear();
    size_t r = 0;  // rendered cursor
    size_t s = 0;  // source cursor
    bool decode = references == References::Decoded;
    // A space the source has too maps exactly unless blanks and a line ending follow it, where
    // it stands for the whole break (below).
    auto plain_space = [&](size_t at_s) {
        size_t next = at_s + 1;
        return next >= slice.size()
            || (slice[next] != ' ' && slice[next] != '\t' && slice[next] != '\r' && slice[next] != '\n');
    };
    while (r < rendered.size()) {
        // Most text is a run of bytes equal on both sides: one exact segment for all of it,
        // as the character-by-character steps below would have merged it, but without
        // their work per character.
        size_t run = 0;
        size_t limit = s < slice.size() ? std::min(rendered.size() - r, slice.size() - s) : 0;
        const char* rp = rendered.data() + r;
        const char* sp = slice.data() + std::min(s, slice.size());
        if constexpr (words::usable) {
            // Eight bytes at once while they match and none is a special case below; the
            // source's byte after each is read for the space test, so it must exist.
            size_t s_at = std::min(s, slice.size());
            while (run + 8 <= limit && s_at + run + 9 <= slice.size()) {
                uint64_t w = words::load(rp + run);
                // Marks bytes that differ, bytes outside ASCII, which are taken a whole character
                // at a time below, and spaces with a blank behind them in the source.
                uint64_t stop = words::nonzero(w ^ words::load(sp + run)) | (w & words::highs) |
                                (words::equal(w, ' ') & words::blanks(words::load(sp + run + 1)));
                if (decode)
                    stop |= words::equal(w, '&') | words::equal(w, '\\');
                if (stop) {
                    run += words::first(stop);
                    break;
                }
                run += 8;
            }
        }
        // Finishes the tail that is too short for a word, and tests again the byte the words
        // stopped at. Its conditions must match those above, or the segments would depend on the
        // machine.
        while (run < limit) {
            char c = rp[run];
            // Equal bytes, so asking the rendered byte about the special cases below (a
            // space that stands for a break, a reference, an escape) asks the source's.
            if (static_cast<unsigned char>(c) >= 0x80 || c != sp[run])
                break;
            if (c == ' ' ? !plain_space(s + run) : decode && (c == '&' || c == '\\'))
                break;
            ++run;
        }
        if (run > 0) {
            map.push({ r, r + run, absolute + s, absolute + s + run, true });
            r += run;
            s += run;
            continue;
        }
        // Malformed UTF-8 in the input (a stray continuation byte, a cut sequence) is walked
        // byte by byte instead of stopping the program: the map only locates source text.
        size_t len = (static_cast<unsigned char>(rendered[r]) & 0xC0) == 0x80
                         ? 1
                         : std::min(utf8_length(static_cast<unsigned char>(rendered[r])), rendered.size() - r);
        std::string_view ch = rendered.substr(r, len);
        if (decode && s < slice.size() && slice[s] == '&') {
            if (auto ref = ::text::markdown::match_character_reference(slice.substr(s))) {
                // Taken as a reference only if its value is what was rendered. "&copy;" gives a
                // character of two bytes, so two rendered bytes map to six in the source.
                if (rendered.substr(r, ref->value.size()) == ref->value) {
                    map.push({ r, r + ref->value.size(), absolute + s, absolute + s + ref->length, false });
                    r += ref->value.size();
                    s += ref->length;
                    continue;
                }
            }
        }
        if (decode && s + 1 < slice.size() && slice[s] == '\\' && slice.substr(s + 1, len) == ch) {
            // The backslash belongs to the character it escapes: for "\*" one rendered byte maps
            // to two source bytes.
            map.push({ r, r + len, absolute + s, absolute + s + 1 + len, false });
            r += len;
            s += 1 + len;
            continue;
        }
        // A line break in the source was rendered as one space. In "a \n  b" that space maps to
        // the source bytes 1 to 5, the blanks on both sides of the line ending included.
        if (ch == " ") {
            size_t q = s;
            while (q < slice.size() && (slice[q] == ' ' || slice[q] == '\t'))
                ++q;
            size_t eol = 0;
            if (q < slice.size() && slice[q] == '\n')
                eol = 1;
            else if (q + 1 < slice.size() && slice[q] == '\r' && slice[q + 1] == '\n')
                eol = 2;
            if (eol > 0) {
                size_t e = q + eol;
                while (e < slice.size() && (slice[e] == ' ' || slice[e] == '\t'))
                    ++e;
                map.push({ r, r + 1, absolute + s, absolute + e, false });
                r += 1;
                s = e;
                continue;
            }
        }
        // Characters outside ASCII come through here, one segment pushed for each character.
        if (slice.substr(s, len) == ch) {
            map.push({ r, r + len, absolute + s, absolute + s + len, true });
            r += len;
            s += len;
            continue;
        }
        // Skip source bytes that have no rendered counterpart: the cursor only moves
        // forward, so searching from it keeps the whole walk linear.
        bool found = false;
        // Passes markup inside the slice, such as the backticks around code or the "> " at the
        // start of a quote's next line.
        for (size_t at = slice.find(ch, s); at != std::string_view::npos; at = slice.find(ch, at + 1)) {
            if (at >= s) {
                s = at;
                found = true;
                break;
            }
        }
        // A character found nowhere in the rest of the slice ends the walk. The segments so far
        // are kept, and the text from there on stays unmapped.
        if (!found)
            break;
    }
    SourceMap out;
    out.segments().assign(map.segments().begin(), map.segments().end());
    if (map.segments().capacity() > 1024)
        map.segments() = {};  // not held on to after a long code block
    return out;
}

} // namespace ui_base::text::format
