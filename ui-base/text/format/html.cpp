/*
 * Turns HTML into rich-text blocks with two parses: the input is parsed and minified, then the
 * minified text is parsed again and its tree walked by a Converter. In that walk block elements
 * come back as nodes, while text and inline elements gather in a pending InlineContent, which
 * flush() closes into a paragraph once a block or the end of the container is reached. Long runs
 * of siblings are cut into pieces converted at once and joined in order; a cut is valid only where
 * nothing is pending. For the body, pieces can be converted while the second parse is still
 * running and are handed to the walk through BodyPieces.
 */
#include "ui-base/text/format/html.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <thread>

#include "base/pieces_at_once.hpp"
#include "ui-base/text/format/gumbo_util.hpp"
#include "ui-base/text/format/html5minify.hpp"
#include "ui-base/text/format/html_values.hpp"
#include "ui-base/text/format/minified_parse.hpp"

namespace ui_base::text::format {

namespace {

// Elements that node() treats as plain containers, closing the paragraph before and after them.
// Names with a branch of their own in node(), such as "ul" or "h1", are caught there before this
// list is asked.
constexpr std::array block_list { "html", "body", "head", "address", "article", "aside", "blockquote", "details",
                                  "summary", "dialog", "div", "dl", "fieldset", "figcaption", "figure", "footer",
                                  "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "main", "nav", "ol",
                                  "p", "section", "table", "ul", "style", "script" };



bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }
bool is_text(const GumboNode* n)
{
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}


// Nodes that hold no children, such as text and comments, simply give no calls.
template <typename F>
void each_child(const GumboNode* n, F&& f)
{
    const GumboVector* c = children_of(n);
    if (!c)
        return;
    for (size_t i = 0; i < c->length; ++i)
        f(static_cast<const GumboNode*>(c->data[i]));
}

// Text as one item with one plain run, made in place (empty text appends nothing).
void push_text(InlineContent& target, std::string_view text)
{
    if (text.empty())
        return;
    InlineItem& item = target.items.emplace_back();
    item.text = text;
    // The run's end is taken from the stored text, so it covers the item exactly.
    item.runs.push_back({ 0, item.text.size(), RunStyle {} });
    // Only a real line break sets this flag; text that merely ends in a newline clears it, so
    // flush() will not trim that newline.
    target.ends_with_line_break = false;
}

void push_text(InlineContent& target, const GumboNode* n)
{
    push_text(target, n->v.text.text ? std::string_view(n->v.text.text) : std::string_view());
}

// An element too deep to walk into adds its text alone, as one plain item.
void push_flattened(InlineContent& target, const GumboNode* n)
{
    // Collected first, as pushing the pieces one by one would make an item for each text node.
    std::string text;
    each_text_below(n, [&](std::string_view t) { text += t; });
    push_text(target, text);
}

// Closes the pending content into one paragraph appended to `into`, and leaves `pending` empty
// with its flag cleared on each way out. Content whose items hold neither an object nor any text
// is dropped without a paragraph.
void flush(InlineContent& pending, RichNodes& into)
{
    if (pending.items.empty()) {
        pending.ends_with_line_break = false;
        return;
    }
    bool any = false;
    for (const auto& item : pending.items)
        any = any || item.object || item.custom || !item.text.empty();
    if (!any) {
        pending = InlineContent {};
        return;
    }
    // A break that ends a paragraph would show as an extra empty line, so its newline goes. A
    // break that is the only item is kept, since removing it would leave a paragraph without
    // items.
    if (pending.ends_with_line_break && pending.items.size() > 1) {
        InlineItem& last = pending.items.back();
        if (!last.text.empty() && last.text.back() == '\n') {
            last.text.pop_back();
            if (last.text.empty())
                pending.items.pop_back();
        }
    }
    ParagraphNode p;
    p.content.items = std::move(pending.items);
    into.push_back(std::move(p));
    // The items were moved from; a fresh value also resets the break flag for the next paragraph.
    pending = InlineContent {};
}

// The body's children converted piece by piece on the second parse's own threads, right
// after each piece is parsed. A later piece converts from its first child that follows one
// leaving nothing pending; the children before that are converted in the join, continuing
// what the piece before left pending, so the blocks are those of one walk.
struct BodyPieces {
    // One run of body children. `start` counts from the piece's own first child, `blocks` and
    // `pending` cover the children from `start` on, and `done` stays false if the conversion
    // threw.
    struct Piece {
        size_t children { 0 };
        size_t start { 0 };
        RichNodes blocks;
        InlineContent pending;
        bool done { false };
    };
    std::vector<Piece> pieces;
    // Set once the pieces are joined: the body and how many pieces it was joined from.
    const GumboNode* body { nullptr };
    // Slots of `pieces` from this number on are not read by the join.
    size_t count { 0 };
};
// The depth at which the body's children are converted: under html and body.
constexpr size_t body_depth = 2;

// One walk over a tree or a part of it. The depth counter changes as the walk descends, so pieces
// running at once each need their own Converter, started at the depth of the children they
// convert.
class Converter {
public:
    explicit Converter(HtmlSplit split, size_t depth = 0)
        : m_split(split)
        , m_depth(depth)
    {
    }
    // Returns the block that `n` makes, or nothing when its content went into `pending` or it has
    // none. Paragraphs flushed on the way are part of the returned block, so the caller only
    // appends it.
    std::optional<RichNode> node(const GumboNode* n, InlineContent& pending);
    RichNodes children(const GumboNode* n, InlineContent& pending);
    void inline_node(const GumboNode* n, InlineContent& target);
    bool leaves_nothing_pending(const GumboNode* n) const;
    // The body's blocks are then joined from `pieces` when they are complete.
    void use_body_pieces(BodyPieces* pieces) { m_body_pieces = pieces; }

private:
    HtmlSplit m_split;
    // Elements being converted, outermost to innermost.
    size_t m_depth { 0 };
    // Counts one level for as long as it lives, so the early returns and exceptions in node() and
    // inline_node() restore the depth too.
    struct Deeper {
        explicit Deeper(size_t& depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~Deeper() { --m_depth; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        size_t& m_depth;
    };

    // node() can return just one block. When closing the pending paragraph produced something,
    // both travel in a fragment with the flushed paragraph first, which keeps document order.
    RichNode with_flushed(RichNodes flushed, RichNode result)
    {
        if (flushed.empty())
            return result;
        FragmentNode f;
        f.children = std::move(flushed);
        f.children.push_back(std::move(result));
        return f;
    }
    std::optional<RunStyle> style_of(const GumboNode* n, std::string_view name);
    std::vector<TableCell> row(const GumboNode* n);
    // Converts the children of `n` with one pending paragraph, appending their blocks to
    // `out` (and flushing after each one when `flush_each`).
    void each_block(const GumboNode* n, InlineContent& pending, RichNodes& out, bool flush_each);
    bool join_body_pieces(InlineContent& pending, RichNodes& out);
    BodyPieces* m_body_pieces { nullptr };
};

// Fills slot `k` alone, so calls for different pieces do not touch each other's data. `body` is
// the body of the piece's own tree, and its children are counted from 0 there.
void convert_body_piece(BodyPieces& into, size_t k, const GumboNode* body, size_t children)
{
    BodyPieces::Piece& piece = into.pieces[k];
    piece = BodyPieces::Piece {};
    piece.children = children;
    try {
        Converter converter(HtmlSplit {}, body_depth);
        auto child = [&](size_t i) { return static_cast<const GumboNode*>(body->v.element.children.data[i]); };
        size_t start = 0;
        // A later piece cannot know what the one before left pending, so it skips past the first
        // child that surely flushes. With children text, p, text the text fails the test and the p
        // passes, giving start 2: the first two are left to the join. If no child passes, start
        // equals `children` and the join converts them all.
        if (k > 0) {
            start = children;
            for (size_t i = 1; i <= children; ++i)
                if (converter.leaves_nothing_pending(child(i - 1))) {
                    start = i;
                    break;
                }
        }
        piece.start = start;
        for (size_t i = start; i < children; ++i)
            if (auto r = converter.node(child(i), piece.pending))
                piece.blocks.push_back(std::move(*r));
        // Set last, so a piece counts as complete only when its conversion ran to the end.
        piece.done = true;
    } catch (...) {
        // Converted in the walk instead.
        piece = BodyPieces::Piece {};
    }
}

// Returns false before changing `out` or `pending`, so the caller can then walk the children as
// usual. On success the blocks equal those of that walk.
bool Converter::join_body_pieces(InlineContent& pending, RichNodes& out)
{
    BodyPieces& bp = *m_body_pieces;
    // Cleared first: the pieces are good for one use, and the blocks are moved out of them below.
    m_body_pieces = nullptr;
    size_t total = 0;
    for (size_t k = 0; k < bp.count; ++k) {
        if (!bp.pieces[k].done)
            return false;
        total += bp.pieces[k].children;
    }
    const GumboVector* c = children_of(bp.body);
    // The first piece was converted as if nothing came before it, so pending content here would be
    // lost or misplaced. The counts must add up to the joined body's children, or the offsets
    // below would point at the wrong ones.
    if (!pending.items.empty() || total != c->length)
        return false;
    size_t offset = 0;
    for (size_t k = 0; k < bp.count; ++k) {
        BodyPieces::Piece& piece = bp.pieces[k];
        // These skipped children continue `pending` as the previous piece left it. For pieces of 3
        // and 4 children where the second has start 2, children 3 and 4 of the body are converted
        // here and the ready blocks cover 5 and 6.
        for (size_t i = offset; i < offset + piece.start; ++i)
            if (auto r = node(static_cast<const GumboNode*>(c->data[i]), pending))
                out.push_back(std::move(*r));
        // When the piece converted nothing itself, `pending` must stay: the loop above may just
        // have added text to it, and the piece's own pending content is empty.
        if (piece.start < piece.children) {
            // Nothing is pending after the child before the piece's start.
            out.insert(out.end(), std::make_move_iterator(piece.blocks.begin()),
                       std::make_move_iterator(piece.blocks.end()));
            pending = std::move(piece.pending);
        }
        offset += piece.children;
    }
    return true;
}

// What was pending before `n` is closed first and so leads the returned blocks. Flushing after
// each child keeps loose text beside a block, or two neighbouring inline children, in separate
// paragraphs.
RichNodes Converter::children(const GumboNode* n, InlineContent& pending)
{
    RichNodes out;
    flush(pending, out);
    each_block(n, pending, out, true);
    return out;
}

// Whether converting `n` always ends with the pending paragraph flushed: then what follows
// it converts alike whatever came before, and a piece of the children may start there.
bool Converter::leaves_nothing_pending(const GumboNode* n) const
{
    // Text, and an element at the depth limit that is flattened to text, both go into the pending
    // paragraph.
    if (!is_element(n) || m_depth >= html_max_depth)
        return false;
    ElementName element_name(n);
    std::string_view name = element_name;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return true;
    if (name == "li" || name == "ol" || name == "ul" || name == "blockquote" || name == "table")
        return true;
    // These must be ruled out before the list is asked. "style" and "script" are in it, yet node()
    // returns for them without flushing; a "pre" without code and an "img" without a source do the
    // same. A change to the branches of node() has to be matched here.
    if (name == "br" || name == "pre" || name == "img" || name == "style" || name == "script")
        return false;
    return in_tag_list<block_list>(n);
}

void Converter::each_block(const GumboNode* n, InlineContent& pending, RichNodes& out, bool flush_each)
{
    const GumboVector* c = children_of(n);
    if (!c)
        return;
    // Ready pieces fit only the walk they were made for: the body itself, at the depth the pieces
    // assumed, with one pending paragraph running across its children.
    if (m_body_pieces && n == m_body_pieces->body && !flush_each && m_depth == body_depth &&
        join_body_pieces(pending, out))
        return;
    auto child = [&](size_t i) { return static_cast<const GumboNode*>(c->data[i]); };
    auto convert = [&](Converter& converter, size_t from, size_t to, InlineContent& into_pending, RichNodes& into) {
        for (size_t i = from; i < to; ++i) {
            if (auto r = converter.node(child(i), into_pending))
                into.push_back(std::move(*r));
            if (flush_each)
                flush(into_pending, into);
        }
    };
    // Pieces start where nothing is pending (after every child when each is flushed);
    // each is converted on its own and the blocks joined in order, as one walk would.
    std::vector<size_t> starts { 0 };
    // Splitting needs at least two pieces' worth of children and nothing pending, as the first
    // piece starts with empty content. With 5000 children, a minimum of 1024 and 16 parts allowed,
    // 5000 / 1024 gives 4 pieces, aimed at 0, 1250, 2500 and 3750.
    size_t length = c->length;
    if (m_split.parts > 1 && length >= 2 * std::max<size_t>(m_split.min_children, 1) && pending.items.empty()) {
        size_t parts = std::min<size_t>(m_split.parts, length / std::max<size_t>(m_split.min_children, 1));
        for (size_t k = 1; k < parts; ++k) {
            // A previous start may have slid past this target; taking at least one more than it
            // keeps the starts rising and the pieces non-empty.
            size_t at = std::max(length * k / parts, starts.back() + 1);
            // Without a flush after each child, the cut moves forward until the child before it is
            // one that closes the paragraph; otherwise text running across the cut would become
            // two paragraphs.
            while (at < length && !flush_each && !leaves_nothing_pending(child(at - 1)))
                ++at;
            if (at == length)
                break; // no later place to start either
            starts.push_back(at);
        }
    }
    if (starts.size() == 1) {
        convert(*this, 0, length, pending, out);
        return;
    }
    // The closing bound, so piece k is the range from starts[k] to starts[k + 1].
    starts.push_back(length);
    struct Piece {
        InlineContent pending;
        RichNodes blocks;
        std::exception_ptr error;
    };
    std::vector<Piece> pieces(starts.size() - 1);
    auto run = [&](size_t k) {
        try {
            Converter converter(HtmlSplit {}, m_depth);
            convert(converter, starts[k], starts[k + 1], pieces[k].pending, pieces[k].blocks);
        } catch (...) {
            // Kept and thrown again by the calling thread, since an exception must not leave a
            // thread's function.
            pieces[k].error = std::current_exception();
        }
    };
    base::run_pieces_at_once(pieces.size(), m_split.threads ? m_split.threads : m_split.parts, run);
    for (auto& piece : pieces) {
        if (piece.error)
            std::rethrow_exception(piece.error);
        out.insert(out.end(), std::make_move_iterator(piece.blocks.begin()), std::make_move_iterator(piece.blocks.end()));
    }
    // Only the last piece can leave anything pending, because the others end right before a start
    // where nothing is.
    pending = std::move(pieces.back().pending);
}

// The style an inline element lays over its content, or nothing for elements that pass their
// content through unchanged.
std::optional<RunStyle> Converter::style_of(const GumboNode* n, std::string_view name)
{
    RunStyle s;
    if (name == "a") {
        s.link = LinkTarget { html_attribute(n, "href").value_or(""), std::nullopt, html_attribute(n, "title") };
    } else if (name == "b" || name == "strong") {
        s.bold = true;
    } else if (name == "i" || name == "em") {
        s.italic = true;
    } else if (name == "s" || name == "del") {
        s.strikethrough = true;
    } else if (name == "u") {
        s.underline = true;
    } else if (name == "code") {
        s.code = true;
    } else if (name == "mark") {
        std::optional<gui::Hsla> colour;
        if (auto c = html_attribute(n, "color"))
            colour = parse_colour_value(*c);
        // The style is also tried when the colour attribute is there but does not parse; the
        // default colour applies when neither gives one.
        if (!colour)
            if (auto style = html_attribute(n, "style")) {
                auto decls = parse_css_declarations(*style);
                if (auto it = decls.find("background-color"); it != decls.end())
                    colour = parse_colour_value(it->second);
            }
        s.highlight = colour.value_or(default_mark_colour());
    } else {
        return std::nullopt;
    }
    return s;
}

// Appends what `n` holds to `target` without ever making a block, so block elements met inside
// just add their content. Neighbouring text is merged into one item, while objects stay items of
// their own. For a bold element holding "a" and an italic "b", the result is one item "ab" with
// runs [0, 1) bold and [1, 2) bold and italic.
void Converter::inline_node(const GumboNode* n, InlineContent& target)
{
    if (is_text(n)) {
        push_text(target, n);
        return;
    }
    if (!is_element(n))
        return;
    if (m_depth >= html_max_depth) {
        push_flattened(target, n);
        return;
    }
    Deeper deeper(m_depth);
    ElementName element_name(n);
    std::string_view name = element_name;
    if (name == "br") {
        target.push_line_break();
        return;
    }
    if (name == "img") {
        if (auto src = html_attribute(n, "src")) {
            auto [w, h] = image_size(n);
            InlineItem item;
            item.object = InlineImage { *src, html_attribute(n, "alt"), html_attribute(n, "title"), w, h };
            target.push(std::move(item));
        }
        return;
    }
    std::optional<RunStyle> style = style_of(n, name);
    bool produced = false;
    bool last_break = target.ends_with_line_break;
    // The element's style goes into every run of what it encloses (runs never overlap, so
    // an export writes each piece of text once).
    auto style_all = [&](InlineItem& item) {
        if (!style)
            return;
        // Text without runs would have nowhere to take the style, so it gets one plain run over
        // its whole length first.
        if (item.runs.empty() && !item.text.empty())
            item.runs.push_back({ 0, item.text.size(), RunStyle {} });
        for (auto& run : item.runs)
            run.style.merge(*style);
    };
    // The children's text joined so far, kept in place as the target's last item until an
    // object or the end closes it.
    std::optional<size_t> joined;
    auto close_joined = [&]() {
        if (!joined)
            return;
        // An item without text would show nothing, so it is removed. `joined` is an index and not
        // a pointer because pushing to the items may move them.
        if (target.items[*joined].text.empty())
            target.items.erase(target.items.begin() + std::ptrdiff_t(*joined));
        else
            style_all(target.items[*joined]);
        joined.reset();
    };
    // One scratch content for all children: their items are moved out after each.
    InlineContent fresh;
    each_child(n, [&](const GumboNode* c) {
        // The flag is reset too, so that after the call it tells about this child alone.
        fresh.items.clear();
        fresh.ends_with_line_break = false;
        inline_node(c, fresh);
        // A child that adds nothing, such as a comment, leaves the break state of the child before
        // it standing.
        if (fresh.items.empty())
            return;
        produced = true;
        last_break = fresh.ends_with_line_break;
        for (auto& item : fresh.items) {
            // An object ends the text before it. Closing that item first gives it its style, and
            // text after the object starts a new item.
            if (item.object || item.custom) {
                close_joined();
                style_all(item);
                target.items.push_back(std::move(item));
                continue;
            }
            if (!joined) {
                joined = target.items.size();
                target.items.push_back(std::move(item));
                continue;
            }
            InlineItem& into = target.items[*joined];
            // Runs count from the start of their item's text, so they move by the length already
            // there: joining "cd" to "ab" turns its run [0, 2) into [2, 4). The length has to be
            // read before the text is appended.
            size_t shift = into.text.size();
            into.text += item.text;
            for (auto run : item.runs) {
                run.start += shift;
                run.end += shift;
                into.runs.push_back(run);
            }
        }
    });
    close_joined();
    // If the element added nothing, the target still ends as it did before.
    if (produced)
        target.ends_with_line_break = last_break;
}

// The cells directly below `n`, in order; an `n` with none gives an empty row, which the table
// leaves out. Text between cells is ignored.
std::vector<TableCell> Converter::row(const GumboNode* n)
{
    std::vector<TableCell> cells;
    each_child(n, [&](const GumboNode* c) {
        if (!is_element(c))
            return;
        GumboTag tag = c->v.element.tag;
        if ((tag != GUMBO_TAG_TD && tag != GUMBO_TAG_TH) || children_of(c)->length == 0)
            return;
        TableCell cell;
        // Cell content is inline only: paragraphs or lists inside a cell are reduced to their
        // text, styles and images.
        each_child(c, [&](const GumboNode* g) { inline_node(g, cell.content); });
        auto [w, h] = image_size(c);
        cell.width = w;
        cell.height = h;
        cells.push_back(std::move(cell));
    });
    return cells;
}

std::optional<RichNode> Converter::node(const GumboNode* n, InlineContent& pending)
{
    if (n->type == GUMBO_NODE_DOCUMENT) {
        FragmentNode f;
        f.children = children(n, pending);
        return f;
    }
    if (is_text(n)) {
        push_text(pending, n);
        return std::nullopt;
    }
    // Comments and other nodes without content add nothing and do not break up the paragraph
    // around them.
    if (!is_element(n))
        return std::nullopt;
    // Tested before the level is counted, so at most html_max_depth elements are open at once on a
    // path and the recursion stays bounded.
    if (m_depth >= html_max_depth) {
        push_flattened(pending, n);
        return std::nullopt;
    }
    // The document node is not counted: while html's children are converted the depth is 1, and
    // for the body's it is 2, which body_depth relies on.
    Deeper deeper(m_depth);
    ElementName element_name(n);
    std::string_view name = element_name;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        RichNodes flushed;
        flush(pending, flushed);
        HeadingNode h;
        h.level = static_cast<uint8_t>(name[1] - '0');
        // The level is the digit in the name, "h3" giving 3. Blocks nested in a heading are read
        // as inline content.
        each_child(n, [&](const GumboNode* c) { inline_node(c, h.content); });
        return with_flushed(std::move(flushed), std::move(h));
    }
    if (name == "li") {
        ListItemNode item;
        flush(pending, item.children);
        bool last_break = false;
        InlineContent fresh;
        // Each child is converted with its own scratch content: a block is appended as it is, and
        // text joins the item's last block if that is a paragraph. For "one", a bold "two", a
        // nested list and "three" the item holds a paragraph with the first two, the list, and a
        // new paragraph.
        each_child(n, [&](const GumboNode* c) {
            fresh.items.clear();
            fresh.ends_with_line_break = false;
            if (auto r = node(c, fresh))
                item.children.push_back(std::move(*r));
            bool has_text = false;
            for (const auto& it : fresh.items)
                has_text = has_text || !it.text.empty();
            if (has_text) {
                last_break = fresh.ends_with_line_break;
                ParagraphNode* last = item.children.empty() ? nullptr : item.children.back().as<ParagraphNode>();
                if (last) {
                    for (auto& it : fresh.items)
                        last->content.items.push_back(std::move(it));
                } else {
                    ParagraphNode p;
                    p.content.items = std::move(fresh.items);
                    item.children.push_back(std::move(p));
                }
            }
        });
        // These paragraphs do not pass through flush(), so a closing break is trimmed here. The
        // last block may by now be something other than a paragraph, hence the checks.
        if (last_break && !item.children.empty())
            if (auto* p = item.children.back().as<ParagraphNode>()) {
                auto& items = p->content.items;
                if (!items.empty() && !items.back().text.empty() && items.back().text.back() == '\n') {
                    items.back().text.pop_back();
                    if (items.back().text.empty())
                        items.pop_back();
                }
            }
        return item;
    }
    // The entries are whatever blocks the children make, so text lying directly in the list
    // becomes a paragraph among the items.
    if (name == "ol" || name == "ul") {
        ListNode list;
        list.ordered = name == "ol";
        list.items = children(n, pending);
        return list;
    }
    if (name == "br") {
        pending.push_line_break();
        return std::nullopt;
    }
    if (name == "pre") {
        InlineContent code_content;
        each_child(n, [&](const GumboNode* c) { inline_node(c, code_content); });
        // Only the characters count for code; styles of nested elements are dropped. One closing
        // newline is removed, so further blank lines at the end remain.
        std::string code = code_content.plain_text();
        if (!code.empty() && code.back() == '\n')
            code.pop_back();
        // Returning before the flush lets the text on both sides of an empty "pre" stay in one
        // paragraph.
        if (code.empty())
            return std::nullopt;
        std::optional<std::string> language;
        // The first "code" child whose class names a language wins; the class of the "pre" itself
        // is asked only when none does.
        each_child(n, [&](const GumboNode* c) {
            if (!language && is_element(c) && c->v.element.tag == GUMBO_TAG_CODE)
                language = code_language_from_class(c);
        });
        if (!language)
            language = code_language_from_class(n);
        RichNodes flushed;
        flush(pending, flushed);
        CodeBlockNode block;
        block.code = code;
        block.language = language;
        block.code_state = std::make_shared<std::string>(code);
        return with_flushed(std::move(flushed), std::move(block));
    }
    if (name == "img") {
        auto src = html_attribute(n, "src");
        // Without a source nothing is shown, so the paragraph around it is not closed either. With
        // one, an image met here gets a paragraph of its own, unlike an image inside an inline
        // element.
        if (!src)
            return std::nullopt;
        RichNodes flushed;
        flush(pending, flushed);
        ParagraphNode p;
        InlineItem item;
        auto [w, h] = image_size(n);
        item.object = InlineImage { *src, html_attribute(n, "alt"), html_attribute(n, "title"), w, h };
        p.content.items.push_back(std::move(item));
        return with_flushed(std::move(flushed), std::move(p));
    }
    if (name == "blockquote") {
        BlockQuoteNode q;
        q.children = children(n, pending);
        return q;
    }
    if (name == "table") {
        RichNodes flushed;
        flush(pending, flushed);
        TableNode table;
        each_child(n, [&](const GumboNode* c) {
            // Rows of the head and body sections go into one list in document order. Other
            // children are read as rows directly, and those without cells, such as white space,
            // add none.
            if (is_element(c) && (c->v.element.tag == GUMBO_TAG_TBODY || c->v.element.tag == GUMBO_TAG_THEAD)) {
                each_child(c, [&](const GumboNode* r) {
                    auto cells = row(r);
                    if (!cells.empty())
                        table.rows.push_back(std::move(cells));
                });
            } else {
                auto cells = row(c);
                if (!cells.empty())
                    table.rows.push_back(std::move(cells));
            }
        });
        return with_flushed(std::move(flushed), std::move(table));
    }
    // Their text is code, not content. The test stands before the one of the block list, which
    // names them too.
    if (name == "style" || name == "script")
        return std::nullopt;
    // The children share one pending paragraph, so inline neighbours stay together. In a div with
    // "a", a bold "b", a p with "c" and then "d", the p closes "ab" into its own fragment before
    // "c", and the last flush here makes the paragraph "d".
    if (in_tag_list<block_list>(n)) {
        RichNodes list;
        flush(pending, list);
        each_block(n, pending, list, false);
        flush(pending, list);
        // An empty container leaves no block behind, though it still parted the text before it
        // from the text after it.
        if (list.empty())
            return std::nullopt;
        FragmentNode f;
        f.children = std::move(list);
        return f;
    }
    inline_node(n, pending);
    return std::nullopt;
}

} // namespace

// The first attribute whose name equals `name` exactly, letter case included. One present without
// a value gives an empty string, which differs from the missing attribute's nullopt.
std::optional<std::string> html_attribute(const GumboNode* element, std::string_view name)
{
    if (!is_element(element))
        return std::nullopt;
    const GumboVector& attrs = element->v.element.attributes;
    for (size_t i = 0; i < attrs.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        if (a->name && name == a->name)
            return std::string(a->value ? a->value : "");
    }
    return std::nullopt;
}

// Reads a plain number, pixels or a percentage: "120" and "120px" give 120 pixels, "50%" gives the
// fraction 0.5. Other units and surrounding spaces give nullopt.
std::optional<Length> parse_length(std::string_view value)
{
    Length::Unit unit = Length::Unit::Pixels;
    if (!value.empty() && value.back() == '%') {
        while (!value.empty() && value.back() == '%')
            value.remove_suffix(1);
        unit = Length::Unit::Fraction;
    } else {
        while (value.size() >= 2 && value.substr(value.size() - 2) == "px")
            value.remove_suffix(2);
    }
    if (value.empty())
        return std::nullopt;
    // strtof alone would also take leading spaces, hexadecimal numbers, "inf" and "nan"; this lets
    // through only the characters of a decimal number.
    for (char c : value)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    // strtof needs a terminated string, which a view into the attribute need not be.
    std::string s(value);
    char* end = nullptr;
    float f = std::strtof(s.c_str(), &end);
    // The whole value must be one number: "1-2" passes the character test but stops after the "1"
    // and is refused, as is a lone "e".
    if (end != s.c_str() + s.size())
        return std::nullopt;
    return Length { unit, unit == Length::Unit::Fraction ? f / 100.0f : f };
}

// Width and height are found separately, so one may come from an attribute and the other from the
// style. The style is also read when the attribute is present but is not a length. Table cells use
// this as well as images.
std::pair<std::optional<Length>, std::optional<Length>> image_size(const GumboNode* element)
{
    auto one = [&](std::string_view name) -> std::optional<Length> {
        if (auto v = html_attribute(element, name))
            if (auto l = parse_length(*v))
                return l;
        if (auto style = html_attribute(element, "style")) {
            auto decls = parse_css_declarations(*style);
            if (auto it = decls.find(std::string(name)); it != decls.end())
                return parse_length(it->second);
        }
        return std::nullopt;
    };
    return { one("width"), one("height") };
}

std::optional<std::string> code_language_from_class(const GumboNode* element)
{
    auto cls = html_attribute(element, "class");
    if (!cls)
        return std::nullopt;
    std::vector<std::string> tokens;
    std::string current;
    for (char c : *cls) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            if (!current.empty())
                tokens.push_back(current), current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(current);
    // The prefix is the outer loop, so "language-" wins over "lang-" wherever it stands:
    // "lang-rust language-cpp" gives "cpp". A bare prefix with nothing after it names no language.
    for (std::string_view prefix : { "language-", "lang-" })
        for (const auto& t : tokens)
            if (t.size() > prefix.size() && t.compare(0, prefix.size(), prefix) == 0)
                return t.substr(prefix.size());
    return std::nullopt;
}

// With 4 cores this gives 8 parts on 4 threads. One core, or an unknown count reported as 0, gives
// a single part, which turns splitting off.
HtmlSplit default_html_split()
{
    // Below a few thousand children a piece costs less than starting its thread. The cores are
    // counted once: every HTML block and inline tag of a Markdown page comes through here.
    static const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Twice as many pieces as threads: on a busy machine a thread held back for a while then
    // delays a small piece while the others take the rest. A page below some tens of
    // kilobytes parses in less time than its pieces' threads take to start.
    return HtmlSplit { threads > 1 ? 2 * threads : 1, 1024, 64 << 10, threads };
}

// Meant for the document node: its children are flushed one by one, so nothing is left in
// `pending` when the walk returns.
RichNode convert_html_document(const GumboNode* document, HtmlSplit split)
{
    Converter converter(split);
    InlineContent pending;
    auto root = converter.node(document, pending);
    return root ? std::move(*root) : RichNode(FragmentNode {});
}

// Peels off fragments that hold exactly one block, so a fragment in a fragment around one
// paragraph becomes that paragraph. An empty fragment, or one with several blocks, stays.
RichNode unwrap_single_fragment(RichNode node)
{
    while (true) {
        auto* f = node.as<FragmentNode>();
        if (!f || f->children.size() != 1)
            return node;
        // Moved out first: assigning to `node` destroys the fragment that owns the child.
        RichNode child = std::move(f->children[0]);
        node = std::move(child);
    }
}

base::Result<RichDocument> parse_html_document(std::string_view html, size_t base_offset, HtmlSplit split)
{
    // Gumbo reads the whole buffer at once; feeding it in pieces would build the same tree.
    // A long input is parsed in pieces at once as well, joined into the tree one parse builds.
    std::string minified;
    std::vector<MinifiedChild> body_children;
    {
        // Scoped so that the first tree is released before the second is built. If it has no root,
        // the input itself goes on to the second parse unminified.
        MinifiedParse first(MinifiedParse::InputText {}, html, split.parts, split.min_parse_bytes, split.threads);
        // The minified text is seldom longer than the input.
        minified.reserve(html.size());
        if (first.root())
            minify_html(minified, MinifySettings {}, first.root(),
                        split.parts > 1 && html.size() >= split.min_parse_bytes ? &body_children : nullptr);
        else
            minified = std::string(html);
    }
    BodyPieces body_pieces;
    // Sized before the parse because pieces are written from several threads; growing the vector
    // then would move slots in use.
    body_pieces.pieces.resize(split.parts);
    // Gumbo's nodes point into the text they were parsed from, and element_name() reads the names
    // of unknown tags there, so `minified` must stay unchanged until the conversion is done.
    MinifiedParse second(minified, body_children, split.parts, split.min_parse_bytes, split.threads,
                         [&](size_t k, const GumboNode* body, size_t children) {
                             convert_body_piece(body_pieces, k, body, children);
                         });
    if (!second.root())
        return tl::unexpected(base::Error("the HTML parser could not build a document"));
    body_pieces.body = second.body();
    body_pieces.count = second.pieces();
    Converter converter(split);
    // Without a joined body the walk below converts all children itself.
    if (body_pieces.body)
        converter.use_body_pieces(&body_pieces);
    InlineContent pending;
    auto root = converter.node(second.root(), pending);
    RichNode node = unwrap_single_fragment(root ? std::move(*root) : RichNode(FragmentNode {}));
    // Spans of HTML are the whole input's (the DOM carries no positions of the minified
    // text); an appended tail's blocks shift by its offset in the document.
    std::visit(
        [&](auto& n) {
            using T = std::decay_t<decltype(n)>;
            // A paragraph keeps its span in its content, other blocks in the node. Only the
            // outermost block is filled in here, and a span already set is kept.
            if constexpr (std::is_same_v<T, ParagraphNode>) {
                if (!n.content.span)
                    n.content.span = Span { 0, html.size() };
            } else if constexpr (!std::is_same_v<T, UnsupportedNode>) {
                if (!n.span)
                    n.span = Span { 0, html.size() };
            }
        },
        node.mutable_value());
    // Done after the spans are set, so that they move too: 100 bytes of HTML at offset 40 end up
    // with the span 40 to 140.
    if (base_offset)
        node.shift_spans(base_offset);
    RichNodes blocks;
    blocks.push_back(std::move(node));
    return RichDocument(std::string(html), std::move(blocks));
}

// A failed parse becomes nullopt, so the caller can tell it from HTML that merely has no content.
std::optional<RichNodes> import_html_blocks(std::string_view html)
{
    auto doc = parse_html_document(html);
    if (!doc)
        return std::nullopt;
    return doc->blocks();
}

} // namespace ui_base::text::format
