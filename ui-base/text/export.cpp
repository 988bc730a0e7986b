/*
 * Turns rich blocks, or the selected parts of them, into plain text or Markdown. Exporter walks
 * the node tree recursively and asks the selection for a byte range at each inline content or code
 * block; text without a range is left out. Inline Markdown goes through InlineMarkdownWriter,
 * which gathers styled segments first and writes them in finish, because shared styles can only be
 * found once the neighbours are known. export_selection runs a plain export to find the blocks
 * involved, then settles the format, with selected_formatting deciding the conditional case.
 */
#include "ui-base/text/export.hpp"

#include <algorithm>
#include <limits>

namespace ui_base::text {

namespace {

using Mark = InlineMarkdownWriter::Mark;

// The order here is the nesting order on ties: write takes the first mark with the longest reach,
// so a link ends up outside and code innermost. Keep code last, since Markdown inside a code span
// is read literally.
std::vector<Mark> marks_of(const RunStyle& style)
{
    std::vector<Mark> marks;
    if (style.link)
        marks.push_back({ Mark::Kind::Link, style.link->url, style.link->title, std::nullopt });
    // The colour takes part in mark equality, so neighbours highlighted in different colours are
    // separate marks, although the colour itself is not written out.
    if (style.highlight)
        marks.push_back({ Mark::Kind::Highlight, {}, std::nullopt, style.highlight });
    if (style.underline)
        marks.push_back({ Mark::Kind::Underline, {}, std::nullopt, std::nullopt });
    if (style.strikethrough)
        marks.push_back({ Mark::Kind::Strikethrough, {}, std::nullopt, std::nullopt });
    if (style.bold)
        marks.push_back({ Mark::Kind::Bold, {}, std::nullopt, std::nullopt });
    if (style.italic)
        marks.push_back({ Mark::Kind::Italic, {}, std::nullopt, std::nullopt });
    if (style.code)
        marks.push_back({ Mark::Kind::Code, {}, std::nullopt, std::nullopt });
    return marks;
}

std::string strip_trailing_newlines(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Splits at "\n" and drops a "\r" before it. There is at least one line in the result, even for
// empty text, so a caller may use the first without a check; "a\n" gives "a" and an empty line.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (nl == std::string::npos)
            break;
        pos = nl + 1;
    }
    return lines;
}

// Prefixes each line, with the header (if any) as the first one. An empty line becomes a bare ">"
// so the quote isn't interrupted: "a\n\nb" gives "> a\n>\n> b". The result has no final newline;
// the caller adds it.
std::string quote(const std::string& text, std::optional<std::string> header)
{
    std::vector<std::string> lines;
    if (header)
        lines.push_back(*header);
    std::string body = strip_trailing_newlines(text);
    if (!body.empty())
        for (auto& l : split_lines(body))
            lines.push_back(l);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\n';
        out += lines[i].empty() ? ">" : "> " + lines[i];
    }
    return out;
}

struct Exporter {
    ExportMode mode;
    const ExportSelection& selection;

    // FullPlain ignores the selection, so its callbacks may be unset. In the other modes an unset
    // callback counts as nothing selected.
    std::optional<ExportSelection::Range> range(const InlineContent& content) const
    {
        if (mode == ExportMode::FullPlain)
            return ExportSelection::Range { 0, std::numeric_limits<size_t>::max() };
        return selection.content ? selection.content(content) : std::nullopt;
    }

    std::string inline_plain(const InlineContent& content) const
    {
        auto r = range(content);
        if (!r)
            return {};
        std::string plain = content.plain_text();
        // Both ends are clamped because a selection may use the largest size_t to mean "to the
        // end".
        size_t s = std::min(r->first, plain.size());
        size_t e = std::min(r->second, plain.size());
        return s < e ? plain.substr(s, e - s) : std::string();
    }

    // Maps a range over the whole content's plain text onto its items, where offset is the number
    // of text bytes before the current item. With range 3 to 8 and items of 5 and 4 bytes, the
    // first gives its bytes 3 to 5 and the second its bytes 0 to 3.
    std::string inline_markdown(const InlineContent& content) const
    {
        auto r = range(content);
        if (!r)
            return {};
        InlineMarkdownWriter writer;
        size_t offset = 0;
        for (const auto& item : content.items) {
            if (item.object) {
                // An image takes no bytes, so offset does not move past it. Both comparisons are
                // inclusive, which keeps an image standing exactly at either end of the range. It
                // goes in without marks, so a style running across it is closed before and opened
                // again after.
                if (offset >= r->first && offset <= r->second)
                    writer.push_plain(image_markdown(*item.object));
                continue;
            }
            size_t len = item.text.size();
            // Both subtractions are guarded, as size_t would wrap below zero. An item wholly after
            // the range gets e = 0 and one wholly before it gets s beyond its length, so neither
            // passes the s < e test.
            size_t s = r->first > offset ? r->first - offset : 0;
            size_t e = r->second > offset ? std::min(r->second - offset, len) : 0;
            if (s < e)
                writer.push_text_range(item.text, item.runs, s, e);
            offset += len;
        }
        return writer.finish();
    }

    std::string children(const RichNodes& nodes) const
    {
        std::string out;
        for (const auto& n : nodes)
            out += block(n);
        return out;
    }

    // Writes each item as marker, checkbox and text, with later lines indented by the marker's
    // width so they stay inside the item. For an item numbered 10 the marker "10. " gives four
    // more spaces; for a bullet it is two.
    std::string list(const ListNode& list, const std::string& indent) const
    {
        std::string out;
        uint64_t start = list.start.value_or(1);
        size_t i = 0;
        for (const auto& child : list.items) {
            const auto* item = child.as<ListItemNode>();
            if (!item)
                continue;
            // Capped at the largest 32-bit value, so later items of a list with a huge start
            // repeat that number.
            uint64_t n = std::min<uint64_t>(start + i, std::numeric_limits<uint32_t>::max());
            // Counted before the item's content is looked at, so an item with nothing selected
            // still uses up its number: copying just the third item of a list gives "3. ".
            ++i;
            std::string marker = list.ordered ? std::to_string(n) + ". " : "- ";
            std::string task = item->checked == Checked::Checked     ? "[x] "
                               : item->checked == Checked::Unchecked ? "[ ] "
                                                                     : "";
            std::string continuation = indent + std::string(marker.size(), ' ');
            std::string text, nested;
            for (const auto& c : item->children) {
                // A nested list is kept apart from the text because its lines already carry the
                // full indent from the recursive call; passing them through the loop below would
                // indent them twice.
                if (const auto* sub = c.as<ListNode>())
                    nested += this->list(*sub, continuation);
                else
                    text += block(c);
            }
            text = strip_trailing_newlines(text);
            // An item with neither text nor a nested list writes nothing. One with only a nested
            // list still gets its marker line, so the nested items keep a parent.
            if (!text.empty()) {
                auto lines = split_lines(text);
                out += indent + marker + task + lines[0] + "\n";
                for (size_t l = 1; l < lines.size(); ++l)
                    out += continuation + lines[l] + "\n";
                out += nested;
            } else if (!nested.empty()) {
                std::string box = task;
                // The space after the checkbox is dropped, as no text follows it on the line.
                while (!box.empty() && box.back() == ' ')
                    box.pop_back();
                out += indent + marker + box + "\n" + nested;
            }
        }
        return out;
    }

    // The plain modes write one line per row with cells a space apart. Markdown writes a lone
    // selected cell as bare content, and from two cells on the whole grid, with unselected cells
    // left blank so the columns still line up.
    std::string table(const TableNode& t) const
    {
        if (mode != ExportMode::SelectedMarkdown) {
            std::string out;
            bool any = false;
            for (const auto& row : t.rows) {
                std::vector<std::string> cells;
                for (const auto& cell : row) {
                    std::string text = inline_plain(cell.content);
                    // Unselected cells and rows vanish from a selected copy, while FullPlain keeps
                    // them, so an empty cell there still adds its separating space.
                    if (mode == ExportMode::SelectedPlain && text.empty())
                        continue;
                    cells.push_back(text);
                }
                if (cells.empty() && mode == ExportMode::SelectedPlain)
                    continue;
                std::string line;
                for (size_t i = 0; i < cells.size(); ++i)
                    line += (i ? " " : "") + cells[i];
                out += line + "\n";
                any = true;
            }
            if (any)
                out += "\n";
            return out;
        }
        // A "|" in a cell would end the cell when the Markdown is read again.
        auto cell_markdown = [&](const TableCell& cell) {
            // Newlines turn into spaces first because a row must stay on one line, and trimming
            // after that also removes the space left by a break at either end: "a|b\n" becomes
            // "a\|b".
            return replace_char(trim(replace_char(inline_markdown(cell.content), '\n', " ")), '|', "\\|");
        };
        size_t selected = 0;
        const TableCell* only = nullptr;
        for (const auto& row : t.rows)
            for (const auto& cell : row)
                if (!inline_plain(cell.content).empty()) {
                    ++selected;
                    only = &cell;
                }
        if (selected == 0)
            return {};
        // The pointer is set whenever the count is one, and then refers to that very cell.
        if (selected == 1)
            return trim(inline_markdown(only->content)) + "\n";
        std::vector<std::string> lines;
        for (size_t r = 0; r < t.rows.size(); ++r) {
            std::string line = "| ";
            for (size_t c = 0; c < t.rows[r].size(); ++c)
                line += (c ? " | " : "") + cell_markdown(t.rows[r][c]);
            lines.push_back(line + " |");
            // The first row serves as the header, and the delimiter row must follow it directly
            // for the lines to be read as a table. Columns beyond the stored alignments get the
            // default ":--".
            if (r == 0) {
                std::string align = "|";
                for (size_t c = 0; c < t.rows[0].size(); ++c) {
                    ColumnAlign a = c < t.alignments.size() ? t.alignments[c] : ColumnAlign::None;
                    align += a == ColumnAlign::Center ? " :-: |" : a == ColumnAlign::Right ? " --: |" : " :-- |";
                }
                lines.push_back(align);
            }
        }
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i)
            out += (i ? "\n" : "") + lines[i];
        return out + "\n";
    }

    // Handles one node and recurses through children for containers. Most kinds end their output
    // with a newline, which lets siblings be joined without a separator; callers strip surplus
    // newlines where they matter.
    std::string block(const RichNode& node) const
    {
        // Empty output stays empty, with no newline added. export_selection depends on this, since
        // it treats any non-empty plain export as a selected block.
        auto with_newline = [](std::string s) { return s.empty() ? s : s + "\n"; };
        bool md = mode == ExportMode::SelectedMarkdown;
        if (const auto* f = node.as<FragmentNode>())
            return with_newline(children(f->children));
        if (const auto* p = node.as<ParagraphNode>())
            return with_newline(md ? inline_markdown(p->content) : inline_plain(p->content));
        if (const auto* h = node.as<HeadingNode>()) {
            if (!md)
                return with_newline(inline_plain(h->content));
            // The hash prefix is added after the emptiness test, so an unselected heading doesn't
            // leave bare hashes behind.
            std::string text = inline_markdown(h->content);
            return text.empty() ? text : std::string(h->level, '#') + " " + text + "\n";
        }
        if (const auto* q = node.as<BlockQuoteNode>())
            return with_newline(md ? quote(children(q->children), std::nullopt) : children(q->children));
        if (const auto* a = node.as<AlertNode>()) {
            if (!md)
                return children(a->children);
            std::string inner = children(a->children);
            // Upper-cased on a copy and for ASCII letters only: "note" is written as "> [!NOTE]"
            // above the quoted body.
            std::string kind = a->kind;
            for (char& c : kind)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            return with_newline(quote(inner, "[!" + kind + "]"));
        }
        if (const auto* l = node.as<ListNode>()) {
            // Plain text drops markers, numbers and checkboxes and keeps just the items' own
            // content.
            if (md)
                return list(*l, "");
            return children(l->items);
        }
        if (const auto* item = node.as<ListItemNode>())
            return children(item->children);
        if (const auto* code = node.as<CodeBlockNode>()) {
            std::optional<ExportSelection::Range> r;
            if (mode == ExportMode::FullPlain)
                r = ExportSelection::Range { 0, code->code.size() };
            else if (selection.code)
                r = selection.code(*code);
            if (!r)
                return {};
            size_t s = std::min(r->first, code->code.size());
            size_t e = std::min(r->second, code->code.size());
            std::string part = s < e ? code->code.substr(s, e - s) : std::string();
            if (!md)
                return with_newline(part);
            if (part.empty())
                return {};
            // Trailing newlines are stripped before one is added, so the closing fence follows the
            // last line of code without a blank line. Without a language the opening fence stands
            // alone.
            return "```" + code->language.value_or("") + "\n" + strip_trailing_newlines(part) + "\n```\n";
        }
        if (const auto* t = node.as<TableNode>())
            return table(*t);
        return {};
    }
};

} // namespace

// Cuts the range into styled and plain segments. The variable e marks how far text has been
// pushed, so runs must come in ascending order without overlap. For "abcdef" with a bold run 2 to
// 4 and range 1 to 6, the segments are plain "b", bold "cd" and plain "ef".
void InlineMarkdownWriter::push_text_range(std::string_view text, const std::vector<StyleRun>& runs, size_t start,
                                           size_t end)
{
    start = std::min(start, text.size());
    end = std::min(end, text.size());
    if (start >= end)
        return;
    size_t e = start;
    for (const auto& run : runs) {
        size_t s = std::max(run.start, start);
        size_t t = std::min(run.end, end);
        if (s >= t)
            continue;
        if (e < s)
            push_plain(text.substr(e, s - e));
        push_styled(text.substr(s, t - s), run.style);
        e = t;
    }
    if (e < end)
        push_plain(text.substr(e, end - e));
}

void InlineMarkdownWriter::push_plain(std::string_view text)
{
    m_segments.push_back({ std::string(text), {} });
}

void InlineMarkdownWriter::push_styled(std::string_view text, const RunStyle& style)
{
    if (text.empty())
        return;
    m_segments.push_back({ std::string(text), marks_of(style) });
}

// Writes segments b up to c. At each styled segment it picks the mark that reaches across the most
// neighbours, removes it from them, and recurses to write what is inside. Bold "a" followed by
// bold italic "b" gives "**a*b***": bold spans both, then italic wraps the second alone. Marks are
// used up on the way, so the same segments can't be written twice.
std::string InlineMarkdownWriter::write(size_t b, size_t c)
{
    std::string out;
    while (b < c) {
        Segment& seg = m_segments[b];
        if (seg.marks.empty()) {
            out += seg.text;
            ++b;
            continue;
        }
        size_t best = 0;
        size_t best_count = 0;
        for (size_t m = 0; m < seg.marks.size(); ++m) {
            // The count is at least one, since the segment itself holds the mark, so b moves
            // forward on each round.
            size_t v = 0;
            while (b + v < c) {
                const auto& marks = m_segments[b + v].marks;
                if (std::find(marks.begin(), marks.end(), seg.marks[m]) == marks.end())
                    break;
                ++v;
            }
            // Strictly greater, so on a tie the earlier mark wins and the order set by marks_of
            // holds.
            if (v > best_count) {
                best_count = v;
                best = m;
            }
        }
        // Must be a copy: the loop below erases from the very vector this mark sits in.
        Mark chosen = seg.marks[best];
        for (size_t i = b; i < b + best_count; ++i) {
            auto& marks = m_segments[i].marks;
            // Removing the mark is also what ends the recursion, as each level has fewer marks
            // left to open.
            marks.erase(std::remove(marks.begin(), marks.end(), chosen), marks.end());
        }
        std::string inner = write(b, b + best_count);
        // Markers around nothing would show up as literal characters, so an empty inside writes
        // none.
        if (!inner.empty()) {
            switch (chosen.kind) {
            case Mark::Kind::Code: out += "`" + inner + "`"; break;
            case Mark::Kind::Italic: out += "*" + inner + "*"; break;
            case Mark::Kind::Bold: out += "**" + inner + "**"; break;
            case Mark::Kind::Strikethrough: out += "~~" + inner + "~~"; break;
            case Mark::Kind::Highlight: out += "==" + inner + "=="; break;
            // Markdown has no underline of its own, so an inline HTML tag stands in.
            case Mark::Kind::Underline: out += "<u>" + inner + "</u>"; break;
            case Mark::Kind::Link:
                out += "[" + inner + "](" + chosen.url + (chosen.title ? " \"" + *chosen.title + "\"" : "") + ")";
                break;
            }
        }
        b += best_count;
    }
    return out;
}

std::string InlineMarkdownWriter::finish()
{
    std::string out = write(0, m_segments.size());
    // The segments have lost their marks by now; clearing them lets the writer start afresh.
    m_segments.clear();
    return out;
}

// A missing alt text leaves the brackets empty, while a missing title leaves out its quotes as
// well.
std::string image_markdown(const InlineImage& image)
{
    return "![" + image.alt.value_or("") + "](" + image.url + (image.title ? " \"" + *image.title + "\"" : "") + ")";
}

// A single pass that doesn't look at inserted text again, so the replacement may contain the
// replaced character, as "\|" for "|" does.
std::string replace_char(std::string_view text, char c, std::string_view replacement)
{
    std::string out;
    out.reserve(text.size());
    for (char x : text) {
        if (x == c)
            out += replacement;
        else
            out += x;
    }
    return out;
}

std::string trim(std::string_view text)
{
    // ASCII whitespace only; wider Unicode spaces are kept.
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && ws(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && ws(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

ExportSelection ExportSelection::all()
{
    ExportSelection s;
    // The open end relies on each user clamping it to the real text length.
    s.content = [](const InlineContent&) { return Range { 0, std::numeric_limits<size_t>::max() }; };
    s.code = [](const CodeBlockNode& c) { return Range { 0, c.code.size() }; };
    return s;
}

std::string export_block(const RichNode& node, ExportMode mode, const ExportSelection& selection)
{
    Exporter e { mode, selection };
    return e.block(node);
}

// Blocks are stripped of final newlines and joined by one blank line. Blocks that export to
// nothing are skipped so they can't double the gap, and the result has no final newline.
std::string export_markdown(const RichNodes& blocks)
{
    ExportSelection all = ExportSelection::all();
    std::string out;
    for (const auto& b : blocks) {
        std::string piece = export_block(b, ExportMode::SelectedMarkdown, all);
        while (!piece.empty() && piece.back() == '\n')
            piece.pop_back();
        if (piece.empty())
            continue;
        if (!out.empty())
            out += "\n\n";
        out += piece;
    }
    return out;
}

namespace {

// A second child with anything selected already means Mixed, even when both are in the same style,
// because the selection then spans more than one block. A single selected child passes on its own
// result.
Formatting combine(const RichNodes& nodes, const ExportSelection& selection)
{
    Formatting out = Formatting::Nothing;
    for (const auto& n : nodes) {
        Formatting f = selected_formatting(n, selection);
        if (f == Formatting::Nothing)
            continue;
        if (out != Formatting::Nothing)
            return Formatting::Mixed;
        out = f;
    }
    return out;
}

Formatting inline_formatting(const InlineContent& content, const ExportSelection& selection)
{
    auto r = selection.content ? selection.content(content) : std::nullopt;
    if (!r)
        return Formatting::Nothing;
    // The writer serves here only to split the text into segments; finish is not called, since it
    // would use up the marks being compared.
    InlineMarkdownWriter writer;
    size_t offset = 0;
    for (const auto& item : content.items) {
        if (item.object) {
            // An embedded element among the selected pieces mixes the formatting.
            if (offset >= r->first && offset < r->second)
                return Formatting::Mixed;
            continue;
        }
        size_t len = item.text.size();
        size_t s = r->first > offset ? r->first - offset : 0;
        size_t e = r->second > offset ? std::min(r->second - offset, len) : 0;
        if (s < e)
            writer.push_text_range(item.text, item.runs, s, e);
        offset += len;
    }
    const auto& segments = writer.segments();
    if (segments.empty())
        return Formatting::Nothing;
    // Comparing with the first segment is enough, as equality carries over. Link targets and
    // highlight colours count too, so two different links side by side are Mixed, while text
    // without any style is Uniform.
    for (const auto& seg : segments)
        if (seg.marks != segments.front().marks)
            return Formatting::Mixed;
    return Formatting::Uniform;
}

std::string without_trailing_newlines(std::string s)
{
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

} // namespace

// Works alongside combine, which calls back into it for the children of containers.
Formatting selected_formatting(const RichNode& node, const ExportSelection& selection)
{
    if (const auto* p = node.as<ParagraphNode>())
        return inline_formatting(p->content, selection);
    if (const auto* h = node.as<HeadingNode>())
        return inline_formatting(h->content, selection);
    if (const auto* c = node.as<CodeBlockNode>()) {
        auto r = selection.code ? selection.code(*c) : std::nullopt;
        // A code block has no inner styles, so any non-empty range is Uniform.
        return r && r->first < r->second ? Formatting::Uniform : Formatting::Nothing;
    }
    if (const auto* f = node.as<FragmentNode>())
        return combine(f->children, selection);
    if (const auto* q = node.as<BlockQuoteNode>())
        return combine(q->children, selection);
    if (const auto* a = node.as<AlertNode>())
        return combine(a->children, selection);
    if (const auto* l = node.as<ListNode>())
        return combine(l->items, selection);
    if (const auto* i = node.as<ListItemNode>())
        return combine(i->children, selection);
    if (const auto* t = node.as<TableNode>()) {
        Formatting out = Formatting::Nothing;
        for (const auto& row : t->rows)
            for (const auto& cell : row) {
                Formatting f = inline_formatting(cell.content, selection);
                if (f == Formatting::Nothing)
                    continue;
                // As in combine, two selected cells are enough for Mixed, which keeps the table
                // structure when copying Markdown only if mixed.
                if (out != Formatting::Nothing)
                    return Formatting::Mixed;
                out = f;
            }
        return out;
    }
    return Formatting::Nothing;
}

std::string export_selection(const RichNodes& blocks, std::string_view source, CopyFormat format, bool markdown_content,
    const ExportSelection& selection)
{
    // Indices of blocks with selected plain text, in ascending order; the first and last of them
    // bound the Markdown loop further down.
    std::vector<size_t> flagged;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!export_block(blocks[i], ExportMode::SelectedPlain, selection).empty())
            flagged.push_back(i);
    if (flagged.empty())
        return {};
    CopyFormat effective = markdown_content ? format : CopyFormat::Plain;
    // The conditional format turns into Plain only for a single block in one style. Otherwise it
    // keeps its value and takes the Markdown path, because only Plain is tested for after this.
    if (effective == CopyFormat::MarkdownWhenMixed && flagged.size() == 1
        && selected_formatting(blocks[flagged.front()], selection) != Formatting::Mixed)
        effective = CopyFormat::Plain;
    if (effective == CopyFormat::Plain) {
        std::string out;
        for (const auto& block : blocks)
            out += export_block(block, ExportMode::SelectedPlain, selection);
        return trim(out);
    }
    std::string out;
    // Runs over all blocks between the ends, not just the flagged ones, so a block without plain
    // text, such as a paragraph holding just an image, is still copied.
    for (size_t i = flagged.front(); i <= flagged.back(); ++i) {
        std::string piece;
        // The two end blocks may be selected in part, so they go through the selection; a source
        // slice would bring in the whole block.
        bool end = i == flagged.front() || i == flagged.back();
        auto span = blocks[i].span();
        // The bounds are checked before slicing, and a block with no span or one that doesn't fit
        // this source is written from its rich form instead.
        if (!end && span && span->start <= span->end && span->end <= source.size())
            piece = std::string(source.substr(span->start, span->end - span->start));
        else
            piece = export_block(blocks[i], ExportMode::SelectedMarkdown, selection);
        piece = without_trailing_newlines(std::move(piece));
        if (piece.empty())
            continue;
        if (!out.empty())
            out += "\n\n";
        out += piece;
    }
    return out;
}

} // namespace ui_base::text
