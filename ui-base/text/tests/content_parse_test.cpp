// Parsing view content: replacing and streamed updates, folding, result order and the
// background task with its HTML pacing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ui-base/text/content_parse.hpp"
#include "ui-base/text/export.hpp"

using namespace ui_base::text;

namespace {

RichDocument parsed(ContentFormat format, const RichDocument& current, std::string text, bool append)
{
    ContentUpdate u;
    u.text = std::move(text);
    u.append = append;
    auto doc = parse_content(format, current, u);
    EXPECT_TRUE(doc);
    return doc ? *doc : new_empty_document();
}

std::string text_of(const RichNode& node)
{
    if (auto p = node.as<ParagraphNode>())
        return p->content.plain_text();
    if (auto h = node.as<HeadingNode>())
        return h->content.plain_text();
    return {};
}

// Everything an import puts into blocks, written out, so that two documents compare in full.
void dump_span(std::ostringstream& out, const std::optional<Span>& span)
{
    if (span)
        out << '@' << span->start << '-' << span->end;
}

void dump_map(std::ostringstream& out, const SourceMap& map)
{
    for (const auto& g : map.segments())
        out << " [" << g.rendered_start << ',' << g.rendered_end << "->" << g.source_start << ',' << g.source_end
            << (g.exact ? "=" : "~") << ']';
}

void dump_inline(std::ostringstream& out, const InlineContent& content)
{
    dump_span(out, content.span);
    for (const auto& item : content.items) {
        out << " {" << item.text;
        if (item.object)
            out << " img " << item.object->url << ' ' << item.object->alt.value_or("-");
        for (const auto& run : item.runs) {
            const RunStyle& st = run.style;
            out << " (" << run.start << ',' << run.end << ' ' << st.bold << st.italic << st.strikethrough
                << st.underline << st.code << st.highlight.has_value();
            if (st.link)
                out << " link " << st.link->url << '|' << st.link->reference.value_or("-") << '|'
                    << st.link->title.value_or("-");
            out << ')';
        }
        dump_map(out, item.source_map);
        out << '}';
    }
}

void dump_nodes(std::ostringstream& out, const RichNodes& nodes, int depth);

void dump_node(std::ostringstream& out, const RichNode& node, int depth)
{
    out << std::string(size_t(depth) * 2, ' ') << node.value().index();
    std::visit(
        [&](const auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ParagraphNode>) {
                dump_inline(out, n.content);
            } else if constexpr (std::is_same_v<T, HeadingNode>) {
                out << " h" << int(n.level);
                dump_span(out, n.span);
                dump_inline(out, n.content);
            } else if constexpr (std::is_same_v<T, CodeBlockNode>) {
                dump_span(out, n.span);
                out << " lang " << n.language.value_or("-") << " meta " << n.meta.value_or("-") << " code {" << n.code
                    << "} state {" << (n.code_state ? *n.code_state : "-") << '}';
                dump_map(out, n.source_map);
            } else if constexpr (std::is_same_v<T, ListNode>) {
                dump_span(out, n.span);
                out << " ordered " << n.ordered << " start " << n.start.value_or(0) << '\n';
                dump_nodes(out, n.items, depth + 1);
            } else if constexpr (std::is_same_v<T, ListItemNode>) {
                dump_span(out, n.span);
                out << " spread " << n.spread << " checked " << int(n.checked);
                dump_span(out, n.task_marker);
                out << '\n';
                dump_nodes(out, n.children, depth + 1);
            } else if constexpr (std::is_same_v<T, TableNode>) {
                dump_span(out, n.span);
                for (auto a : n.alignments)
                    out << ' ' << int(a);
                for (const auto& row : n.rows) {
                    out << "\n row";
                    for (const auto& cell : row) {
                        out << " |";
                        dump_inline(out, cell.content);
                    }
                }
            } else if constexpr (std::is_same_v<T, DefinitionNode>) {
                dump_span(out, n.span);
                out << ' ' << n.identifier << ' ' << n.url << ' ' << n.title.value_or("-");
            } else if constexpr (std::is_same_v<T, FragmentNode> || std::is_same_v<T, BlockQuoteNode>) {
                dump_span(out, n.span);
                out << '\n';
                dump_nodes(out, n.children, depth + 1);
            } else if constexpr (std::is_same_v<T, AlertNode>) {
                dump_span(out, n.span);
                out << ' ' << n.kind << '\n';
                dump_nodes(out, n.children, depth + 1);
            } else if constexpr (!std::is_same_v<T, UnsupportedNode>) {
                dump_span(out, n.span);
            }
        },
        node.value());
    out << '\n';
}

void dump_nodes(std::ostringstream& out, const RichNodes& nodes, int depth)
{
    for (const auto& node : nodes)
        dump_node(out, node, depth);
}

std::string dump(const RichDocument& doc)
{
    std::ostringstream out;
    dump_nodes(out, doc.blocks(), 0);
    return out.str();
}

// Streams `text` in pieces of `piece` bytes; after each, the document equals the whole parse
// of the text so far. One stream keeps every document it was given (its blocks are shared),
// the other gives each up to the next append, which then changes it in place.
void expect_every_prefix_equal(std::string_view text, size_t piece)
{
    RichDocument doc = new_empty_document();
    RichDocument given_up = new_empty_document();
    for (size_t at = 0; at < text.size(); at += piece) {
        doc = parsed(ContentFormat::Markdown, doc, std::string(text.substr(at, piece)), true);
        ContentUpdate u;
        u.text = std::string(text.substr(at, piece));
        u.append = true;
        auto next = parse_content(ContentFormat::Markdown, std::move(given_up), u);
        ASSERT_TRUE(next);
        given_up = std::move(*next);
        std::string prefix(text.substr(0, at + piece));
        RichDocument whole = parsed(ContentFormat::Markdown, new_empty_document(), prefix, false);
        ASSERT_EQ(doc.source(), whole.source());
        ASSERT_EQ(dump(doc), dump(whole)) << "pieces of " << piece << ", after:\n" << prefix;
        ASSERT_EQ(given_up.source(), whole.source());
        ASSERT_EQ(dump(given_up), dump(whole)) << "pieces of " << piece << " given up, after:\n" << prefix;
    }
}

} // namespace

TEST(ContentParse, AppendsReparseOnlyTheLastBlockWithAbsoluteSpans)
{
    RichDocument empty = new_empty_document();
    RichDocument doc = parsed(ContentFormat::Markdown, empty, "# Title\n\nHello", true);
    ASSERT_EQ(doc.blocks().size(), 2u);
    doc = parsed(ContentFormat::Markdown, doc, " world", true);
    ASSERT_EQ(doc.blocks().size(), 2u);
    EXPECT_EQ(doc.source(), "# Title\n\nHello world");
    EXPECT_EQ(text_of(doc.blocks()[1]), "Hello world");
    EXPECT_EQ(doc.blocks()[1].span(), (Span { 9, 20 }));
    doc = parsed(ContentFormat::Markdown, doc, "\n\n- item", true);
    ASSERT_EQ(doc.blocks().size(), 3u);
    EXPECT_EQ(doc.blocks()[2].span(), (Span { 22, 28 }));
    // The same text parsed at once gives the same blocks and spans.
    RichDocument whole = parsed(ContentFormat::Markdown, empty, doc.source(), false);
    ASSERT_EQ(whole.blocks().size(), doc.blocks().size());
    for (size_t i = 0; i < whole.blocks().size(); ++i)
        EXPECT_EQ(whole.blocks()[i].span(), doc.blocks()[i].span()) << i;
}

// An append to a list parses again from its last item; streamed in small pieces, lists end
// as the whole text parsed at once: items, their spans, markers that start another list,
// definitions in earlier items, text after the list.
TEST(ContentParse, StreamedListsEndAsTheWholeParse)
{
    const std::string_view texts[] = {
        "- one\n- two\n  - nested\n  - more\n\n- loose\n\n  second paragraph\n- last *item*\n",
        "3) three\n4) four\n\n10) ten\nafter lazily\n\nA paragraph after.\n",
        "- dash\n- dash\n* star\n* star\n+ plus\n",
        "- [x]: /first\n- see [x]\n- and [x] again\n",
        "  - indented\n  - items\n    continued\n   - three spaces\n\n```\ncode\n```\n",
        "1. a\n1. b\n- c\n# Heading\n- d\n- e",
    };
    for (std::string_view text : texts) {
        RichDocument doc = new_empty_document();
        for (size_t at = 0; at < text.size(); at += 3)
            doc = parsed(ContentFormat::Markdown, doc, std::string(text.substr(at, 3)), true);
        RichDocument whole = parsed(ContentFormat::Markdown, new_empty_document(), std::string(text), false);
        EXPECT_EQ(doc.source(), text);
        EXPECT_EQ(export_markdown(doc.blocks()), export_markdown(whole.blocks())) << text;
        ASSERT_EQ(doc.blocks().size(), whole.blocks().size()) << text;
        for (size_t i = 0; i < whole.blocks().size(); ++i) {
            EXPECT_EQ(doc.blocks()[i].span(), whole.blocks()[i].span()) << text << " block " << i;
            const auto* a = doc.blocks()[i].as<ListNode>();
            const auto* b = whole.blocks()[i].as<ListNode>();
            ASSERT_EQ(!a, !b) << text << " block " << i;
            if (!a)
                continue;
            EXPECT_EQ(a->ordered, b->ordered);
            EXPECT_EQ(a->start, b->start);
            ASSERT_EQ(a->items.size(), b->items.size()) << text << " block " << i;
            for (size_t k = 0; k < a->items.size(); ++k) {
                EXPECT_EQ(a->items[k].span(), b->items[k].span()) << text << " item " << k;
                EXPECT_EQ(a->items[k].as<ListItemNode>()->spread, b->items[k].as<ListItemNode>()->spread)
                    << text << " item " << k;
            }
        }
    }
}

// Streamed in pieces of any size, every intermediate document equals the whole parse of
// the text so far: where a later line changes what an earlier one was (an underline, a
// table's delimiter row, a closing fence, a lazy line, a definition used before or after).
TEST(ContentParse, EveryStreamedPrefixEqualsItsWholeParse)
{
    using namespace std::string_view_literals;
    const std::string_view texts[] = {
        // Fenced code: longer and shorter closing fences, a fence inside a list, tildes.
        "intro\n\n```cpp info\nint a;\n``\n  ```` \nafter\n\n~~~\n  x ~~~\n~~~~\n\n````\nopen to the end\n",
        "- item\n\n  ```\n  code\n  ```\n- next\n",
        "```\nplain\nline  \n\ttab\r\n  x\n\n```\n~~~~\na\n~~~\n ~~~~~ \nb\n   ```js\n   in\n  ```\n",
        // Setext headings and a paragraph that stays one.
        "Title\nline two\n===\n\npara\n---\nmore\n- - -\n",
        // Tables: the delimiter row arrives after the header.
        "a | b\n--|:-:\n1 | 2\n3\nnot a row\n\n| x |\n| - |\n",
        // Lazy continuation in a quote and a list, then the end of both.
        "> quoted\nlazy line\n> again\n\n- item\nlazy\n\n  indented\nend\n",
        // Definitions: before their use, after it, inside a quote, changed while they arrive.
        "[foo]: /url \"T\"\n\nsee [foo] and [bar]\n\n[bar]: /b\n\n> [baz]: /z\n\n[baz] [foo][]\n",
        "[early] use\n\n- [late]\n\n[early]: /e\n[late]: </l x>\n",
        "[d]:\nurl 'T'\n\n[d] [e]\n\n- [e]:\n  url words\n  'title'\n",
        "a note[^n] and [^m]\n\n[^n]: the note\n\n> [^m]: quoted note\n\nagain [^n]\n",
        // Indented code, HTML blocks and thematic breaks.
        "    code\n\n    more\ntext\n<div>\n*x*\n</div>\n\n***\n___\n",
        // Long fenced blocks, parsed again from their last complete line: blank lines, blanks
        // at both ends of lines, fences that do not close and one that does.
        "```js\nline one\n  two  \n\tthree\n\n\nfour ``` not\n  ``\n```` \n\n~~~~\na\n```\nb\n~~~\nc \n~~~~\nend\n",
        // Code that goes on without being parsed again, and the lines that end or change it:
        // fence-like lines indented by a tab or four spaces, an info string after backticks,
        // a NUL, a lone carriage return, a closing line with blanks and what comes after it in
        // the same piece (a definition an earlier line uses, blank lines only, a paragraph).
        "```` x\n\t````\n    ````\n```` y\n ```\na\0b\nc\rd\n   ````` \t\n[r]: /u\n\n```\n[r] x\n```\n\n\n"sv,
        "see [q]\n\n~~~\n~~\n~~~~\n[q]: /q\n~~~\n  ~~~\ntext *after*\n```\n\n\n  ```\n\n```\n```",
        // Info strings that arrive with the fence line: words, blanks and tabs, a backtick
        // (no fence then), escapes and references, a tilde fence that may hold backticks.
        "```\t js  two words \t\nx\n```\n\n``` a`b\nc\n\n~~~ a`b\nd\n~~~\n``` \\_x &amp; y\ne\n```\n``````\nf",
        // Plain words added to the line being written, and words that become addresses or
        // something else only as more of them arrives.
        "words then wwwx www.a.b and WWW.c.d, http://x.y ok, mail a.b@c.de now 3 + 4 = 7 # no\n"
        "Next line goes on &copy and &amp; x_y_z _a_b and ok\\\n1 2. x\nb",
        // New lines of plain words, with blanks around their line feeds, lines that begin
        // with something other than a letter, and a blank line.
        "one two\nthree four \nfive six  \nseven\n eight\nnine\n\nten\nEleven twelve\n2 x\n= y\nzed\nq\n===\n",
        // The same in the last items of lists: indented, lazy and deeper lines, nested lists,
        // items that start another list.
        "- one two\n  three\nlazy four\n      deep five\n  - nested six\n    seven\n  eight\n1.  ordered\n    more words\n"
        "2. x\n- y\nz\n\n  para\n  - a\n    b\n  c\nd\n",
        // Code spans and parentheses among plain words; a backtick or bracket left over
        // before them, code spans with blanks inside their ends or across lines.
        "use `foo` and `bar baz`(x) then `` a `` and ` b` c `d ` e `f\ng` h `x``y` end\n"
        "left ` over then `code` and (p) z\n\nsee [x] then (y) and [z]\n(w) `v`\n",
        // In pieces of five, a whole code span or a closing parenthesis comes after a
        // backtick or a bracket left over.
        "x ` y`cd`z\n\nqq [a](bcd)xyzw\n",
        "a *bc*de*f\n",
        "wordx*a.*b\n",
        "wordy*.a*b\n",
        // Code spans that hold any bytes, underscores inside words and at their ends, and (in
        // pieces of five) a ">" in a code span after a "<" left over, which HTML takes first.
        "see `<p>` and `a*b` and `x\\y` and `&amp;` and `[z]` and `a  b` snake_case a_b_c _x_ x_ y\n",
        "aaa <b t='`'>`z\n",
        // The second piece of 64 begins lines with a code span and emphasis after their indent.
        "- an item line that goes on with plain words to fill the piece x"
        "\n  `code` begins this one\n  *em* this\n  (and) this",
        // Blanks at the end of a piece that the next one turns into inner ones (or into a
        // break), and lines that begin with marks: some start nothing, some a list.
        "one two  \nthree (four) five \n`six` seven\n*eight* nine\n[ten] eleven\n\"twelve\" x\n- list\nmore\n"
        "* star item\n*em* x\n+ plus\n12. num\n(13) y  \n\nnext   \n\nwords  more   and  \n  then\n",
        // Brackets among plain words stay text while no definition is known: a link, a
        // reference, an image, a footnote, a label across lines, a definition that comes
        // later; and with a definition known, a reference that arrives whole in a piece.
        "see [a] and [b c] then [d](e) and [f][g] and ![h] and [^i] and [j]: k and [l\nm] ok\n\n[a]: /x\n",
        "[z]: /z\n\nsee words x[z] and more [y]",
        // Closed brackets that stay text, early in a long paragraph, and brackets that become
        // a link, a reference or a definition only with what comes after their "]": an inline
        // destination, a label, an escaped "]" or a nested bracket before the closing one.
        "There are [seven kinds] of [HTML block], which are [the ones] below and many words\n"
        "go on [here] (not a link) and [there]\nthen [a](/b) and [c][d] and [e\\] f](/g) and [h [i] j](/k)\n"
        "and [l]\n(m) and [n] [o] and ![p] q and [r] words to the end of the line\n\n[s]: /t\n\n[u] v [s]\n",
        "[def] x\n\n[def]\n: /url\n\n- [item] words and more\n  [x] and [y](/z) end\n\n[q] one [w\n\n[e]:",
        // Fenced blocks one after another, each opened in the piece that closes the one before.
        "```\na\n```\n\n~~~ js x\nb\n~~~\n```` y\nc\n````\n```\n```\n~~~\n\n~~~\n````````````````````````````````"
        " example\nfoo\n.\n<p>foo</p>\n````````````````````````````````\n\n``` a`b\n```\n  ```\nz\n```\n",
        // What follows a closed fence in later pieces: blank lines with blanks on them, an
        // indented line, a definition that a line before the fence uses, a closing line that
        // goes on with more of the fence's character or with a word (then it closes nothing).
        "see [d]\n\n```` x\na\n  ````` \n\n  \n    indented\n\n[d]: /u\n\n~~~\nb\n~~~~~\n\n\n# head\n"
        "```\nc\n```x\n```\n\n\n\n  ```\nd\n   ``` \n\t\npara\n```\ne\n````\nafter",
        // The second piece of 64 closes the first block, opens, fills and closes another and
        // starts a paragraph.
        "```\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n"
        "```\n\n~~~\nb\n~~~\ntail words\n",
        // Emphasis of one star among plain words: inside words, around several, with blanks
        // or other stars at its ends, and across lines.
        "one *two* th*re*e and *four five* then * six* and *seven * and **eight** and *n*i*ne*\n"
        "and *ten\neleven* and *12* end *x*",
        // A blank line ends the paragraph within a piece: what follows is new blocks, among
        // them a definition that the paragraph uses (the first piece is 64 bytes).
        "Use [k] here and then a good many plain words to fill the line x"
        "\nmore\n\n[k]: /u\n\nand [k] again\n\n    code after\n\npara\n\n\n# Head",
        // Headings after a blank line or a closed fence, and what follows their line at once: a
        // paragraph, an underline, a break, code; closing sequences, a "#" inside, seven of
        // them, a code span, blanks at the end, no blank after the marks.
        "an intro of plain words that fills the first piece of sixty-fo\n\n"
        "### Three ##\n\n## Why is `this` so\nand a paragraph\n\n#### a # b\n\n# One\n===\n\n"
        "####### seven\n\n#5 bolt\n\n## trailing  \n\n```\nc\n```\n## After code\n    indented\n\n###### six x\n---\n\n# end",
        // Paragraphs of plain words that start in the same piece as the blank line or the
        // closing fence before them.
        // Closed blocks followed by a quote with a lazy line, a list, a later definition
        // of a label in the heading, an HTML block and a table.
        "# Head [x] of words\n\nplain words here\n\n> q\nlazy\n\n- a\n- b\n\n[x]: /y\n\n<div>\nz\n</div>\n\na | b\n-|-\n1|2\n",
        "```\nc\n```\n[lbl] words\n\n[lbl]: /u\n\ntail *em\n\nnot* closed\n\n1) one\n2) two\n",
        "one two\n\nthree `x` four\n\nfive\n```\ncode\n```\nsix seven\n```\nc\n```\n\n\nEight (nine) ten\n\n[x]\n",
        // Long paragraphs whose later lines close what earlier ones opened, or turn them into
        // a heading, a table's head or something else.
        "one two\nthree *four\nfive* six `seven\neight` nine\nten [link\ntext](/u\n\"t\") and\nmore _x_ `y`\nend\n\n",
        "a plain line\nanother one\n  indented next\nhard break  \nafter it\\\nescaped\nlast one\n===\n",
        "para one\nhead | row\n--- | ---\ncell | c\n\nx\ny\n| a |\n|---|\nz\nw\n-:\nq\n",
        "text with <span\nclass=\"c\"> html\n</span> and $math\nover$ and &amp;\n&copy; and www.example.com\nand a@b.co\nand\r\ncr\n",
        "start\nx\n\nnext\n    not code\n# heading\nafter\n- list\n",
        // Words in the middle of a line that would start a block at the start of one.
        "alpha beta - gamma 1. delta # eps > zeta\nnext 2) x === y --- z ``` w ~~~ v  \n    four then words\nw | x\n-|-\n",
        "1 two three\nA. b c\n[x] y z\nlast words here\n=\n",
        // After blank lines a line goes on with the list before it once it has a marker.
        "1. one\n\n2. two\n\n\n3) three\n\n- four\n\n\n- five\n\n  six\n\n+\n",
        "**bold** then\n__more__ and ~~gone~~\n*open\nstill\nclosed*\n***a** b*\nc\n",
        // A list's last item of one paragraph, begun on its marker line, goes on over indented
        // and lazy lines: what earlier lines left open closes later, lines begin with code
        // spans, breaks are hard, an underline, a sublist or a blank line ends the paragraph.
        "1.  First item with `code` and [a bracket\n    that closes](/u) later and *emph\n    across* lines\n"
        "lazy line here `x`\n    `starts` with code\n    hard break  \n    after\\\n    escaped\n    Setext\n    ---\n"
        "2.  Second [left open\n    then more `words\n    and` ends\n    - sub item\n    more\n\n    para two\n10. ten\n",
        // Lists of one item: indented, a task, lines that become a table, a break, a fence, HTML.
        "  - an indented single item that goes on\n    over lines with (parens) and [x]\n    and `code`\nlazy\n\n"
        "- [ ] task that goes on\n  over lines\n\n* item\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n\n"
        "3. three words here\n   go on\n   1. nested interrupts\n",
        "- item text\n  a | b\n  --|--\n- item two words\n  more words\n  ***\n- three\n  ```\n  code\n  ```\n"
        "- four <span\n  x> y\n  # head\n-   five wide\n    and on\n     deeper\n- a `b` c\n  d e\n  f g\n  h i\n"
        "\n1. `x` y *z*\n   more lines\n   and more\n",
        // Items whose later children follow across blank lines: code, paragraphs, indented
        // code, a quote with a lazy line, a nested list and what follows it, a definition used
        // after it, a task, a tight item, an item that begins on the line after its marker.
        "1.  Para one\n\n    ``` md\n    code line\n    ```\n\n    Para after code\n    goes on\n\n        indented code\n\n"
        "    > quote\n    lazy\n2.  next\n\n    - nested\n\n    2. after nested\n    3. more\n\n    back in item\n\n"
        "3.  [ ] not a task\n\n    [d]: /u\n\n    see [d]\n- other list\n\n  second para\n\nafter all\n",
        "- [x] done\n\n  more text\n\n  ```\n  c\n  ```\n- tight\n  ```\n  c\n  ```\n  after\n-\n  foo\n\n  bar\n",
        // Backticks and tildes at the start of a line after a blank one that become a fence,
        // a code span, text, or a fence after a list.
        "para\n\n``x`` y\n\n~~ not\n\n`\n\n``\nz\n\n~~~\ncode\n~~~\n- item\n\n```\nin\n```\n\n``\n",
        // Last lines that begin with emphasis, a code span or underscores before their last
        // word, and lines that begin as a break, a list item or a fence as more arrives.
        "**Start condition:** line begins with `<pre` and words\n`code` first then words here\n"
        "__init__ and more words\n*em* words go on\n\n1.  **Bold** first in an item and words\n"
        "    `x` then *y* and words\n2.  ``a`b`` c d\n\n***a b c\n\n** x y\n\n__ a b\n\n``` a b c\n",
        // Lines that begin with a code span, emphasis or a link after lines of text, in a
        // paragraph and in a list's last item; brackets closed early and one left open that
        // later lines close as a link, a nested link or an image; an underline at the end.
        "Words first `one`,\n`two`, and\n*three* and\n**four** `five` [six] seven [eight\nnine](/u) ten [x [y\n"
        "z] w](/v)\n![img\nalt](/i) [a] end\n[b](/c) more\n===\n",
        "6.  **Start:** a line with `<` or `</`\n    then `a`, `b`,\n`c`, `d` lazy\n    *e* and [f] then [g\n"
        "    `h`] i\n    `j`\n    ---\n7.  `k` last\n    `l`\n",
    };
    for (std::string_view text : texts)
        for (size_t piece : { size_t(1), size_t(5), size_t(64) })
            expect_every_prefix_equal(text, piece);
}

// Pieces that end with the line feed of a paragraph's line, the next piece beginning a line
// that goes on with the paragraph or ends it, underlines it, makes it a table's head or a
// hard break, or comes after a blank line.
TEST(ContentParse, APieceThatEndsAParagraphLineGoesOnAsTheWholeParse)
{
    const std::string line(63, 'q');
    const std::string_view starts[] = {
        "more words", "   indented words", "    four spaces", "===", "---", "- item", "1. item", "2) item",
        "> quote", "# head", "```", "~~~", "<div>", "[d]: /u", "| a |", "|-|", "*em* x", "`c` x", "\n\nnext",
        "\nnext", "  \nafter blanks", "\\", "",
        // (These fill the piece up to its last line feed.)
        "\nhard break at the end of a new paragraph in one piece xxxxxx  ",
        "\nhard break at the end of a new paragraph in one piece xxxxxxx\\",
        "\nwords then a line feed ends the piece after one more word xxxx",
        "  \n\nwords after a line of blanks, then a line feed ends a piece",
    };
    for (std::string_view start : starts) {
        std::string text = line + "\n";
        text += start;
        text.resize(127, 'z');
        text += "\n" + line.substr(3) + "  \nx" + line + "\n";
        expect_every_prefix_equal(text, 64);
    }
}

// The parser's fixture corpus (paragraphs with every kind of inline content, lists, quotes,
// tables, footnotes, math) streamed the same way.
TEST(ContentParse, StreamedMarkdownCorpusEqualsItsWholeParseAtEveryPrefix)
{
    for (const char* name : { "corpus.md", "corpus_gfm.md" }) {
        std::ifstream in(std::string(OSTREL_MARKDOWN_TESTS) + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        ASSERT_FALSE(text.empty()) << name;
        for (size_t piece : { size_t(1), size_t(7), size_t(64) })
            expect_every_prefix_equal(text, piece);
    }
}

TEST(ContentParse, ABlockWithoutSourceRangeStaysAndAnOlderDocumentIsUntouched)
{
    RichNodes blocks;
    blocks.push_back(UnsupportedNode {});
    RichDocument doc("x", std::move(blocks));
    RichDocument next = parsed(ContentFormat::Markdown, doc, "\n\nmore", true);
    ASSERT_EQ(next.blocks().size(), 2u);
    EXPECT_TRUE(next.blocks()[0].as<UnsupportedNode>());
    EXPECT_EQ(text_of(next.blocks()[1]), "more");
    EXPECT_EQ(next.blocks()[1].span(), (Span { 3, 7 }));
    EXPECT_EQ(doc.blocks().size(), 1u);
}

TEST(ContentParse, HtmlDocumentsHaveOneBlockOverTheirOwnText)
{
    std::string html = "<p>one</p>\n\n<p>two</p>";
    RichDocument doc = parsed(ContentFormat::Html, new_empty_document(), html, false);
    EXPECT_EQ(doc.source(), html);
    ASSERT_EQ(doc.blocks().size(), 1u);
    RichDocument appended = parsed(ContentFormat::Html, doc, "<p>three</p>", true);
    ASSERT_EQ(appended.blocks().size(), 1u);
    EXPECT_EQ(appended.blocks()[0].span(), (Span { 0, html.size() + 12 }));
}

TEST(ContentParse, FoldingAndResultOrder)
{
    std::vector<ContentUpdate> queue;
    for (int i = 0; i < 70; ++i)
        queue.push_back({ "a", true, nullptr, static_cast<uint64_t>(i + 1) });
    queue[3] = { "R", false, nullptr, 4 };
    ContentUpdate folded = fold_updates(queue);
    // The replacing update drops what came before it; 64 updates are taken at most.
    EXPECT_FALSE(folded.append);
    EXPECT_EQ(folded.text, "R" + std::string(60, 'a'));
    EXPECT_EQ(folded.sequence, 64u);
    EXPECT_EQ(queue.size(), 6u);

    ResultOrder order;
    uint64_t first = order.number_update();
    uint64_t second = order.number_update();
    EXPECT_TRUE(order.accept(second));
    EXPECT_FALSE(order.accept(first));
    EXPECT_EQ(order.shown(), second);
}

TEST(ContentParseTask, StreamedMarkdownEndsAsTheWholeParse)
{
    auto [sender, results] = base::channel<ParseResult>();
    std::string source;
    {
        ContentParseTask task(ContentFormat::Markdown, sender);
        uint64_t n = 0;
        for (int i = 0; i < 40; ++i) {
            std::string piece = i % 5 == 4 ? "\n\n" : "word" + std::to_string(i) + " ";
            source += piece;
            task.send({ piece, true, nullptr, ++n });
        }
    }
    std::optional<ParseResult> last;
    while (auto r = results.try_recv())
        last = std::move(r);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sequence, 40u);
    ASSERT_TRUE(last->document);
    EXPECT_EQ(last->document->source(), source);
    auto whole = parse_content(ContentFormat::Markdown, new_empty_document(), { source, false, nullptr, 0 });
    ASSERT_EQ(last->document->blocks().size(), whole->blocks().size());
    for (size_t i = 0; i < whole->blocks().size(); ++i)
        EXPECT_EQ(text_of(last->document->blocks()[i]), text_of(whole->blocks()[i]));
}

TEST(ContentParseTask, StreamedHtmlIsParsedAtMostEveryIntervalAndOnceAtTheEnd)
{
    auto [sender, results] = base::channel<ParseResult>();
    std::string source;
    auto start = std::chrono::steady_clock::now();
    {
        ContentParseTask task(ContentFormat::Html, sender);
        for (int i = 0; i < 60; ++i) {
            std::string piece = "<p>" + std::to_string(i) + "</p>";
            source += piece;
            task.send({ piece, true, nullptr, static_cast<uint64_t>(i + 1) });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        task.finish_stream();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::vector<ParseResult> all;
    while (auto r = results.try_recv())
        all.push_back(std::move(*r));
    ASSERT_FALSE(all.empty());
    // About 300 ms of streaming: a pass per 100 ms plus the last one, never one per append.
    auto passes_allowed = elapsed / html_stream_interval + 2;
    EXPECT_LE(static_cast<long>(all.size()), static_cast<long>(passes_allowed));
    EXPECT_EQ(all.back().sequence, 60u);
    ASSERT_TRUE(all.back().document);
    EXPECT_EQ(all.back().document->source(), source);
}
