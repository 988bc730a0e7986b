#include "ui-base/text/content_parse.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <exception>
#include <utility>

#include "ui-base/text/format/html.hpp"
#include "ui-base/text/format/markdown.hpp"

namespace ui_base::text {

namespace {

namespace md = ::text::markdown;

// When the parser itself breaks down, the text is shown line by line.
RichNodes line_fallback(std::string_view text, size_t base)
{
    md::Node root;
    root.type = md::NodeType::Root;
    md::Node para;
    para.type = md::NodeType::Paragraph;
    size_t pos = 0;
    uint32_t line = 1;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (line > 1) {
            md::Node br;
            br.type = md::NodeType::Break;
            br.position = md::Position { { line - 1, 0, pos - 1 }, { line, 1, pos } };
            para.children.push_back(br);
        }
        if (end > pos) {
            md::Node t;
            t.type = md::NodeType::Text;
            t.value = std::string(text.substr(pos, end - pos));
            t.position = md::Position { { line, 1, pos }, { line, static_cast<uint32_t>(end - pos + 1), end } };
            para.children.push_back(t);
        }
        if (nl == std::string_view::npos)
            break;
        pos = nl + 1;
        ++line;
    }
    root.children.push_back(para);
    format::MarkdownContext context;
    context.source = text;
    context.base_offset = base;
    context.options = default_import_options();
    return format::convert_markdown_root(root, context);
}

// Where an append may parse again from when the last block is a list: the start of its last
// item, when that starts its line. Earlier items are closed: lines that follow either continue the last
// item, start another item or end the list. Not when a link reference definition in the
// list (one the parser made, of `defined`; text that only looks like one, as in code, is
// none) could give the last item's links their targets, and not for a list of one item.
std::optional<size_t> open_list_item(std::string_view source, const RichNode& last, const SourceDefinitions& defined)
{
    const auto* list = last.as<ListNode>();
    if (!list || list->items.size() < 2 || !list->span)
        return std::nullopt;
    auto item = list->items.back().span();
    if (!item || item->start < list->span->start || item->start > source.size())
        return std::nullopt;
    // Only an item at the start of its line: lines after an indented one are measured
    // against the list's first item.
    if (item->start != 0 && source[item->start - 1] != '\n')
        return std::nullopt;
    const size_t line = item->start;
    for (const auto& d : defined)
        if (d.offset >= list->span->start && d.offset < line)
            return std::nullopt;
    return line;
}

// The settled start of an open paragraph: the inline content of its lines before `line`,
// which nothing later in the paragraph can change, so that only the lines from there on are
// parsed again.
struct SettledParagraph {
    size_t start { 0 };  // the paragraph's first byte
    size_t line { 0 };   // where parsing starts again
    size_t kept { 0 };   // the paragraph's items wholly before `line`, which stay
    InlineItem head;     // the part before `line` of the item that runs across it
    // What of the lead the parse makes again is dropped: its letter, and its line's soft
    // break unless that break is the paragraph's own.
    size_t lead_rendered { 2 };
};

// Parsed again, the lines from the settled point follow a one-letter first line: they stay
// lines of a paragraph the way they were, and "x" starts nothing that could pair with them.
constexpr std::string_view settled_lead = "x\n";

// Byte tables (one test per byte: the scans run on every append). What may still open
// something in text:
constexpr std::array<bool, 256> byte_table(std::string_view bytes)
{
    std::array<bool, 256> table {};
    for (char c : bytes)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}
constexpr auto opening_bytes = byte_table("*_~[`");

size_t find_opening(std::string_view text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (opening_bytes[static_cast<unsigned char>(text[i])])
            return i;
    return std::string_view::npos;
}

// The first bracket of an item's source that may still make something, as its offset in the
// source (npos when all are closed ones that stay text for good: each "[" meets its "]" before
// another bracket, and the byte after that "]" is there already and makes neither a link nor a
// definition of them; a bracket that found no link is dropped by the parser, so nothing later
// pairs with it). None when that is not known: with a backslash, which may escape one.
std::optional<size_t> open_bracket(std::string_view source, const InlineItem& item)
{
    const auto& segments = item.source_map.segments();
    if (segments.empty())
        return std::nullopt;
    const size_t end = std::min(segments.back().source_end, source.size());
    const size_t start = std::min(segments.front().source_start, end);
    std::string_view text = source.substr(start, end - start);
    if (text.find('\\') != std::string_view::npos)
        return std::nullopt;
    for (size_t open = text.find('['); open != std::string_view::npos; open = text.find('[', open + 1)) {
        const size_t close = text.find_first_of("[]", open + 1);
        if (close == std::string_view::npos || text[close] != ']' || close + 1 >= text.size() ||
            text[close + 1] == '(' || text[close + 1] == '[' || text[close + 1] == ':')
            return start + open;
        open = close;
    }
    return std::string_view::npos;
}

bool closed_brackets(std::string_view source, const InlineItem& item)
{
    return open_bracket(source, item) == std::string_view::npos;
}

// Whether an item of the paragraph as parsed so far may still change with what follows: a
// delimiter, bracket or backtick left over as text may yet open something. Code spans,
// links and emphasis made before stay as they are.
bool may_open(std::string_view source, const InlineItem& item)
{
    if (item.object || item.custom)
        return false;
    if (item.runs.size() == 1 && item.runs[0].style.code && item.runs[0].start == 0 &&
        item.runs[0].end == item.text.size())
        return false;
    bool bracket = false;
    for (char c : item.text) {
        if (!opening_bytes[static_cast<unsigned char>(c)])
            continue;
        if (c != '[')
            return true;
        bracket = true;
    }
    return bracket && !closed_brackets(source, item);
}

// Whether a line of a paragraph that begins (after its indent) with `line` stays text of the
// paragraph whatever follows on it.
bool text_for_good(std::string_view line)
{
    const char c = line.front();
    if (std::isalpha(static_cast<unsigned char>(c)))
        return true;
    const size_t run = line.find_first_not_of(c);
    if (run == std::string_view::npos)
        return false;
    if (c == '*' || c == '_')
        return std::isalnum(static_cast<unsigned char>(line[run])) != 0;
    return c == '`' && run < 3;
}

// A line start, or the start of the last line's last word, inside the last paragraph before
// which nothing can change any more: no item of the paragraph as parsed so far holds a
// delimiter, bracket or backtick left over (that could still open emphasis, a link or a code
// span); no math, angle bracket (an autolink or HTML, which may pair across lines) or
// carriage return comes before it outside code spans; and the line it ends has no "|" (a
// delimiter row under it would make that line a table's head). There a plain text item is
// split: after a soft break, or after the blanks before the word. Anything else parses the
// paragraph whole. The paragraph begins its line, or (a list item's) begins at `first_line`
// after the item's marker on the same line.
std::optional<SettledParagraph> settled_paragraph(std::string_view source, const RichNode& last,
                                                  const RichImportOptions& options,
                                                  std::optional<size_t> first_line = std::nullopt)
{
    const auto* para = last.as<ParagraphNode>();
    if (!para || !para->content.span || !options.block_handlers.empty() || !options.inline_handlers.empty() ||
        options.mdx)
        return std::nullopt;
    const size_t start = para->content.span->start;
    const size_t end = std::min(para->content.span->end, source.size());
    if (start >= end)
        return std::nullopt;
    if (first_line) {
        if (*first_line >= start || source.substr(*first_line, start - *first_line).find('\n') != std::string_view::npos)
            return std::nullopt;
    } else if (start > 0 && source[start - 1] != '\n') {
        return std::nullopt;
    }
    // Where the first item that may still change begins.
    const auto& items = para->content.items;
    size_t limit = end;
    size_t known = start;
    for (const auto& item : items) {
        const auto& segments = item.source_map.segments();
        if (!may_open(source, item)) {
            if (!segments.empty())
                known = segments.back().source_end;
            else if (!item.is_line_break())
                return std::nullopt;
            continue;
        }
        limit = known;
        if (item.runs.empty() && !segments.empty()) {
            size_t at = find_opening(item.text);
            // Brackets alone: those before the first one that may still make something stay.
            if (item.text.find_first_of("*_~`", at) == std::string::npos)
                if (auto open = open_bracket(source, item); open && *open != std::string_view::npos) {
                    limit = std::max(known, *open);
                    break;
                }
            for (const auto& g : segments)
                if (g.rendered_end <= at)
                    limit = g.source_end;
        }
        break;
    }
    // The line starts before the limit, nearest last, up to an angle bracket or the like
    // (inside code spans, which are made, they are only text).
    std::string_view scanned = source.substr(0, std::max(limit, start));
    size_t stop = std::min(scanned.find('\r', start), limit);
    size_t next_code = 0;  // the next item that may be a code span
    Span code_span { start, start };
    for (size_t angle = scanned.find('<', start), math = scanned.find('$', start);;) {
        const size_t i = std::min(angle, math);
        if (i >= stop)
            break;
        if (i >= code_span.end) {
            for (; next_code < items.size() && code_span.end <= i; ++next_code) {
                const InlineItem& item = items[next_code];
                const auto& segments = item.source_map.segments();
                if (item.runs.size() == 1 && item.runs[0].style.code && !segments.empty())
                    code_span = { segments.front().source_start, segments.back().source_end };
            }
        }
        if (i < code_span.start || i >= code_span.end) {
            stop = i;
            break;
        }
        (i == angle ? angle : math) = scanned.find(scanned[i], i + 1);
    }
    // The last four line starts before `stop` whose line before has no "|", from the last back.
    size_t candidates[5] = {};
    size_t count = 0;
    std::string_view lines = source.substr(start, stop - start);
    const size_t last_feed = lines.rfind('\n');
    const size_t line_start = last_feed == std::string_view::npos ? start : start + last_feed + 1;
    for (size_t feed = last_feed; feed != std::string_view::npos && count < 4;) {
        const size_t before = feed == 0 ? std::string_view::npos : lines.rfind('\n', feed - 1);
        const size_t from = before == std::string_view::npos ? 0 : before + 1;
        if (lines.substr(from, feed - from).find('|') == std::string_view::npos && start + feed + 1 < end)
            candidates[count++] = start + feed + 1;
        feed = before;
    }
    // In the paragraph's last line, the start of its last word: the line's start is already
    // text for good (a letter, stars or underscores right before a letter or digit, which
    // make neither a break nor a list marker, one or two backticks, which make no fence, or
    // an indent of four), and no "|" before the word could make the line a table's head.
    if (source.substr(line_start, end - line_start).find('\n') == std::string_view::npos) {
        size_t first = line_start;
        while (first < end && source[first] == ' ' && first - line_start < 4)
            ++first;
        bool text_line = first < end && (first - line_start == 4 || text_for_good(source.substr(first, end - first)));
        for (size_t q = std::min(stop, end); text_line && q > first + 1; --q) {
            size_t at = q - 1;
            if (source[at - 1] != ' ' || !std::isalnum(static_cast<unsigned char>(source[at])))
                continue;
            if (source.substr(line_start, at - line_start).find('|') == std::string_view::npos)
                candidates[count++] = at;
            break;
        }
    }
    // Nearest first; the item that runs across the point is split there.
    std::sort(candidates, candidates + count, std::greater<size_t>());
    for (size_t tried = 0; tried < count; ++tried) {
        size_t line = candidates[tried];
        for (size_t k = 0; k < items.size(); ++k) {
            const InlineItem& item = items[k];
            const auto& segments = item.source_map.segments();
            if (segments.empty() || segments.back().source_end <= line)
                continue;
            if (item.object || item.custom || !item.runs.empty()) {
                // A code span or emphasis that begins the line, after the soft break that
                // ends the text before it: that text stays whole, and the lead's letter and
                // break, made again as a text of their own, are dropped.
                if (!item.object && !item.custom && k > 0 && segments.front().source_start >= line) {
                    const InlineItem& before = items[k - 1];
                    const auto& ends = before.source_map.segments();
                    if (!before.object && !before.custom && before.runs.empty() && !ends.empty() &&
                        !ends.back().exact && ends.back().source_start + 1 == line && ends.back().source_end == line &&
                        source[ends.back().source_start] == '\n' && ends.back().rendered_end == before.text.size()) {
                        SettledParagraph settled;
                        settled.start = start;
                        settled.line = line;
                        settled.kept = k - 1;
                        settled.head = before;
                        return settled;
                    }
                }
                break;
            }
            size_t cut = std::string::npos;  // the rendered offset of `line`
            bool break_again = false;
            for (const auto& g : segments) {
                if (g.source_end == line)
                    cut = g.rendered_end;
                else if (g.exact && g.source_start < line && line < g.source_end)
                    cut = g.rendered_start + (line - g.source_start);
                else if (!g.exact && g.source_start + 1 == line && source[g.source_start] == '\n' && line < g.source_end)
                    // A soft break that takes the indent of the line after it (or not, when a
                    // code span or emphasis comes to begin the line): made again after the
                    // lead line, which ends at the same line feed.
                    cut = g.rendered_start, break_again = true;
                if (cut != std::string::npos || g.source_start >= line)
                    break;
            }
            if (cut == std::string::npos)
                break;
            SettledParagraph settled;
            settled.start = start;
            settled.line = line;
            settled.kept = k;
            if (break_again)
                settled.lead_rendered = 1;
            InlineItem& head = settled.head;
            head.text = item.text.substr(0, cut);
            for (auto h : segments) {
                if (h.rendered_start >= cut)
                    break;
                if (h.rendered_end > cut) {
                    h.rendered_end = cut;
                    h.source_end = line;
                }
                head.source_map.push(h);
            }
            return settled;
        }
    }
    return std::nullopt;
}

// Whether the paragraph parsed again from its settled point (`fresh`, after the lead line)
// came out as the same paragraph going on.
bool goes_on(const SettledParagraph& settled, const RichNode& fresh)
{
    const auto* para = fresh.as<ParagraphNode>();
    if (!para || !para->content.span || para->content.span->end <= settled.line || para->content.items.empty())
        return false;
    const InlineItem& first = para->content.items.front();
    return !first.object && !first.custom && first.runs.empty() && first.text.starts_with("x ");
}

// The settled items of the paragraph as it was (`old`, which the document drops): taken over
// when no other document shares it, copied otherwise.
std::vector<InlineItem> kept_items(const RichNode& old, size_t count)
{
    const auto& items = old.as<ParagraphNode>()->content.items;
    return { items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count) };
}

std::vector<InlineItem> kept_items(RichNode& old, size_t count)
{
    if (old.shared())
        return kept_items(std::as_const(old), count);
    std::vector<InlineItem> items = std::move(old.as<ParagraphNode>()->content.items);
    items.resize(count);
    return items;
}

// Joins the paragraph parsed again (which goes on) to the settled items `joined`.
void join_settled(SettledParagraph& settled, RichNode& fresh, std::vector<InlineItem> joined)
{
    InlineContent& content = fresh.as<ParagraphNode>()->content;
    InlineItem& first = content.items.front();
    first.text.erase(0, settled.lead_rendered);
    first.source_map.shift_rendered(-static_cast<std::ptrdiff_t>(settled.lead_rendered));
    joined.push_back(std::move(settled.head));
    if (!first.text.empty()) {
        // Both halves of one text node: one item again, as the whole parse makes it.
        InlineItem& head = joined.back();
        size_t offset = head.text.size();
        head.text += first.text;
        for (auto g : first.source_map.segments()) {
            g.rendered_start += offset;
            g.rendered_end += offset;
            head.source_map.push(g);
        }
    }
    for (size_t i = 1; i < content.items.size(); ++i)
        joined.push_back(std::move(content.items[i]));
    content.items = std::move(joined);
    content.span->start = settled.start;
}

// The settled start of a list's last item that holds one paragraph, begun on its marker line
// (from `line`, where that line starts): the paragraph's settled lines stay, and the marker
// line up to the paragraph, then the lead line, stand for them, so that the lines from the
// settled point on are measured against the same column and go on with an open paragraph.
struct SettledItem {
    SettledParagraph paragraph;
    std::string lead;
    size_t item_start { 0 };
};

std::optional<SettledItem> settled_list_item(std::string_view source, const RichNode& last, size_t line,
                                             const RichImportOptions& options)
{
    const auto* list = last.as<ListNode>();
    if (!list || list->items.empty())
        return std::nullopt;
    const auto* item = list->items.back().as<ListItemNode>();
    if (!item || !item->span || item->task_marker || item->checked != Checked::None || item->children.size() != 1)
        return std::nullopt;
    const auto* para = item->children.front().as<ParagraphNode>();
    if (!para || !para->content.span || item->span->start < line || item->span->start >= para->content.span->start)
        return std::nullopt;
    auto settled = settled_paragraph(source, item->children.front(), options, line);
    if (!settled)
        return std::nullopt;
    SettledItem out;
    out.item_start = item->span->start;
    out.lead = std::string(source.substr(line, settled->start - line));
    out.lead += settled_lead;
    out.paragraph = std::move(*settled);
    return out;
}

// Whether the list parsed again from the item's settled point begins with the same item going
// on, its paragraph first.
bool item_goes_on(const SettledItem& settled, const RichNode& fresh)
{
    const auto* list = fresh.as<ListNode>();
    if (!list || list->items.empty())
        return false;
    const auto* item = list->items.front().as<ListItemNode>();
    return item && item->span && !item->task_marker && !item->children.empty() &&
           goes_on(settled.paragraph, item->children.front());
}

// Joins that item to the settled items of the list's last item as it was (`old`); the item
// takes back its own start.
void join_settled_item(SettledItem& settled, RichNode& fresh, RichNode& old)
{
    auto* item = fresh.as<ListNode>()->items.front().as<ListItemNode>();
    std::vector<InlineItem> kept;
    if (old.shared())
        kept = kept_items(std::as_const(old).as<ListItemNode>()->children.front(), settled.paragraph.kept);
    else
        kept = kept_items(old.as<ListItemNode>()->children.front(), settled.paragraph.kept);
    join_settled(settled.paragraph, item->children.front(), std::move(kept));
    item->span->start = settled.item_start;
}

// A list's last item (with its first child begun on its marker line, from `line`) whose last
// child follows the others across a blank line, in an item that is loose: nothing of theirs
// goes on in it (but a list before it could take it as its next item, so not after one). The
// child is parsed again behind a lead of the marker line up to the first child, one letter
// and a blank line, which stands for the children before it and keeps the item loose.
struct ItemTail {
    std::string lead;
    size_t line { 0 };  // where the last child's first line starts
    size_t item_start { 0 };
    size_t kept { 0 };  // the children before it
};

std::optional<ItemTail> item_tail(std::string_view source, const RichNode& last, size_t line)
{
    const auto* list = last.as<ListNode>();
    if (!list || list->items.empty())
        return std::nullopt;
    const auto* item = list->items.back().as<ListItemNode>();
    if (!item || !item->span || item->span->start < line || !item->spread || item->children.size() < 2)
        return std::nullopt;
    const size_t n = item->children.size();
    auto first = item->children.front().span();
    auto before = item->children[n - 2].span();
    auto open = item->children.back().span();
    if (!first || !before || !open || item->children[n - 2].as<ListNode>() || first->start < item->span->start ||
        before->end > open->start || open->start > source.size() ||
        source.substr(line, first->start - line).find('\n') != std::string_view::npos)
        return std::nullopt;
    std::string_view gap = source.substr(before->end, open->start - before->end);
    if (gap.find_first_not_of(" \n") != std::string_view::npos || std::count(gap.begin(), gap.end(), '\n') < 2)
        return std::nullopt;
    ItemTail tail;
    tail.line = before->end + gap.rfind('\n') + 1;
    tail.lead = std::string(source.substr(line, first->start - line));
    tail.lead += "x\n\n";
    tail.item_start = item->span->start;
    tail.kept = n - 1;
    return tail;
}

// Whether the list parsed again so begins with the same item going on: the lead's child (a
// task marker of the lead is the item's own), then what begins at the tail's line.
bool tail_goes_on(const ItemTail& tail, const RichNode& fresh)
{
    const auto* list = fresh.as<ListNode>();
    if (!list || list->items.empty())
        return false;
    const auto* item = list->items.front().as<ListItemNode>();
    if (!item || !item->span || !item->spread || item->children.size() < 2)
        return false;
    auto lead = item->children[0].span();
    auto next = item->children[1].span();
    return lead && next && lead->end < tail.line && next->start >= tail.line;
}

// Gives that item the children before the tail, its start and its task marker back from the
// item as it was (`old`).
void join_item_tail(const ItemTail& tail, RichNode& fresh, const RichNode& old)
{
    auto* item = fresh.as<ListNode>()->items.front().as<ListItemNode>();
    const auto* was = old.as<ListItemNode>();
    RichNodes children(was->children.begin(), was->children.begin() + static_cast<std::ptrdiff_t>(tail.kept));
    for (size_t i = 1; i < item->children.size(); ++i)
        children.push_back(std::move(item->children[i]));
    item->children = std::move(children);
    item->span->start = tail.item_start;
    item->checked = was->checked;
    item->task_marker = was->task_marker;
}

// The settled start of an open fenced code block: its fence line, and the code and source
// map of its lines before `line`, the last line of its content that stays code whatever
// follows.
struct SettledCode {
    size_t start { 0 };  // the fence's first byte
    size_t line { 0 };   // where parsing starts again, after the fence line
    std::string fence;   // the fence line with its line feed
    std::string code;    // the code before `line`, with its last line feed
    SourceMap source_map;
};

// Where the settled code of an open fenced block ends: the source line, its offset in the
// code, and the block's map up to it (its first `segments` segments, the last one cut to
// `last`).
struct CodeCut {
    size_t fence_end { 0 };
    size_t line { 0 };
    size_t rendered { 0 };
    size_t segments { 0 };
    SourceSegment last;
};

std::optional<CodeCut> code_cut(std::string_view source, const CodeBlockNode& code)
{
    if (!code.span)
        return std::nullopt;
    const size_t start = code.span->start;
    if (start >= source.size() || (start > 0 && source[start - 1] != '\n') ||
        (source[start] != '`' && source[start] != '~'))
        return std::nullopt;
    // Lines end at a line feed only: a lone carriage return would end one too.
    if (source.find('\r', start) != std::string_view::npos)
        return std::nullopt;
    size_t fence_end = source.find('\n', start);
    if (fence_end == std::string_view::npos)
        return std::nullopt;
    ++fence_end;
    const auto& segments = code.source_map.segments();
    size_t last_feed = source.rfind('\n');
    if (last_feed < fence_end || segments.empty())
        return std::nullopt;
    // The line being written, when what it has so far makes it code whatever follows: four
    // spaces, or something other than the fence's character after fewer.
    size_t line = last_feed + 1;
    size_t p = line;
    while (p < source.size() && p - line < 4 && source[p] == ' ')
        ++p;
    bool decided = p < source.size() && (p - line == 4 || (source[p] != source[start] && source[p] != '\t'));
    if (!decided || line <= fence_end || segments.back().source_end <= line) {
        // Else the last complete line, when it is code: before the end of what the map covers.
        line = source.rfind('\n', last_feed - 1);
        line = line == std::string_view::npos || line < fence_end ? fence_end : line + 1;
        if (line <= fence_end || segments.back().source_end <= last_feed)
            return std::nullopt;
    }
    // The code's lines match the source's one for one: the code before `line` is its first
    // lines up to the line feed that `line` follows.
    size_t lines = static_cast<size_t>(std::count(source.begin() + static_cast<std::ptrdiff_t>(fence_end),
                                                  source.begin() + static_cast<std::ptrdiff_t>(line), '\n'));
    size_t rendered = 0;
    for (size_t n = 0; n < lines; ++n) {
        size_t feed = code.code.find('\n', rendered);
        if (feed == std::string::npos)
            return std::nullopt;
        rendered = feed + 1;
    }
    CodeCut cut;
    for (auto g : segments) {
        if (g.rendered_end <= rendered) {
            cut.last = g;
            ++cut.segments;
            continue;
        }
        if (g.rendered_start < rendered) {
            // Only an exact segment can be cut, and only where the source is at `line` too.
            if (!g.exact || g.source_start + (rendered - g.rendered_start) != line)
                return std::nullopt;
            g.rendered_end = rendered;
            g.source_end = line;
            cut.last = g;
            ++cut.segments;
        }
        break;
    }
    if (cut.segments == 0 || cut.last.source_end != line || cut.last.rendered_end != rendered)
        return std::nullopt;
    cut.fence_end = fence_end;
    cut.line = line;
    cut.rendered = rendered;
    return cut;
}

std::optional<SettledCode> settled_code(std::string_view source, const RichNode& last)
{
    const auto* code = last.as<CodeBlockNode>();
    if (!code)
        return std::nullopt;
    auto cut = code_cut(source, *code);
    if (!cut)
        return std::nullopt;
    SettledCode settled;
    const auto& segments = code->source_map.segments();
    for (size_t i = 0; i + 1 < cut->segments; ++i)
        settled.source_map.push(segments[i]);
    settled.source_map.push(cut->last);
    settled.start = code->span->start;
    settled.line = cut->line;
    settled.fence = std::string(source.substr(settled.start, cut->fence_end - settled.start));
    settled.code = code->code.substr(0, cut->rendered);
    return settled;
}

// The code block parsed again from its settled point, behind its fence line, joined to its
// settled code; false when it did not come out as the same block going on.
bool join_settled_code(SettledCode& settled, RichNode& fresh, size_t base)
{
    auto* code = fresh.as<CodeBlockNode>();
    if (!code || !code->span || code->span->start != base || code->span->end <= settled.line)
        return false;
    const size_t offset = settled.code.size();
    settled.code += code->code;
    code->code = std::move(settled.code);
    code->code_state = std::make_shared<std::string>(code->code);
    for (auto g : code->source_map.segments()) {
        g.rendered_start += offset;
        g.rendered_end += offset;
        settled.source_map.push(g);
    }
    code->source_map = std::move(settled.source_map);
    code->span->start = settled.start;
    return true;
}

// An append to an open fenced block at the end, made without parsing the block again: its
// code lines go on (mapped again only from its settled lines on), up to a line that closes
// it. Only a top-level fence at the start of its line whose code is its source byte for byte
// (no carriage return, no indent taken off), and no carriage return arriving; else none, and
// the tail is parsed.
// The import's map of code that is its source byte for byte (`code` is the start of `slice`):
// one exact segment, unless a blank is followed by another or a line ending, which the map
// ties to what follows.
SourceMap code_map(std::string_view slice, std::string_view code, size_t absolute)
{
    for (size_t at = code.find(' '); at != std::string_view::npos; at = code.find(' ', at + 1))
        if (at + 1 < slice.size() && (slice[at + 1] == ' ' || slice[at + 1] == '\t' || slice[at + 1] == '\n'))
            return format::build_source_map(slice, code, absolute, format::References::Verbatim);
    SourceMap map;
    if (!code.empty())
        map.push(SourceSegment { 0, code.size(), absolute, absolute + code.size(), true });
    return map;
}

struct GrownFence {
    CodeBlockNode block;
    // Where the source after a closing fence line starts, to be parsed as new blocks.
    std::optional<size_t> after;
    // The code went on in the block given to grow in place (`block` is empty).
    bool in_place { false };
    // The block given to grow in place is closed by the line that starts here: it is cut
    // there by `grow_code_in_place` once what follows it has been parsed (`block` is empty).
    std::optional<size_t> closing_line;
};

// How a line (without its line feed) stands to an open fence of `fence_length` or more
// `fence` characters: after blanks, the fence's character at least that often and then only
// blanks look like its closing line, which closes it when indented by up to three spaces.
enum class FenceLine { Other, Closes, LooksLike };
FenceLine fence_line(std::string_view line, char fence, size_t fence_length)
{
    const size_t p = line.find_first_not_of(" \t");
    if (p == std::string_view::npos || line[p] != fence)
        return FenceLine::Other;
    const size_t run = std::min(line.find_first_not_of(fence, p), line.size());
    if (run - p < fence_length || line.find_first_not_of(" \t", run) != std::string_view::npos)
        return FenceLine::Other;
    return p < 4 && line.substr(0, p).find('\t') == std::string_view::npos ? FenceLine::Closes : FenceLine::LooksLike;
}

// Grows the open fenced block `b` of `source` in place to the code of the source (with `text`
// appended) up to `end`, a line's start or the source's end: its code and map are cut back
// to the settled lines and go on from there, and `b` ends at `span_end`.
void grow_code_in_place(std::string_view source, std::string_view text, size_t end, size_t span_end,
                        CodeBlockNode& b)
{
    const size_t fence_end = source.find('\n', b.span->start) + 1;
    auto cut = code_cut(source, b);
    const size_t line = cut ? cut->line : fence_end;
    std::string tail;
    if (line < source.size())
        tail = source.substr(line, std::min(end, source.size()) - line);
    if (end > source.size())
        tail += text.substr(line > source.size() ? line - source.size() : 0, end - std::max(line, source.size()));
    std::string_view tail_code = tail;
    if (tail_code.ends_with('\n'))
        tail_code.remove_suffix(1);
    b.span->end = span_end;
    b.code.resize(cut ? cut->rendered : 0);
    b.code += tail_code;
    auto& segments = b.source_map.segments();
    segments.resize(cut ? cut->segments : 0);
    if (cut)
        segments.back() = cut->last;
    const size_t offset = cut ? cut->rendered : 0;
    SourceMap tail_map = code_map(tail, tail_code, line);
    for (auto g : tail_map.segments()) {
        g.rendered_start += offset;
        g.rendered_end += offset;
        b.source_map.push(g);
    }
    if (b.code_state && b.code_state.use_count() == 1)
        *b.code_state = b.code;
    else
        b.code_state = std::make_shared<std::string>(b.code);
    b.view_state = SharedCell {};
}

// `in_place`, when given, is the block of `last` itself, which no other document shares: code
// that stays open goes on in it.
std::optional<GrownFence> extend_open_fence(std::string_view source, const RichNode& last, std::string_view text,
                                            const RichImportOptions& options, CodeBlockNode* in_place = nullptr)
{
    const auto* code = last.as<CodeBlockNode>();
    if (!code || !code->span || !options.block_handlers.empty() || options.mdx)
        return std::nullopt;
    const size_t start = code->span->start;
    if (code->span->end != source.size() || start >= source.size() || (start > 0 && source[start - 1] != '\n'))
        return std::nullopt;
    const char fence = source[start];
    if (fence != '`' && fence != '~')
        return std::nullopt;
    if (text.find('\r') != std::string_view::npos)
        return std::nullopt;
    // The source from `at` on, as it is with the text appended.
    auto from = [&](size_t at) {
        std::string out;
        if (at < source.size())
            out = source.substr(at);
        out += text.substr(at > source.size() ? at - source.size() : 0);
        return out;
    };
    GrownFence grown;
    CodeBlockNode& block = grown.block;
    block.language = code->language;
    block.meta = code->meta;
    size_t fence_end = source.find('\n', start);
    size_t fence_length = 0;
    bool settled_lines = true;
    if (fence_end != std::string_view::npos) {
        fence_length = source.find_first_not_of(fence, start) - start;
        ++fence_end;
        // Open to the end, the code is the source after the fence line without its last line feed.
        std::string_view content = source.substr(fence_end);
        if (content.ends_with('\n'))
            content.remove_suffix(1);
        if (code->code != content)
            return std::nullopt;
    } else {
        // The fence line is still being written: its info string as the parser reads it, when
        // it holds nothing to decode.
        if (!code->code.empty())
            return std::nullopt;
        const size_t feed = text.find('\n');
        std::string line = from(start);
        if (feed != std::string_view::npos)
            line.resize(source.size() - start + feed);
        fence_length = std::min(line.find_first_not_of(fence), line.size());
        std::string_view info = std::string_view(line).substr(fence_length);
        if (fence_length < 3 || (fence == '`' && info.find('`') != std::string_view::npos) ||
            info.find_first_of("\\&") != std::string_view::npos)
            return std::nullopt;
        while (!info.empty() && (info.front() == ' ' || info.front() == '\t'))
            info.remove_prefix(1);
        while (!info.empty() && (info.back() == ' ' || info.back() == '\t'))
            info.remove_suffix(1);
        block.language.reset();
        block.meta.reset();
        if (!info.empty()) {
            size_t space = info.find_first_of(" \t");
            block.language = std::string(info.substr(0, space));
            if (space != std::string_view::npos)
                if (size_t m = info.find_first_not_of(" \t", space); m != std::string_view::npos)
                    block.meta = std::string(info.substr(m));
        }
        if (feed == std::string_view::npos) {
            block.span = Span { start, source.size() + text.size() };
            block.code_state = std::make_shared<std::string>();
            return grown;
        }
        fence_end = source.size() + feed + 1;
        settled_lines = false;
    }
    // The lines from the one being written on, as the whole source has them now: the first
    // that closes the fence (up to three spaces, the fence's character at least as often as
    // the fence has it, then only blanks) ends the block.
    const size_t written = std::max(source.rfind('\n') + 1, fence_end);
    std::string lines = from(written);
    std::optional<size_t> closing;  // where the closing line starts in `lines`
    size_t closing_end = 0;
    for (size_t at = 0; at <= lines.size() && !closing;) {
        size_t feed = lines.find('\n', at);
        size_t end = feed == std::string::npos ? lines.size() : feed;
        switch (fence_line(std::string_view(lines).substr(at, end - at), fence, fence_length)) {
        case FenceLine::Closes:
            closing = at;
            closing_end = end;
            break;
        case FenceLine::LooksLike:
            // Indented by four columns it is code, but the import maps a last line that looks
            // like a fence (whatever its indent) as one: such lines are parsed.
            return std::nullopt;
        case FenceLine::Other:
            break;
        }
        if (feed == std::string::npos)
            break;
        at = feed + 1;
    }
    if (closing && in_place && settled_lines) {
        // Closed in the block, as it would go on up to the closing line.
        grown.closing_line = written + *closing;
        grown.block.span = Span { start, written + closing_end };
        if (closing_end < lines.size())
            grown.after = written + closing_end + 1;
    } else if (closing) {
        // Closed once: the code and its map are made whole, as the import makes them.
        const size_t line = written + *closing;
        std::string whole = from(fence_end);
        std::string_view slice = std::string_view(whole).substr(0, line - fence_end);
        std::string_view code_text = slice;
        if (code_text.ends_with('\n'))
            code_text.remove_suffix(1);
        block.span = Span { start, written + closing_end };
        block.code = std::string(code_text);
        block.source_map = code_map(slice, code_text, fence_end);
        if (closing_end < lines.size())
            grown.after = written + closing_end + 1;
    } else if (in_place && settled_lines) {
        // The same as below, made in the block.
        grow_code_in_place(source, text, source.size() + text.size(), source.size() + text.size(), *in_place);
        grown.in_place = true;
        return grown;
    } else {
        // A block without settled lines yet (or whose last ones end in blanks) is mapped whole.
        std::optional<SettledCode> settled;
        if (settled_lines)
            settled = settled_code(source, last);
        if (!settled) {
            settled.emplace();
            settled->line = fence_end;
        }
        std::string tail = from(settled->line);
        std::string_view tail_code = tail;
        if (tail_code.ends_with('\n'))
            tail_code.remove_suffix(1);
        block.span = Span { start, source.size() + text.size() };
        block.code = std::move(settled->code);
        const size_t offset = block.code.size();
        block.code += tail_code;
        block.source_map = std::move(settled->source_map);
        SourceMap tail_map = code_map(tail, tail_code, settled->line);
        for (auto g : tail_map.segments()) {
            g.rendered_start += offset;
            g.rendered_end += offset;
            block.source_map.push(g);
        }
    }
    block.code_state = std::make_shared<std::string>(block.code);
    return grown;
}

// Whether the last block is still on its first line, the line right after a paragraph, a
// table or a container that may end in a paragraph: what ended those there (a thematic break
// "***", a list item "-") can become one of their lines again, a row or a lazy line, as more
// of the line arrives ("***a", "-:", "--"), so both are parsed again. After a list also
// across blank lines, when the line begins as a list marker may ("2" then "2.").
bool continues_before(std::string_view source, const RichNodes& blocks)
{
    if (blocks.size() < 2)
        return false;
    const RichNode& before = blocks[blocks.size() - 2];
    if (!before.as<ParagraphNode>() && !before.as<TableNode>() && !before.as<ListNode>() &&
        !before.as<BlockQuoteNode>() && !before.as<AlertNode>())
        return false;
    auto a = before.span();
    auto b = blocks.back().span();
    if (!a || !b || a->end > b->start || b->start > source.size())
        return false;
    if (source.find('\n', b->start) != std::string_view::npos)
        return false;
    std::string_view gap = source.substr(a->end, b->start - a->end);
    if (std::count(gap.begin(), gap.end(), '\n') <= 1)
        return true;
    const char c = source[b->start];
    return before.as<ListNode>() && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '*');
}

// Bytes that, written on in the middle of a line of text, only ever add to the text: none
// closes or opens emphasis, a code span, a link, an autolink, HTML, math, an entity, an
// escape or a table cell.
constexpr auto plain_bytes = byte_table("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ,.?'\"/-+=#%:!");

// Whether `word` could be, or grow into, an autolink literal (a web address or an e-mail
// address) as letters and dots are added to it.
// Whether a line of a paragraph that begins with `c` stays a line of the paragraph whatever
// follows on it: a letter, or a mark that starts no block (what a code span, emphasis or
// brackets there hold is checked with them).
bool text_line_start(char c)
{
    static constexpr auto marks = byte_table("`([\"'*!:,.?/%");
    return std::isalpha(static_cast<unsigned char>(c)) || marks[static_cast<unsigned char>(c)];
}

bool may_be_address(std::string_view word)
{
    if (word.find('@') != std::string_view::npos)
        return true;
    auto at = [&](size_t i, std::string_view lower) {
        for (size_t k = 0; k < lower.size(); ++k)
            if ((word[i + k] | 0x20) != lower[k])
                return false;
        return true;
    };
    // Only a "w" or an "h" (of either case) begins one: the other bytes are passed over at once.
    static constexpr auto starts = byte_table("wWhH");
    for (size_t i = 0; i + 3 <= word.size(); ++i)
        if (starts[static_cast<unsigned char>(word[i])] && (at(i, "www") || (i + 4 <= word.size() && at(i, "http"))))
            return true;
    return false;
}

// An append that only adds plain words (and code spans of them, and parentheses) to the last
// paragraph (also the last one of the last item of a list), on the line being written and on
// new lines: the paragraph as the parser
// would make it again, its last text going on, without parsing. Only when every line it
// touches begins, after its indent, with a letter (so it starts no other block, underlines
// nothing and goes on with the paragraph, lazily or not), no blank comes before a line feed or
// at the end (so none is taken off and no break is hard), the source ends in a plain byte,
// nothing but plain bytes and line feeds arrive, and no word that runs across the end could
// become an address.
struct PlainAppend {
    struct Span {
        size_t open, close;  // in the text, the backticks or stars included
        bool emphasis;
    };
    std::vector<Span> spans;
    bool code { false };
    bool emphasis { false };
    bool parentheses { false };
    bool brackets { false };
    bool angle { false };  // a code span holds ">"
    // What goes into the paragraph's text, and where in the source it starts.
    std::string text;
    size_t from { 0 };
    // A line feed after it ends the source, outside the paragraph.
    bool ends_line { false };
};

// The code spans and parentheses of plain words to be added to a paragraph: none when
// something else arrives (see below).
std::optional<PlainAppend> scan_plain(std::string_view text)
{
    // Code spans of one backtick around plain bytes that begin and end with no blank, and
    // emphasis of one star around plain bytes that begin and end with a letter or digit (so
    // both stars can open and close it wherever they stand), made whole in the text.
    PlainAppend plan;
    auto& spans = plan.spans;
    bool& parentheses = plan.parentheses;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (plain_bytes[static_cast<unsigned char>(c)])
            continue;
        if (c == '`' || c == '*') {
            // A code span's bytes are its text as they are (no line ending among them).
            size_t close = i + 1;
            while (close < text.size() &&
                   (c == '`' ? text[close] != '`' && text[close] != '\n' && text[close] != '\r'
                             : plain_bytes[static_cast<unsigned char>(text[close])]))
                ++close;
            if (c == '`' && text.substr(i, close - i).find('>') != std::string_view::npos)
                plan.angle = true;
            if (close == i + 1 || close >= text.size() || text[close] != c ||
                (close + 1 < text.size() && text[close + 1] == c))
                return std::nullopt;
            auto edge = [c](char e) { return c == '`' ? e != ' ' : std::isalnum(static_cast<unsigned char>(e)) != 0; };
            if (!edge(text[i + 1]) || !edge(text[close - 1]) ||
                (c == '*' && text.substr(i, close - i).find("  ") != std::string_view::npos))
                return std::nullopt;
            spans.push_back({ i, close + 1, c == '*' });
            (c == '*' ? plan.emphasis : plan.code) = true;
            i = close;
        } else if (c == '[') {
            // Brackets around plain bytes, with no definition to refer to, stay text unless
            // what follows makes them a link or an image came before them.
            size_t close = i + 1;
            while (close < text.size() && plain_bytes[static_cast<unsigned char>(text[close])])
                ++close;
            if (close == i + 1 || close >= text.size() || text[close] != ']' || text[i + 1] == '^' ||
                (i > 0 && text[i - 1] == '!') ||
                (close + 1 < text.size() && (text[close + 1] == '(' || text[close + 1] == '[' || text[close + 1] == ':')))
                return std::nullopt;
            plan.brackets = true;
            i = close;
        } else if (c == '_') {
            // Between two letters or digits an underscore neither opens nor closes.
            if (i == 0 || i + 1 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[i - 1])) ||
                !std::isalnum(static_cast<unsigned char>(text[i + 1])))
                return std::nullopt;
        } else if (c == '(' || c == ')') {
            parentheses = true;
        } else if (c != '\n') {
            if (!plain_bytes[static_cast<unsigned char>(c)])
                return std::nullopt;
        } else {
            if (i > 0 && text[i - 1] == ' ')
                return std::nullopt;
            size_t next = text.find_first_not_of(' ', i + 1);
            if (next == std::string_view::npos || !text_line_start(text[next]))
                return std::nullopt;
        }
    }
    return plan;
}


// Whether `text` can go on with the last paragraph so (only a top-level one when `top_level`).
std::optional<PlainAppend> plain_append(const RichDocument& doc, std::string_view text, const RichImportOptions& options,
                                        bool top_level)
{
    std::string_view source = doc.source();
    const RichNodes& blocks = doc.blocks();
    if (blocks.empty())
        return std::nullopt;
    if (source.empty() || !options.block_handlers.empty() || !options.inline_handlers.empty() ||
        options.mdx)
        return std::nullopt;
    // A top-level paragraph ends before a line feed that ends its last line: that line feed
    // goes on with what arrives (and one that ends what arrives stays after the paragraph).
    const bool top_paragraph = blocks.back().as<ParagraphNode>() != nullptr;
    std::string fed;
    if (top_paragraph && source.size() >= 2 && source.back() == '\n' && source[source.size() - 2] != '\n' &&
        source[source.size() - 2] != ' ') {
        source.remove_suffix(1);
        fed = "\n";
        fed += text;
        text = fed;
    }
    // Blanks at the end of the source were taken off the paragraph's text: they come back
    // before what arrives (not before a line feed, where they would make a break).
    const size_t from = source.find_last_not_of(' ') + 1;
    if (from == 0 || !plain_bytes[static_cast<unsigned char>(source[from - 1])] ||
        (from < source.size() && (text.empty() || text.front() == '\n')))
        return std::nullopt;
    std::string words(source.substr(from));
    words += text;
    // Blanks at the end of the text are taken off it in turn.
    words.resize(words.find_last_not_of(' ') + 1);
    bool ends_line = false;
    if (top_paragraph && text.ends_with('\n') && words.size() >= 2 && words[words.size() - 2] != '\n' &&
        words[words.size() - 2] != ' ') {
        words.pop_back();
        ends_line = true;
    }
    if (!words.empty() && words.back() == '\n')
        return std::nullopt;
    // Down the last items of lists to the paragraph, each running to the end.
    const RichNode* node = &blocks.back();
    while (const auto* list = node->as<ListNode>()) {
        if (top_level || !list->span || list->span->end != source.size() || list->items.empty())
            return std::nullopt;
        const auto* item = list->items.back().as<ListItemNode>();
        if (!item || !item->span || item->span->end != source.size() || item->children.empty())
            return std::nullopt;
        node = &item->children.back();
    }
    const auto* para = node->as<ParagraphNode>();
    if (!para || !para->content.span || para->content.span->end != source.size() || para->content.items.empty())
        return std::nullopt;
    const size_t start = para->content.span->start;
    // A paragraph that begins with a bracket may yet turn out to be a definition.
    if (start >= source.size() || source[start] == '[')
        return std::nullopt;
    size_t line = source.rfind('\n');
    line = line == std::string_view::npos || line + 1 < start ? start : line + 1;
    size_t first = source.find_first_not_of(' ', line);
    if (first >= source.size() || !text_line_start(source[first]) || continues_before(source, blocks))
        return std::nullopt;
    const InlineItem& last = para->content.items.back();
    const auto& segments = last.source_map.segments();
    if (last.object || last.custom || !last.runs.empty() || last.is_line_break() || segments.empty() ||
        !segments.back().exact || segments.back().source_end != from ||
        segments.back().rendered_end != last.text.size())
        return std::nullopt;
    auto plan = scan_plain(words);
    if (!plan)
        return std::nullopt;
    plan->from = from;
    const bool parentheses = plan->parentheses;
    if (plan->brackets && (!doc.source_definitions().empty() || (words.starts_with('[') && source.back() == '!')))
        return std::nullopt;
    // What is left over as text earlier in the paragraph could pair with what arrives: a
    // backtick with a backtick, a star with a star, "](" with a closing parenthesis, and "<"
    // (HTML or an autolink, which come before code spans) with a ">" in a code span.
    if (plan->code || plan->emphasis || parentheses) {
        const auto& items = para->content.items;
        for (size_t k = 0; k < items.size(); ++k) {
            const auto& item = items[k];
            if (item.runs.size() == 1 && item.runs[0].style.code)
                continue;
            if ((plan->code && item.text.find('`') != std::string::npos) ||
                (plan->emphasis && item.text.find('*') != std::string::npos) ||
                (plan->angle && item.text.find('<') != std::string::npos) ||
                (parentheses && (item.text.find("](") != std::string::npos ||
                                 (item.text.ends_with(']') && k + 1 < items.size() &&
                                  items[k + 1].text.starts_with('(')))))
                return std::nullopt;
        }
    }
    // The words the append touches: the one it goes on with, and its own.
    size_t word = source.find_last_of(" \n") + 1;
    if (word < first)
        word = first;
    std::string joined(source.substr(word, from > word ? from - word : 0));
    joined += std::string_view(words).substr(0, words.find_first_of(" \n"));
    if (may_be_address(joined) || may_be_address(words))
        return std::nullopt;
    plan->text = std::move(words);
    plan->ends_line = ends_line;
    return std::move(*plan);
}

// Adds the items of plain words `text`, whose first byte is `end` in the source, as `plan`
// says: its first text goes on with the last item when `go_on`.
void add_plain_items(std::vector<InlineItem>& items, std::string_view text, size_t end, const PlainAppend& plan,
                     bool go_on)
{
    const auto& spans = plan.spans;
    // Plain text goes on with the last item (or a new one after a code span); a line feed in
    // it is a soft break: a space that maps to it and the next line's indent loosely.
    auto add_text = [&](InlineItem& item, size_t from, size_t to) {
        for (size_t at = from; at < to;) {
            size_t feed = std::min(text.find('\n', at), to);
            // Blanks in a row are one space in the text, the first of them in the map.
            for (size_t run = at; run < feed;) {
                size_t blanks = text.find("  ", run);
                size_t stop = std::min(blanks == std::string_view::npos ? feed : blanks + 1, feed);
                const size_t rendered = item.text.size();
                item.text.append(text.substr(run, stop - run));
                item.source_map.push(SourceSegment { rendered, item.text.size(), end + run, end + stop, true });
                run = std::min(text.find_first_not_of(' ', stop), feed);
            }
            if (feed == to)
                break;
            // (Only the line feed when a code span or emphasis begins the next line: the text
            // ends before its indent.)
            const size_t next = std::min(text.find_first_not_of(' ', feed + 1), to);
            item.text += ' ';
            item.source_map.push(SourceSegment { item.text.size() - 1, item.text.size(), end + feed,
                                                 end + (next < to ? next : feed + 1), false });
            at = next;
        }
        item.layout_cell = SharedCell {};
        item.interaction_cell = SharedCell {};
    };
    size_t at = 0;
    bool first_piece = go_on;
    for (auto [open, close, emphasis] : spans) {
        if (open > at) {
            if (first_piece)
                add_text(items.back(), at, open);
            else
                add_text(items.emplace_back(), at, open);
        }
        first_piece = false;
        InlineItem& code = items.emplace_back();
        code.text = std::string(text.substr(open + 1, close - open - 2));
        RunStyle style;
        (emphasis ? style.italic : style.code) = true;
        code.runs.push_back({ 0, code.text.size(), style });
        code.source_map.push(SourceSegment { 0, code.text.size(), end + open + 1, end + close - 1, true });
        at = close;
    }
    if (at < text.size()) {
        if (first_piece)
            add_text(items.back(), at, text.size());
        else
            add_text(items.emplace_back(), at, text.size());
    }
}

// Adds `text` to the last paragraph as `plan` says; the document's source already ends with
// it, from `end` on.
void apply_plain_append(RichDocument& doc, size_t grown_end, const PlainAppend& plan)
{
    RichNode* at_node = &doc.mutable_blocks().back();
    while (auto* list = at_node->as<ListNode>()) {
        list->span->end = grown_end;
        auto* item = list->items.back().as<ListItemNode>();
        item->span->end = grown_end;
        at_node = &item->children.back();
    }
    auto* grown = at_node->as<ParagraphNode>();
    grown->content.span->end = grown_end;
    grown->content.layout_cache = SharedCell {};
    grown->content.prepared_text = SharedCell {};
    add_plain_items(grown->content.items, plan.text, plan.from, plan, true);
    grown->content.ends_with_line_break = false;
}

// A paragraph of plain words that starts new blocks after a blank line or a closed fence:
// `text` is line feeds, then the paragraph's first line beginning with a letter (so it is
// nothing else), its first byte `at` in the source. Only what the words added to a paragraph
// above may be, and no blank line in it.
std::optional<ParagraphNode> new_plain_paragraph(std::string_view text, size_t at, bool definitions)
{
    const size_t first = text.find_first_not_of('\n');
    if (first == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[first])))
        return std::nullopt;
    std::string_view words = text.substr(first);
    words = words.substr(0, words.find_last_not_of(' ') + 1);
    // A line feed that ends the text after a word ends the paragraph's line: the paragraph
    // stops before it.
    size_t end = text.size();
    if (text.back() == '\n' && words.size() >= 2 && words[words.size() - 2] != ' ' && words[words.size() - 2] != '\n') {
        words.remove_suffix(1);
        --end;
    }
    if (words.back() == '\n' || words.find("\n\n") != std::string_view::npos || may_be_address(words))
        return std::nullopt;
    auto plan = scan_plain(words);
    if (!plan || (plan->brackets && definitions))
        return std::nullopt;
    ParagraphNode para;
    para.content.span = Span { at + first, at + end };
    add_plain_items(para.content.items, words, at + first, *plan, false);
    return para;
}

// A heading of plain words that starts new blocks: `text` is line feeds, then "#" to "######",
// one blank and words beginning with a letter and ending with a letter or digit (so no
// closing sequence or blanks are taken off), alone on their line. With where its line ends
// in `text`.
std::optional<std::pair<HeadingNode, size_t>> new_plain_heading(std::string_view text, size_t at, bool definitions)
{
    const size_t first = text.find_first_not_of('\n');
    if (first == std::string_view::npos || text[first] != '#')
        return std::nullopt;
    const size_t level = std::min(text.find_first_not_of('#', first), text.size()) - first;
    const size_t from = first + level + 1;
    if (level > 6 || from >= text.size() || text[from - 1] != ' ' || !std::isalpha(static_cast<unsigned char>(text[from])))
        return std::nullopt;
    const size_t end = std::min(text.find('\n', from), text.size());
    std::string_view words = text.substr(from, end - from);
    if (!std::isalnum(static_cast<unsigned char>(words.back())) || words.find('#') != std::string_view::npos ||
        may_be_address(words))
        return std::nullopt;
    auto plan = scan_plain(words);
    if (!plan || (plan->brackets && definitions))
        return std::nullopt;
    HeadingNode heading;
    heading.level = static_cast<uint8_t>(level);
    heading.span = Span { at + first, at + end };
    heading.content.span = heading.span;
    add_plain_items(heading.content.items, words, at + from, *plan, false);
    return std::pair { std::move(heading), end };
}

base::Result<RichNodes> parse_markdown(std::string_view text, const std::shared_ptr<const RichImportOptions>& options,
                                       size_t base, std::shared_ptr<const md::EarlierDefinitions> earlier = nullptr,
                                       SourceDefinitions* found = nullptr)
{
    try {
        return format::import_markdown(text, options, base, std::move(earlier), found);
    } catch (const std::exception&) {
        if (found)
            found->clear();
        return line_fallback(text, base);
    }
}

// The definitions made before `base`, as the parser takes them (the first of a label wins).
std::shared_ptr<const md::EarlierDefinitions> definitions_before(const SourceDefinitions& all, size_t base)
{
    if (all.empty() || all.front().offset >= base)
        return nullptr;
    auto earlier = std::make_shared<md::EarlierDefinitions>();
    for (const auto& d : all) {
        if (d.offset >= base)
            break;
        if (d.footnote)
            earlier->footnotes.insert(d.identifier);
        else
            earlier->links.emplace(d.identifier, md::DefinitionInfo { d.url, d.title });
    }
    return earlier;
}

// New blocks from `text`, whose first byte is `at` in the source, after blocks that nothing
// later changes: a paragraph of plain words is made at once, anything else is parsed.
base::Result<RichNodes> parse_new_blocks(std::string_view text, size_t at, const RichDocument& current,
                                         const std::shared_ptr<const RichImportOptions>& options,
                                         SourceDefinitions& defined)
{
    if (options->block_handlers.empty() && options->inline_handlers.empty() && !options->mdx) {
        // Blank lines alone make no block.
        if (text.find_first_not_of(" \n") == std::string_view::npos)
            return RichNodes {};
        if (auto para = new_plain_paragraph(text, at, !current.source_definitions().empty())) {
            RichNodes blocks;
            blocks.push_back(std::move(*para));
            return blocks;
        }
        if (auto heading = new_plain_heading(text, at, !current.source_definitions().empty())) {
            RichNodes blocks;
            const size_t end = heading->second;
            if (end < text.size()) {
                auto rest = parse_new_blocks(text.substr(end + 1), at + end + 1, current, options, defined);
                if (!rest)
                    return rest;
                blocks = std::move(*rest);
            }
            blocks.insert(blocks.begin(), RichNode(std::move(heading->first)));
            return blocks;
        }
        // Plain words that a blank line closes: the paragraph is made at once, and what follows
        // the blank line starts new blocks of its own.
        const size_t words = text.find_first_not_of('\n');
        const size_t blank = words == std::string_view::npos ? words : text.find("\n\n", words);
        if (blank != std::string_view::npos && text[blank - 1] != ' ') {
            if (auto para = new_plain_paragraph(text.substr(0, blank), at, !current.source_definitions().empty())) {
                auto rest = parse_new_blocks(text.substr(blank + 1), at + blank + 1, current, options, defined);
                if (!rest)
                    return rest;
                rest->insert(rest->begin(), RichNode(std::move(*para)));
                return rest;
            }
        }
        // A fence at the start of a line: the code block is made as one that goes on from its
        // first three fence characters (a source of its own, moved to its place after).
        const size_t first = text.find_first_not_of('\n');
        if (first != std::string_view::npos && first + 3 <= text.size() && (text[first] == '`' || text[first] == '~') &&
            text.substr(first, 3).find_first_not_of(text[first]) == std::string_view::npos) {
            const std::string opening = "\n" + std::string(text.substr(first, 3));
            CodeBlockNode started;
            started.span = Span { 1, opening.size() };
            if (auto grown = extend_open_fence(opening, RichNode(std::move(started)), text.substr(first + 3), *options)) {
                const size_t delta = at + first - 1;
                RichNodes blocks;
                blocks.push_back(RichNode(std::move(grown->block)));
                blocks.back().shift_spans(delta);
                if (grown->after) {
                    const size_t from = *grown->after - opening.size() + first + 3;
                    if (from < text.size()) {
                        auto more = parse_new_blocks(text.substr(from), at + from, current, options, defined);
                        if (!more)
                            return more;
                        for (auto& block : *more)
                            blocks.push_back(std::move(block));
                    }
                }
                return blocks;
            }
        }
    }
    return parse_markdown(text, options, at, definitions_before(current.source_definitions(), at), &defined);
}

// Where the last block starts when it is a paragraph of one or two backticks or tildes alone on
// the last line, after a blank line (or at the start): a fence cut short, which nothing before
// it takes in.
std::optional<size_t> cut_fence(const RichDocument& doc)
{
    std::string_view source = doc.source();
    const auto* para = doc.blocks().back().as<ParagraphNode>();
    if (!para || !para->content.span || para->content.span->end != source.size())
        return std::nullopt;
    const size_t start = para->content.span->start;
    std::string_view fence = source.substr(std::min(start, source.size()));
    if (fence.empty() || fence.size() > 2 || (fence[0] != '`' && fence[0] != '~') ||
        fence.find_first_not_of(fence[0]) != std::string_view::npos)
        return std::nullopt;
    if (start != 0 && (start < 2 || source.substr(start - 2, 2) != "\n\n"))
        return std::nullopt;
    return start;
}

// Where the source after the last block starts when nothing that follows can go on with that
// block: a paragraph or heading that a blank line ends (its last line ended in the source, the
// blank line there or in the blanks `text` begins with), or a fenced block at the start of its
// line whose closing line a line feed ends. None of the source after it but blanks yet.
std::optional<size_t> after_closed_block(const RichDocument& doc, std::string_view text)
{
    std::string_view source = doc.source();
    const RichNode& block = doc.blocks().back();
    if (block.as<ParagraphNode>() || block.as<HeadingNode>()) {
        auto span = block.span();
        if (!span || span->end > source.size())
            return std::nullopt;
        std::string_view rest = source.substr(span->end);
        const size_t feed = rest.find('\n');
        if (feed == std::string_view::npos || rest.find_first_not_of(" \t\n") != std::string_view::npos)
            return std::nullopt;
        std::string_view blanks = text.substr(0, std::min(text.find_first_not_of(" \t\n"), text.size()));
        if (std::count(rest.begin(), rest.end(), '\n') + std::count(blanks.begin(), blanks.end(), '\n') < 2)
            return std::nullopt;
        return span->end + feed + 1;
    }
    const auto* code = block.as<CodeBlockNode>();
    if (!code || !code->span)
        return std::nullopt;
    const size_t start = code->span->start;
    const size_t end = code->span->end;
    if (start >= end || end >= source.size() || source[end] != '\n' || (start > 0 && source[start - 1] != '\n') ||
        (source[start] != '`' && source[start] != '~'))
        return std::nullopt;
    // Closed: its last line, after the fence line, is a closing one (up to three spaces, the
    // fence's character at least as often as the fence has it, then only blanks).
    const char fence = source[start];
    const size_t fence_length = source.find_first_not_of(fence, start) - start;
    const size_t fence_end = source.find('\n', start);
    const size_t last = source.rfind('\n', end - 1);
    if (fence_end == std::string_view::npos || last == std::string_view::npos || last < fence_end ||
        source.find_first_not_of(" \t\n", end) != std::string_view::npos)
        return std::nullopt;
    if (fence_line(source.substr(last + 1, end - last - 1), fence, fence_length) != FenceLine::Closes)
        return std::nullopt;
    return end + 1;
}

// Whether the definitions from `base` on are still the ones `fresh` has.
bool same_definitions_from(const SourceDefinitions& all, size_t base, const SourceDefinitions& fresh)
{
    auto from = std::find_if(all.begin(), all.end(), [&](const SourceDefinition& d) { return d.offset >= base; });
    return std::equal(from, all.end(), fresh.begin(), fresh.end());
}

} // namespace

RichDocument new_empty_document()
{
    return RichDocument();
}

base::Result<RichDocument> parse_content(ContentFormat format, const RichDocument& current, const ContentUpdate& update)
{
    RichDocument copy = current;
    return parse_content(format, std::move(copy), update);
}

base::Result<RichDocument> parse_content(ContentFormat format, RichDocument&& current, const ContentUpdate& update)
{
    auto options = update.options ? update.options : default_import_options();
    if (!update.append) {
        if (format == ContentFormat::Html)
            return format::parse_html_document(update.text);
        SourceDefinitions found;
        auto blocks = parse_markdown(update.text, options, 0, nullptr, &found);
        if (!blocks)
            return tl::unexpected(blocks.error());
        RichDocument doc(update.text, std::move(*blocks));
        doc.set_source_definitions(std::move(found));
        return doc;
    }
    if (format == ContentFormat::Markdown && !current.blocks().empty()) {
        // Open code that goes on is grown in its block when no other document shares it.
        CodeBlockNode* in_place = nullptr;
        if (current.blocks().back().as<CodeBlockNode>() && !current.blocks().back().shared())
            in_place = current.mutable_blocks().back().as<CodeBlockNode>();
        if (auto grown = extend_open_fence(current.source(), current.blocks().back(), update.text, *options, in_place)) {
            if (grown->in_place) {
                current.append_source(update.text);
                return std::move(current);
            }
            // What follows a closing fence line starts new blocks; when it makes a definition
            // (which earlier references may use), the tail is parsed the usual way below.
            std::optional<base::Result<RichNodes>> after;
            if (grown->after) {
                const size_t from = *grown->after - current.source().size();
                if (from < update.text.size()) {
                    SourceDefinitions defined;
                    after = parse_new_blocks(std::string_view(update.text).substr(from), *grown->after, current,
                                             options, defined);
                    if (*after && !defined.empty())
                        grown.reset();
                }
            }
            if (grown) {
                if (after && !*after)
                    return tl::unexpected(after->error());
                if (grown->closing_line)
                    grow_code_in_place(current.source(), update.text, *grown->closing_line, grown->block.span->end,
                                       *in_place);
                RichDocument doc = std::move(current);
                RichNodes& blocks = doc.mutable_blocks();
                if (!grown->closing_line)
                    blocks.back() = RichNode(std::move(grown->block));
                if (after)
                    for (auto& block : **after)
                        blocks.push_back(std::move(block));
                doc.append_source(update.text);
                return doc;
            }
        }
        // After a block that nothing goes on with, what arrives (with the blanks before it)
        // starts new blocks.
        if (auto from = after_closed_block(current, update.text)) {
            SourceDefinitions defined;
            std::string again = current.source().substr(*from);
            again += update.text;
            auto rest = parse_new_blocks(again, *from, current, options, defined);
            if (rest && defined.empty()) {
                current.append_source(update.text);
                RichNodes& blocks = current.mutable_blocks();
                for (auto& block : *rest)
                    blocks.push_back(std::move(block));
                return std::move(current);
            }
        }
        // Plain words go on with the last paragraph; when a blank line ends a top-level one,
        // only what follows it is parsed, as new blocks (unless it makes a definition, which
        // earlier references may use).
        std::string_view text = update.text;
        const size_t blank = text.find("\n\n");
        if (blank == std::string_view::npos) {
            if (auto plan = plain_append(current, text, *options, false)) {
                current.append_source(text);
                apply_plain_append(current, current.source().size() - (plan->ends_line ? 1 : 0), *plan);
                return std::move(current);
            }
        } else if (auto plan = plain_append(current, text.substr(0, blank), *options, true)) {
            const size_t end = current.source().size();
            const size_t after = end + blank + 1;
            SourceDefinitions defined;
            auto rest = parse_new_blocks(text.substr(blank + 1), after, current, options, defined);
            if (rest && defined.empty()) {
                current.append_source(text);
                apply_plain_append(current, end + blank, *plan);
                RichNodes& blocks = current.mutable_blocks();
                for (auto& block : *rest)
                    blocks.push_back(std::move(block));
                return std::move(current);
            }
        }
        // A fence cut short after a blank line (a paragraph of one or two backticks or tildes
        // alone on its line) begins new blocks again with what arrives.
        if (auto from = cut_fence(current)) {
            SourceDefinitions defined;
            std::string again = current.source().substr(*from);
            again += text;
            auto rest = parse_new_blocks(again, *from, current, options, defined);
            if (rest && defined.empty()) {
                current.append_source(text);
                RichNodes& blocks = current.mutable_blocks();
                blocks.pop_back();
                for (auto& block : *rest)
                    blocks.push_back(std::move(block));
                return std::move(current);
            }
        }
    }
    // Parse first: an error leaves the current document untouched.
    std::string tail;
    SourceDefinitions found;
    size_t base = current.source().size();
    bool reopen = false;
    bool reopen_item = false;
    std::optional<SettledParagraph> settled;
    std::optional<SettledCode> settled_fence;
    std::optional<SettledItem> settled_item;
    std::optional<ItemTail> open_tail;
    size_t item_base = 0;  // where the list or its last item is parsed again from without it
    size_t reopen_count = 1;
    if (current.blocks().empty() && format == ContentFormat::Markdown) {
        // Only blank text came before: it still counts (spaces that indent a code block),
        // so it is parsed again with what follows.
        base = 0;
        tail = current.source();
    } else if (!current.blocks().empty()) {
        const RichNodes& all = current.blocks();
        if (format == ContentFormat::Markdown && continues_before(current.source(), all))
            reopen_count = 2;
        const RichNode& last = all[all.size() - reopen_count];
        if (auto range = last.span(); range && range->start <= current.source().size()) {
            base = range->start;
            reopen = true;
            // A block's span leaves out the spaces that indent its first line; parsed again
            // without them, the lines after it would be measured from another column.
            if (format == ContentFormat::Markdown) {
                size_t line = base;
                while (line > 0 && current.source()[line - 1] == ' ')
                    --line;
                if (line == 0 || current.source()[line - 1] == '\n')
                    base = line;
            }
            if (format == ContentFormat::Markdown) {
                if (reopen_count > 1) {
                    // Both blocks are parsed again whole.
                } else if (auto item = open_list_item(current.source(), last, current.source_definitions())) {
                    base = *item;
                    reopen_item = true;
                    settled_item = settled_list_item(current.source(), last, base, *options);
                    if (!settled_item)
                        open_tail = item_tail(current.source(), last, base);
                } else if (last.as<CodeBlockNode>()) {
                    settled_fence = settled_code(current.source(), last);
                } else if (const auto* list = last.as<ListNode>()) {
                    if (list->items.size() == 1)
                        settled_item = settled_list_item(current.source(), last, base, *options);
                    if (list->items.size() == 1 && !settled_item)
                        open_tail = item_tail(current.source(), last, base);
                } else {
                    settled = settled_paragraph(current.source(), last, *options);
                }
            }
            if (open_tail) {
                item_base = base;
                base = open_tail->line - open_tail->lead.size();
                tail = open_tail->lead;
                tail += std::string_view(current.source()).substr(open_tail->line);
            } else if (settled_item) {
                item_base = base;
                base = settled_item->paragraph.line - settled_item->lead.size();
                tail = settled_item->lead;
                tail += std::string_view(current.source()).substr(settled_item->paragraph.line);
            } else if (settled) {
                base = settled->line - settled_lead.size();
                tail = settled_lead;
                tail += std::string_view(current.source()).substr(settled->line);
            } else if (settled_fence) {
                base = settled_fence->line - settled_fence->fence.size();
                tail = settled_fence->fence;
                tail += std::string_view(current.source()).substr(settled_fence->line);
            } else {
                tail = current.source().substr(base);
            }
        }
    }
    tail += update.text;
    RichNodes fresh;
    if (format == ContentFormat::Html) {
        auto parsed = format::parse_html_document(tail, base);
        if (!parsed)
            return tl::unexpected(parsed.error());
        fresh = parsed->blocks();
    } else {
        // The tail is parsed knowing the definitions before it.
        const SourceDefinitions& known = current.source_definitions();
        auto blocks = parse_markdown(tail, options, base, definitions_before(known, base), &found);
        if (!blocks)
            return tl::unexpected(blocks.error());
        // Parses the source again from `start` with the appended text, in place of the tail.
        auto parse_from = [&](size_t start) {
            base = start;
            tail = current.source().substr(base);
            tail += update.text;
            found.clear();
            blocks = parse_markdown(tail, options, base, definitions_before(known, base), &found);
        };
        // The item did not go on from its settled point as it was: parsed again from its start.
        if ((settled_item && (blocks->empty() || !item_goes_on(*settled_item, blocks->front()))) ||
            (open_tail && (blocks->empty() || !tail_goes_on(*open_tail, blocks->front())))) {
            settled_item.reset();
            open_tail.reset();
            parse_from(item_base);
            if (!blocks)
                return tl::unexpected(blocks.error());
        }
        // The last item's lines begin a list of the same marker again; anything else (never
        // seen) takes the whole list through the parser.
        if (reopen_item && (blocks->empty() || !blocks->front().as<ListNode>())) {
            reopen_item = false;
            parse_from(current.blocks().back().span()->start);
            if (!blocks)
                return tl::unexpected(blocks.error());
        }
        // The paragraph or code did not go on from its settled point as it was (it became a
        // heading or a table, or ended at once): it is parsed again from its start.
        if ((settled && (blocks->empty() || !goes_on(*settled, blocks->front()))) ||
            (settled_fence && (blocks->empty() || !join_settled_code(*settled_fence, blocks->front(), base)))) {
            parse_from(settled ? settled->start : settled_fence->start);
            settled.reset();
            settled_fence.reset();
            if (!blocks)
                return tl::unexpected(blocks.error());
        }
        // A definition that came, went or changed can change any block that refers to its
        // label, also those before the tail: then the whole source is parsed again.
        if (!same_definitions_from(known, base, found)) {
            std::string whole = current.source() + update.text;
            found.clear();
            auto all = parse_markdown(whole, options, 0, nullptr, &found);
            if (!all)
                return tl::unexpected(all.error());
            RichDocument doc = std::move(current);
            doc.mutable_blocks() = std::move(*all);
            doc.append_source(update.text);
            doc.set_source_definitions(std::move(found));
            return doc;
        }
        fresh = std::move(*blocks);
    }
    RichDocument doc = std::move(current);
    RichNodes& blocks = doc.mutable_blocks();
    size_t first_fresh = 0;
    if (reopen_item || settled_item || open_tail) {
        auto* list = blocks.back().as<ListNode>();
        if (settled_item)
            join_settled_item(*settled_item, fresh.front(), list->items.back());
        if (open_tail)
            join_item_tail(*open_tail, fresh.front(), std::as_const(list->items.back()));
        auto& again = *fresh.front().as<ListNode>();
        list->items.pop_back();
        for (auto& item : again.items)
            list->items.push_back(std::move(item));
        if (list->span && again.span)
            list->span->end = again.span->end;
        first_fresh = 1;
    } else if (reopen) {
        // Joined only now: up to here an error leaves the current document as it was.
        if (settled)
            join_settled(*settled, fresh.front(), kept_items(blocks.back(), settled->kept));
        blocks.erase(blocks.end() - static_cast<std::ptrdiff_t>(reopen_count), blocks.end());
    }
    for (size_t i = first_fresh; i < fresh.size(); ++i)
        blocks.push_back(std::move(fresh[i]));
    doc.append_source(update.text);
    if (format == ContentFormat::Markdown && (!found.empty() || !doc.source_definitions().empty())) {
        SourceDefinitions kept;
        for (const auto& d : doc.source_definitions())
            if (d.offset < base)
                kept.push_back(d);
        for (auto& d : found)
            kept.push_back(std::move(d));
        doc.set_source_definitions(std::move(kept));
    }
    return doc;
}

ContentUpdate fold_updates(std::vector<ContentUpdate>& queue)
{
    ContentUpdate folded = std::move(queue.front());
    folded.folded_append = folded.append;
    folded.already_applied_replace = !folded.append && folded.already_applied;
    size_t taken = 1;
    while (taken < queue.size() && taken < 64) {
        ContentUpdate& next = queue[taken++];
        if (next.append) {
            folded.text += next.text;
            folded.sequence = next.sequence;
            folded.already_applied = false;
            folded.folded_append = true;
            if (next.options)
                folded.options = next.options;
        } else {
            folded = std::move(next);
            folded.folded_append = false;
            folded.already_applied_replace = folded.already_applied;
        }
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
    return folded;
}

ContentParseTask::ContentParseTask(ContentFormat format, base::Sender<ParseResult> results)
    : m_format(format)
    , m_results(std::move(results))
{
    auto [sender, receiver] = base::channel<Message>();
    m_inbox.emplace(std::move(sender));
    m_thread = std::thread([this, inbox = std::move(receiver)]() mutable { run(std::move(inbox)); });
}

ContentParseTask::~ContentParseTask()
{
    m_inbox.reset();  // the worker ends when its inbox has no sender left
    if (m_thread.joinable())
        m_thread.join();
}

void ContentParseTask::send(ContentUpdate update)
{
    m_inbox->send(Message { std::move(update), false });
}

void ContentParseTask::finish_stream()
{
    m_inbox->send(Message { std::nullopt, true });
}

void ContentParseTask::run(base::Receiver<Message> inbox)
{
    RichDocument current = new_empty_document();
    std::vector<ContentUpdate> queue;
    auto last_pass = std::chrono::steady_clock::now() - html_stream_interval;
    bool open = true;
    while (open || !queue.empty()) {
        bool finish = false;
        if (queue.empty()) {
            auto m = inbox.recv();
            if (!m) {
                open = false;
                continue;
            }
            if (m->update)
                queue.push_back(std::move(*m->update));
            finish = m->finish;
        }
        while (auto m = inbox.try_recv()) {
            if (m->update)
                queue.push_back(std::move(*m->update));
            finish = finish || m->finish;
        }
        if (queue.empty())
            continue;
        if (m_format == ContentFormat::Html && queue.back().append && !finish && open) {
            // Each HTML pass works on the whole document: while appends stream in, wait out
            // the interval since the last pass (or the stream's end) before the next.
            auto due = last_pass + html_stream_interval;
            while (std::chrono::steady_clock::now() < due) {
                auto m = inbox.recv_for(due - std::chrono::steady_clock::now());
                if (!m) {
                    if (inbox.disconnected())
                        open = false;
                    break;
                }
                if (m->update)
                    queue.push_back(std::move(*m->update));
                if (m->finish)
                    break;
            }
        }
        while (!queue.empty()) {
            ContentUpdate update = fold_updates(queue);
            // HTML parses the whole document anyway: one pass takes everything that waits.
            while (m_format == ContentFormat::Html && !queue.empty()) {
                queue.insert(queue.begin(), std::move(update));
                update = fold_updates(queue);
            }
            // The view gets a copy that shares blocks and source; the next append copies the
            // block list (not the blocks) once before changing it.
            bool replaced = !update.append;
            bool appended = update.folded_append && !(replaced && !update.already_applied_replace);
            auto result = parse_content(m_format, std::move(current), update);
            last_pass = std::chrono::steady_clock::now();
            if (result)
                current = *result;
            m_results.send(
                ParseResult { update.sequence, std::move(result), replaced, appended, update.already_applied });
        }
    }
}

} // namespace ui_base::text
