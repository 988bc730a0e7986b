// HTML import on Gumbo and the minifier: conversion cases, minifier outputs, and minified
// documents parsed again by Gumbo into the same tree.
#include <gtest/gtest.h>

#include <gumbo.h>

#include "ui-base/text/format/gumbo_util.hpp"
#include "ui-base/text/format/html.hpp"
#include "ui-base/text/format/html5minify.hpp"
#include "ui-base/text/format/minified_parse.hpp"
#include "ui-base/text/tests/same_blocks.hpp"

using namespace ui_base::text;
using namespace ui_base::text::format;
using namespace ui_base::text::testing;

namespace {

RichNode import_one(std::string_view html)
{
    auto doc = parse_html_document(html);
    EXPECT_TRUE(doc);
    EXPECT_EQ(doc->blocks().size(), 1u);
    EXPECT_EQ(doc->source(), html);
    return doc->blocks()[0];
}

// The DOM as text: element names with sorted attributes, and text with whitespace runs
// collapsed; whitespace-only text is left out. Two documents that render alike print alike.
void dump(const GumboNode* n, std::string& out)
{
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
        std::string t;
        bool ws = false;
        for (const char* p = n->v.text.text; *p; ++p) {
            bool is = *p == ' ' || *p == '\n' || *p == '\t' || *p == '\r' || *p == '\f';
            if (is) {
                ws = true;
                continue;
            }
            if (ws && !t.empty())
                t += ' ';
            ws = false;
            t += *p;
        }
        if (!t.empty())
            out += "\"" + t + "\"";
        return;
    }
    if (n->type == GUMBO_NODE_COMMENT)
        return;
    const GumboVector* children = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children : &n->v.element.children;
    if (n->type != GUMBO_NODE_DOCUMENT) {
        out += "<" + element_name(n);
        std::vector<std::string> attrs;
        for (size_t i = 0; i < n->v.element.attributes.length; ++i) {
            auto* a = static_cast<GumboAttribute*>(n->v.element.attributes.data[i]);
            std::string v = a->value;
            // Whitespace inside values is collapsed by the minifier.
            std::string c;
            for (char ch : v) {
                bool is = ch == ' ' || ch == '\n' || ch == '\t';
                if (is && (c.empty() || c.back() == ' '))
                    continue;
                c += is ? ' ' : ch;
            }
            while (!c.empty() && c.back() == ' ')
                c.pop_back();
            attrs.push_back(attribute_name(a) + "=" + c);
        }
        std::sort(attrs.begin(), attrs.end());
        for (const auto& a : attrs)
            out += " " + a;
        out += ">";
    }
    for (size_t i = 0; i < children->length; ++i)
        dump(static_cast<GumboNode*>(children->data[i]), out);
    if (n->type != GUMBO_NODE_DOCUMENT)
        out += "</>";
}

// How often `c` occurs in all the text of a block tree.
size_t count_in_text(const RichNode& node, char c)
{
    auto in = [&](const InlineContent& content) {
        std::string text = content.plain_text();
        return size_t(std::count(text.begin(), text.end(), c));
    };
    auto in_all = [&](const RichNodes& nodes) {
        size_t n = 0;
        for (const auto& child : nodes)
            n += count_in_text(child, c);
        return n;
    };
    return std::visit(
        [&](const auto& n) -> size_t {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ParagraphNode> || std::is_same_v<T, HeadingNode>) {
                return in(n.content);
            } else if constexpr (std::is_same_v<T, FragmentNode> || std::is_same_v<T, BlockQuoteNode> ||
                                 std::is_same_v<T, ListItemNode>) {
                return in_all(n.children);
            } else if constexpr (std::is_same_v<T, ListNode>) {
                return in_all(n.items);
            } else if constexpr (std::is_same_v<T, CodeBlockNode>) {
                return size_t(std::count(n.code.begin(), n.code.end(), c));
            } else if constexpr (std::is_same_v<T, TableNode>) {
                size_t total = 0;
                for (const auto& row : n.rows)
                    for (const auto& cell : row)
                        total += in(cell.content);
                return total;
            } else {
                return 0;
            }
        },
        node.value());
}

std::string tree(std::string_view html)
{
    GumboParse parsed(html);
    std::string out;
    dump(parsed.root(), out);
    return out;
}

} // namespace

TEST(HtmlMinifier, WritesTheCompactForm)
{
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        { "<p>a</p><div>b</div>", "<p>a<div>b</div>" },
        { "<p>a</p><span>b</span>", "<p>a</p><span>b</span>" },
        { "<div>x</div>   \n  <div>y</div>", "<div>x</div><div>y</div>" },
        { "<span>two  words</span>", "<span>two words</span>" },
        { "<pre>\n\nline</pre>", "<pre>\n\nline</pre>" },
        { "<a title='say \"hi\"'>x</a>", "<a title='say \"hi\"'>x</a>" },
        { "<a title=\"two words\">x</a>", "<a title=\"two words\">x</a>" },
        { "<a class=abc>x</a>", "<a class=abc>x</a>" },
        { "<p>1 < 2 & 3 > 2</p>", "<p>1 &lt; 2 &#38; 3 &gt; 2" },
        { "<!DOCTYPE html><!-- c --><ul><li>a</li><li>b</li></ul>", "<ul><li>a<li>b</ul>" },
        { "<table><tr><td>1</td></tr></table>", "<table><tbody><tr><td>1</table>" },
        // A paragraph followed by text keeps its end tag, or the text would join it.
        { "<div><p>one</p>two</div>", "<div><p>one</p>two</div>" },
        // Without a document type the output parses in quirks mode, where a table does not
        // close a paragraph.
        { "<p>a</p><table><tr><td>1</td></tr></table>", "<p>a</p><table><tbody><tr><td>1</table>" },
        // So does a paragraph at the end of a parent that does not close it.
        { "<a href=x><p>one</p></a>", "<a href=x><p>one</p></a>" },
        // Values that would end an unquoted attribute early are quoted.
        { "<a title=\"a>b\">x</a>", "<a title=\"a&gt;b\">x</a>" },
        { "<a title=\"a=b\" data-x=\"`\">x</a>", "<a title=\"a=b\" data-x=\"`\">x</a>" },
        { "<input value=\"\">", "<input value=\"\">" },
        // Names of tags the parser does not know, and of foreign elements and attributes.
        { "<My-Tag Data-X=1>t</My-Tag>", "<my-tag data-x=1>t</my-tag>" },
        { "<custom-el>a <b>b</b></custom-el>  <P>x</P>", "<custom-el>a <b>b</b></custom-el><p>x" },
        { "<svg viewBox=\"0 0 1 1\"><use xlink:href=\"#a\"></use></svg>", "<svg viewbox=\"0 0 1 1\"><use xlink:href=#a></use></svg>" },
        { "<math><mi>x</mi></math><pre>a</pre>", "<math><mi>x</mi></math><pre>a</pre>" },
        // Texts between comments take their trimming from the nearest elements around
        // them and from their ancestors.
        { "<div><b>x</b><!--c--> y <!--c--> z <p>w</p></div>", "<div><b>x</b> y z<p>w</div>" },
        { "<span><span><!--c--> a</span></span> b", "<span><span>a</span></span> b" },
        { "<p>one <span>two</span><!--c--> three <span>four</span><!--c--> five <div>six</div>",
          "<p>one <span>two</span> three <span>four</span> five<div>six</div>" },
        { "<div>a<!--c--> <!--c--> b <i>c</i> </div>", "<div>ab <i>c</i></div>" },
        // A pre's line feed after nothing but comments is doubled; text deeper in a pre is
        // written as it is.
        { "<pre><!--c-->\nx</pre>", "<pre>\n\nx</pre>" },
        { "<pre>a<!--c-->\n\nx</pre>", "<pre>a\n\nx</pre>" },
        { "<pre><b>\n x  y</b></pre>", "<pre><b>\n x  y</b></pre>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(minify_html_text(c.in), c.out) << c.in;
}

TEST(HtmlMinifier, MinifiedDocumentsParseIntoTheSameTree)
{
    const std::string_view documents[] = {
        "<!DOCTYPE html><html><head><title>T</title></head><body><p>one</p>two<p>three</p></body></html>",
        "<div><p>one</p>two</div>",
        "<ul>\n  <li>a</li>\n  <li>b <b>bold</b></li>\n</ul>\n<p>after</p>",
        "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>",
        "<pre>\n\n  code\n</pre><p>x</p>",
        "<p title=\"a>b\" data-q='\"' class=\"x  y\">t</p>",
        "<video><p>inside</p></video><p>x</p>",
        "<p>a<p>b</p>c",
        "<dl><dt>t</dt><dd>d</dd></dl>",
        "<span>a</span> <span>b</span>",
    };
    for (std::string_view html : documents) {
        std::string minified = minify_html_text(html);
        EXPECT_EQ(tree(minified), tree(html)) << html << "\nminified: " << minified;
    }
}

TEST(HtmlImport, BlocksOfTheDocument)
{
    // A heading after text: the text becomes a paragraph before it.
    auto heading = import_one("<div>intro<h2>Title</h2></div>");
    const auto* f = heading.as<FragmentNode>();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->children.size(), 2u);
    EXPECT_EQ(f->children[0].as<ParagraphNode>()->content.plain_text(), "intro");
    EXPECT_EQ(f->children[1].as<HeadingNode>()->level, 2);

    // Text followed by a list becomes the list's first child.
    auto list = import_one("<ul>lead<li>a</li><li>b<br></li></ul>");
    const auto* l = list.as<ListNode>();
    ASSERT_TRUE(l);
    ASSERT_EQ(l->items.size(), 3u);
    EXPECT_TRUE(l->items[0].as<ParagraphNode>());
    const auto* item_b = l->items[2].as<ListItemNode>();
    ASSERT_TRUE(item_b);
    EXPECT_EQ(item_b->children[0].as<ParagraphNode>()->content.plain_text(), "b");

    auto code = import_one("<pre><code class=\"hljs language-python\">x = 1\n</code></pre>");
    ASSERT_TRUE(code.as<CodeBlockNode>());
    EXPECT_EQ(code.as<CodeBlockNode>()->language, "python");
    EXPECT_EQ(code.as<CodeBlockNode>()->code, "x = 1");

    auto single = import_one("<html><body><p>only</p></body></html>");
    ASSERT_TRUE(single.as<ParagraphNode>());
    EXPECT_EQ(single.as<ParagraphNode>()->content.plain_text(), "only");

    auto table = import_one("<table><thead><tr><th>h</th></tr></thead><tbody><tr><td></td><td>x</td></tr></tbody></table>");
    const auto* t = table.as<TableNode>();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->rows.size(), 2u);
    EXPECT_EQ(t->rows[0][0].content.plain_text(), "h");
    ASSERT_EQ(t->rows[1].size(), 1u);
    EXPECT_EQ(t->rows[1][0].content.plain_text(), "x");

    auto head = import_one("<html><head><title>T</title><meta charset=utf-8></head><body></body></html>");
    ASSERT_TRUE(head.as<ParagraphNode>());
    EXPECT_EQ(head.as<ParagraphNode>()->content.plain_text(), "T");

    // Text and attributes larger than the parser's memory blocks come through whole.
    std::string words;
    while (words.size() < (300u << 10))
        words += "word" + std::to_string(words.size()) + " ";
    words.pop_back();
    auto large = import_one("<p><a href=\"" + words + "\">" + words + "</a></p>");
    ASSERT_TRUE(large.as<ParagraphNode>());
    const auto& items = large.as<ParagraphNode>()->content.items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, words);
    ASSERT_FALSE(items[0].runs.empty());
    ASSERT_TRUE(items[0].runs[0].style.link);
    EXPECT_EQ(items[0].runs[0].style.link->url, words);
}

// A page of thousands of unclosed tags nests deeper than the walks can follow on their
// stack: what lies too deep is read as text, and none of it is lost.
TEST(HtmlImport, DeeplyNestedElementsKeepTheirText)
{
    const std::string_view levels[] = { "<div>x", "<span>x", "<blockquote>x", "<b>x", "<table><tr><td>x" };
    const size_t depth = 20000;
    for (std::string_view level : levels) {
        std::string html;
        for (size_t i = 0; i < depth; ++i)
            html += level;
        auto doc = parse_html_document(html);
        ASSERT_TRUE(doc) << level;
        ASSERT_EQ(doc->blocks().size(), 1u);
        EXPECT_EQ(count_in_text(doc->blocks()[0], 'x'), depth) << level;
    }
}

TEST(HtmlImport, InlineStylesAndImageSizes)
{
    auto styled = import_one("<p><b>b</b><strong>s</strong><strike>k</strike><a href=\"u\" title=\"t\">l</a></p>");
    // Each child of the paragraph is an item of its own, styled by its element.
    const auto& items = styled.as<ParagraphNode>()->content.items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(styled.as<ParagraphNode>()->content.plain_text(), "bskl");
    std::vector<bool> bold;
    for (const auto& item : items)
        bold.push_back(item.runs.size() == 1 && item.runs[0].style.bold);
    EXPECT_EQ(bold, (std::vector<bool> { true, true, false, false }));
    ASSERT_TRUE(items[3].runs[0].style.link);
    EXPECT_EQ(items[3].runs[0].style.link->url, "u");
    EXPECT_EQ(items[3].runs[0].style.link->title, "t");

    struct Case {
        std::string_view value;
        std::optional<Length> length;
    };
    const Case cases[] = {
        { "50%", Length { Length::Unit::Fraction, 0.5f } },
        { "120px", Length { Length::Unit::Pixels, 120 } },
        { "120", Length { Length::Unit::Pixels, 120 } },
        { "12em", std::nullopt },
        { " 12", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_length(c.value), c.length) << c.value;
    auto image = import_one("<img src=\"a.png\" alt=\"A\" width=\"50%\">");
    const auto& img = image.as<ParagraphNode>()->content.items[0].object;
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, (Length { Length::Unit::Fraction, 0.5f }));
    EXPECT_FALSE(img->height);
}

TEST(HtmlImport, SpansOfAnAppendedTailCountFromTheDocumentStart)
{
    auto doc = parse_html_document("<p>tail</p>", 40);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->blocks()[0].span(), (Span { 40, 51 }));
}

namespace {

// Well-formed random documents: phrasing content inside phrasing elements, flow content
// inside flow containers, lists, tables and definition lists with their own children.
struct RandomHtml {
    uint32_t seed;
    uint32_t next()
    {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    }
    std::string text()
    {
        static const char* const texts[] = { "text", " ", "  two  words ", "\n", "a&amp;b", "x < y", "tail " };
        return texts[next() % 7];
    }
    std::string phrasing(int depth, bool in_link = false)
    {
        std::string out;
        int n = next() % 4;
        for (int i = 0; i < n; ++i) {
            int k = depth > 3 ? 0 : next() % 7;
            if (k == 0 || k == 1)
                out += text();
            else if (k == 2)
                out += "<span>" + phrasing(depth + 1, in_link) + "</span>";
            else if (k == 3)
                out += "<b>" + phrasing(depth + 1, in_link) + "</b>";
            else if (k == 4 && !in_link)
                out += "<a href=\"u v\">" + phrasing(depth + 1, true) + "</a>";
            else if (k == 5)
                out += "<br>";
            else
                out += "<img src=i alt='a \"q\"'>";
        }
        return out;
    }
    std::string flow(int depth)
    {
        std::string out;
        int n = 1 + next() % 4;
        for (int i = 0; i < n; ++i) {
            int k = depth > 3 ? 0 : next() % 10;
            switch (k) {
            case 0: out += phrasing(depth); break;
            case 1: out += "<p>" + phrasing(depth) + "</p>"; break;
            case 2: out += "<div>" + flow(depth + 1) + "</div>"; break;
            case 3: {
                out += "<ul>";
                for (int j = next() % 3; j >= 0; --j)
                    out += "<li>" + flow(depth + 1) + "</li>";
                out += "</ul>";
                break;
            }
            case 4: {
                out += "<table>";
                for (int r = next() % 2; r >= 0; --r) {
                    out += "<tr>";
                    for (int c = next() % 2; c >= 0; --c)
                        out += "<td>" + flow(depth + 1) + "</td>";
                    out += "</tr>";
                }
                out += "</table>";
                break;
            }
            case 5: out += "<pre>\n" + text() + "\n</pre>"; break;
            case 6: out += "<h2>" + phrasing(depth) + "</h2>"; break;
            case 7: out += "<dl><dt>" + phrasing(depth) + "</dt><dd>" + flow(depth + 1) + "</dd></dl>"; break;
            case 8: out += "<video>" + flow(depth + 1) + "</video>"; break;
            default: out += "\n  <!-- note -->\n"; break;
            }
        }
        return out;
    }
};

} // namespace

TEST(HtmlMinifier, RandomDocumentsKeepTheirTreeThroughMinifying)
{
    RandomHtml gen { 7 };
    std::string report;
    int differing = 0;
    for (int doc = 0; doc < 500; ++doc) {
        std::string html = gen.flow(0);
        std::string minified = minify_html_text(html);
        if (tree(minified) != tree(html) && differing++ < 3)
            report += html + "\n  minified: " + minified + "\n  before: " + tree(html) + "\n  after:  " +
                      tree(minified) + "\n";
        ASSERT_TRUE(parse_html_document(html));
    }
    EXPECT_EQ(differing, 0) << report;
}

// The conversion shares an element of many children among threads; joined, the pieces are
// the blocks of one walk, wherever the cuts fall: inline content carried from child to
// child, lists and tables, text before blocks, line breaks at the end.
TEST(HtmlImport, ConversionInPiecesEqualsOneWalk)
{
    RandomHtml gen { 11 };
    std::vector<std::string> documents;
    for (int doc = 0; doc < 200; ++doc) {
        std::string html;
        for (int part = 1 + doc % 30; part > 0; --part)
            html += gen.flow(part % 3);
        documents.push_back(doc % 2 ? "<ul>" + html + "</ul>" : html);
    }
    // The bench's kind of page: a long run of sections with text between some of them.
    std::string page;
    for (int n = 0; n < 300; ++n)
        page += "<h2>Section " + std::to_string(n) + "</h2><p>Some <b>bold</b> text " + (n % 7 ? "" : "loose <br>") +
                "<ul><li>one<li>two <code>code</code></ul><pre><code class=language-cpp>int x;\n</code></pre>" +
                "<table><tr><td>a<td>b</table>";
    documents.push_back(page);
    for (const auto& html : documents) {
        std::string minified = minify_html_text(html);
        GumboParse parsed(minified);
        RichNode whole = convert_html_document(parsed.root(), HtmlSplit { 1, 0 });
        for (HtmlSplit split : { HtmlSplit { 2, 1 }, HtmlSplit { 3, 3 }, HtmlSplit { 7, 1 } })
            ASSERT_TRUE(same_node(convert_html_document(parsed.root(), split), whole))
                << split.parts << " pieces of at least " << split.min_children << ":\n" << minified;
    }
}

namespace {

// Pages of top-level blocks, some well formed and some of the kinds parsers recover from:
// elements left open, misnested formatting, forms, tables with stray content, templates,
// raw text, foreign content, entities, comments and text at the body's top level.
std::string messy_page(RandomHtml& gen, int blocks)
{
    using namespace std::literals;
    static const std::string_view odd[] = {
        "<p>open paragraph", "<b>unclosed bold", "<i><b>x</i>y</b>", "<a href=1>a<a href=2>b</a>",
        "<a href=x>link<div>block in link</div></a>", "<p><b>bold <i>both</p>after", "<nobr>a<nobr>b",
        "<form><input name=a>", "<div><form></div><form>x</form>", "<form>f</form>", "</form>",
        "<table><tr><td>a<p>b</table>", "<table>foster <b>x</b><tr><td>y</table>", "<table><form><tr><td>z</table>",
        "<table><caption>c<td>d</table>", "<div><table></div>", "<table><tr><td>cell", "<p>a<table><tr><td>t</table>",
        "<template><p>t</template>", "<template><td>c</template>", "<select><option>a<option>b</select>",
        "<select><form>s", "<ul><li>a<li>b", "<li>top item", "<dl><dd>x<dt>y</dl>", "<dd>loose",
        "&amp; &lt;tag&gt; &copy; &#x41; &nosuch; &amp", "<!-- c -->text<!-- d -->more", "top text ",
        "<script>if (a < b) {}</script>", "<style>p { color: red }</style>", "<script><!--<script>x</script>",
        "<script>unclosed", "<pre>\nline\n</pre>", "<pre>\n\nx</pre>", "<textarea>\nt</textarea>",
        "<svg><circle/><text>s</text><p>breakout</svg>", "<math><mi>x</mi><mtext><b>m</b></mtext></math>",
        "<svg><foreignObject><p>f</p></foreignObject></svg>", "<svg><title>t</title>", "<math><annotation-xml>",
        "<h2>h<h3>nested</h3>", "<p><h2>x</h2>", "</p>", "</br>", "<br>", "<hr>", "<img src=i.png width=50%>",
        "<body class=x>", "<html lang=en>", "<xmp><b>x</b></xmp>", "<noscript><p>n</p></noscript>",
        "<iframe>i</iframe>", "<title>t</title>", "<meta charset=utf-8>", "<marquee><b>m</marquee>",
        "<object><p>o</object>", "<button><p>b</button>", "<ruby>r<rt>t</ruby>", "nul \0 x"sv,
        "cr\r\nlf\r", "<center>x", "<listing>\nl</listing>", "<image src=a>", "<isindex>", "<keygen>",
        "<blockquote>q", "<details><summary>s</summary>d</details>", "<font color=red>f", "<u><s>x</s></u>",
        "<mark style='background-color:#fff'>m</mark>", "<code class=language-js>c</code>", "</div>", "</b>",
        "<plaintext>rest", "<frameset><frame>", "<head><title>late</title></head>", "<div><span>in</div>",
    };
    constexpr size_t odd_count = sizeof(odd) / sizeof(odd[0]);
    std::string html;
    if (gen.next() % 2)
        html += "<!DOCTYPE html><html><head><title>T</title><style>b{}</style></head><body>\n";
    for (int i = 0; i < blocks; ++i) {
        uint32_t k = gen.next() % 10;
        if (k < 4)
            html += odd[gen.next() % odd_count];
        else
            html += gen.flow(1 + gen.next() % 2);
        if (gen.next() % 3 == 0)
            html += "\n  ";
    }
    return html;
}

} // namespace

// The minified text parsed in pieces at once and joined builds the tree one parse builds:
// converted, every field alike. Pieces start only where that is sure, so pages with
// something left open before a cut are cut elsewhere or parsed whole.
TEST(HtmlImport, MinifiedTextParsedInPiecesEqualsOneParse)
{
    RandomHtml gen { 23 };
    std::vector<std::string> documents;
    for (int doc = 0; doc < 400; ++doc)
        documents.push_back(messy_page(gen, 4 + doc % 40));
    std::string page;
    for (int n = 0; n < 200; ++n)
        page += "<h2>Section " + std::to_string(n) + "</h2>\n<p>Some <b>bold</b> and <a href=\"https://e/" +
                std::to_string(n) + "\">link</a>,\n  and   spaces.</p>\n<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>\n" +
                "<pre><code class=\"language-cpp\">int x;\n</code></pre>\n<table><tr><td>a</td></tr></table>\n";
    documents.push_back(page);
    size_t in_pieces = 0;
    for (const auto& html : documents) {
        std::string minified;
        std::vector<MinifiedChild> body_children;
        GumboParse first(html);
        minify_html(minified, MinifySettings {}, first.root(), &body_children);
        GumboParse whole(minified);
        RichNode expected = convert_html_document(whole.root(), HtmlSplit {});
        for (unsigned parts : { 2u, 3u, 8u }) {
            MinifiedParse pieces(minified, body_children, parts, 0);
            ASSERT_TRUE(pieces.root());
            ASSERT_TRUE(same_node(convert_html_document(pieces.root(), HtmlSplit {}), expected))
                << pieces.pieces() << " pieces:\n" << html << "\nminified:\n" << minified;
            ASSERT_EQ(tree(minified), [&] {
                std::string out;
                dump(pieces.root(), out);
                return out;
            }()) << html;
            in_pieces += pieces.pieces() > 1;
        }
    }
    // Most pages have some place to cut.
    EXPECT_GT(in_pieces, documents.size() * 3 / 2);
}

namespace {

// Every node as Gumbo holds it: kinds, names, namespaces, attributes, texts and comments as
// they are, the doctype and the quirks mode, and whether each node's parent and place in it
// agree with where it sits.
void exact_dump(const GumboNode* n, std::string& out)
{
    switch (n->type) {
    case GUMBO_NODE_DOCUMENT: {
        const GumboDocument& d = n->v.document;
        out += "#document(" + std::to_string(d.doc_type_quirks_mode) + (d.has_doctype ? " " + std::string(d.name) : "") +
               ")";
        break;
    }
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        out += "<" + element_name(n) + "@" + std::to_string(n->v.element.tag_namespace);
        const GumboVector& attrs = n->v.element.attributes;
        for (size_t i = 0; i < attrs.length; ++i) {
            auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
            out += " " + std::to_string(a->attr_namespace) + ":" + a->name + "=\"" + a->value + "\"";
        }
        out += ">";
        break;
    }
    default:
        out += "[" + std::to_string(n->type) + ":" + n->v.text.text + "]";
        return;
    }
    const GumboVector* c = children_of(n);
    for (size_t i = 0; i < c->length; ++i) {
        auto* child = static_cast<const GumboNode*>(c->data[i]);
        if (child->parent != n || child->index_within_parent != i)
            out += "(misplaced)";
        exact_dump(child, out);
    }
    out += "</>";
}

std::string exact_tree(const GumboNode* root)
{
    std::string out;
    exact_dump(root, out);
    return out;
}

} // namespace

// The input itself parsed in pieces at once and joined builds the tree one parse of it
// builds, node for node: whitespace between blocks, comments, doctypes of every mode, text
// after the end of the body, and the parts parsers recover from.
TEST(HtmlImport, InputParsedInPiecesEqualsOneParse)
{
    RandomHtml gen { 31 };
    // Pages and whether they have some place to cut at eight pieces.
    std::vector<std::pair<std::string, bool>> documents;
    for (int doc = 0; doc < 400; ++doc)
        documents.emplace_back(messy_page(gen, 4 + doc % 40), false);
    const std::string blocks = "<h2>a</h2>\n<p>b</p>\n<ul>\n <li>c</li>\n</ul>\n<table><tr><td>d</td></tr></table>\n";
    std::string repeated;
    for (int n = 0; n < 40; ++n)
        repeated += blocks;
    const std::pair<std::string_view, bool> starts[] = {
        { "", true },
        { "<!DOCTYPE html>", true },
        { "  <!doctype HTML>\n<html><head><title>t</title></head><body>\n", true },
        // limited quirks and quirks modes, where a table does or does not close a paragraph
        { "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
          "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
          true },
        { "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", true },
        // the mark is text: no doctype counts after it
        { "\xEF\xBB\xBF<!DOCTYPE html>", true },
        // tags inside raw text and comments open nothing
        { "<!DOCTYPE html><head><script>if (a<b) x = '<div>';</script><style>p>b{}</style><!-- <div> --></head>"
          "<body>\n<textarea><section></textarea>\n",
          true },
        // a mode later pieces are not given: parsed whole
        { "<!-- before --><!DOCTYPE html>", false },
    };
    const std::pair<std::string_view, bool> middles[] = {
        { "<p>x<table><tr><td>t</table>", true },
        { "<p>c</p><!-- comment -->\n<p>d</p>", true },
        // a comment after the body's end goes under html, which a later piece does not keep
        { "<p>e</p></body><!-- after body -->\n<p>f</p>", false },
        { "<p>g</p></html>\n<!-- after html --><p>h</p>", false },
        { "<p>e</p></body>\n<p>f</p></html>\n", true },
        { "<div>\n<p>wrapped</p>\n<p>blocks</p>\n</div>", true },
        { "<p>crlf</p>\r\n\r\n<p>x</p>\f<p>y</p>", true },
    };
    for (auto [start, start_cuts] : starts)
        for (auto [middle, middle_cuts] : middles)
            documents.emplace_back(std::string(start) + repeated + std::string(middle) + repeated,
                                   start_cuts && middle_cuts);
    for (const auto& [html, cut] : documents) {
        GumboParse whole(html);
        std::string expected = exact_tree(whole.root());
        std::string minified;
        minify_html(minified, MinifySettings {}, whole.root());
        for (unsigned parts : { 2u, 3u, 8u, 64u }) {
            MinifiedParse pieces(MinifiedParse::InputText {}, html, parts, 0);
            ASSERT_TRUE(pieces.root());
            ASSERT_EQ(exact_tree(pieces.root()), expected) << pieces.pieces() << " pieces:\n" << html;
            std::string again;
            minify_html(again, MinifySettings {}, pieces.root());
            ASSERT_EQ(again, minified) << html;
            if (cut && parts == 8) {
                EXPECT_GT(pieces.pieces(), 1u) << html;
            }
        }
    }
}

// The entry point converts the body's children with the second parse's pieces, on their
// threads, and joins them with the children before each piece's first clean start: the
// blocks are those of one walk, also where inline content runs across a piece's start.
TEST(HtmlImport, BodyConvertedWithItsPiecesEqualsOneWalk)
{
    RandomHtml gen { 47 };
    std::vector<std::string> documents;
    for (int doc = 0; doc < 300; ++doc)
        documents.push_back(messy_page(gen, 4 + doc % 40));
    std::string page;
    for (int n = 0; n < 200; ++n)
        page += "<h2>S" + std::to_string(n) + "</h2>" + (n % 3 ? "<b>loose</b> text <i>i</i>" : "") +
                "<div>d</div><span>s</span><p>p <br></p>" + (n % 5 ? "" : "<img src=x.png>") + "<ul><li>l</ul>";
    documents.push_back(page);
    size_t in_pieces = 0;
    for (const auto& html : documents) {
        auto whole = parse_html_document(html, 0, HtmlSplit {});
        ASSERT_TRUE(whole);
        for (unsigned parts : { 2u, 3u, 8u }) {
            auto split = parse_html_document(html, 0, HtmlSplit { parts, 1024, 0, parts });
            ASSERT_TRUE(split);
            ASSERT_TRUE(same_nodes(split->blocks(), whole->blocks())) << parts << " pieces:\n" << html;
        }
        std::string minified;
        std::vector<MinifiedChild> body_children;
        GumboParse first(html);
        minify_html(minified, MinifySettings {}, first.root(), &body_children);
        in_pieces += MinifiedParse(minified, body_children, 8, 0).pieces() > 1;
    }
    EXPECT_GT(in_pieces, documents.size() / 2);
}

// The entry point splits a long page by default and gives the document one parse gives.
TEST(HtmlImport, LongPageImportsAsWithOneParse)
{
    RandomHtml gen { 5 };
    std::string html = "<!DOCTYPE html><html><body>";
    while (html.size() < (96u << 10))
        html += gen.flow(1) + "<p>a<b>b</b>\n<table><tr><td>c</table><h2>d &amp; e</h2>";
    HtmlSplit defaults = default_html_split();
    if (defaults.parts > 1) {
        std::string minified;
        std::vector<MinifiedChild> body_children;
        GumboParse first(html);
        minify_html(minified, MinifySettings {}, first.root(), &body_children);
        EXPECT_GT(MinifiedParse(minified, body_children, defaults.parts, defaults.min_parse_bytes).pieces(), 1u);
    }
    auto split = parse_html_document(html, 3);
    auto whole = parse_html_document(html, 3, HtmlSplit {});
    ASSERT_TRUE(split && whole);
    EXPECT_EQ(split->source(), whole->source());
    EXPECT_TRUE(same_nodes(split->blocks(), whole->blocks()));
}

// The minifier's notes only propose where pieces may start; the parse itself shows whether
// the text before a place leaves a fresh body. Each "|" here is proposed, most of them
// wrongly: the tree is still the one parse of the whole text builds.
TEST(HtmlImport, PiecesStartOnlyWhereTheParseShowsAFreshBody)
{
    struct Case {
        std::string_view text;
        bool in_pieces;
    };
    const Case cases[] = {
        { "<div>a</div>|<h2>b</h2>|<p>c</p>|<ul><li>d</ul>", true },
        // the pieces end where a probe fails, and the rest is parsed as the last one
        { "<div>a</div>|<h2>b</h2>|<p>c|<div>d</div>|<p>e</p>", true },
        // a form started before the place still takes the inputs of a later one
        { "<div><form></div>|<div><form><input name=y></form></div>", false },
        // the text before the place and after an ignored tag are one text
        { "<div>a</div>b</x>|<head>c", false },
        // a frameset replaces a body that holds nothing yet
        { "<div></div>|<div></div>|<frameset><frame>", false },
        { "<p>a|<div>b</div>", false },
        { "<b>x<p>y</p>|<i>z</i>", false },
        // a formatting element closed with its paragraph is opened again in what follows
        { "<p><b>x</p>|<div>y</div>", false },
        { "<textarea>x|<div>y</div>", false },
        { "<script>x|<div>y</div>", false },
        { "<table><tr><td>a</td></tr>|<div>b</div></table>", false },
        { "<select><option>a</option>|<div>b</div></select>", false },
        { "<svg><g></g>|<p>x</p></svg>", false },
        { "<template><div></div>|<div>x</div></template>", false },
        { "<plaintext>a</plaintext>|<div>b</div>", false },
        { "<div>a</div>|<div>b</div><body class=late>", false },
        { "<div>a</div>|<div>b</div><html lang=en>", false },
    };
    for (const auto& c : cases) {
        std::string text;
        std::vector<MinifiedChild> notes { { 0, true, true } };
        for (char ch : c.text) {
            if (ch == '|')
                notes.push_back({ text.size(), true, true });
            else
                text += ch;
        }
        GumboParse whole(text);
        MinifiedParse pieces(text, notes, 64, 0);
        ASSERT_TRUE(pieces.root());
        EXPECT_EQ(pieces.pieces() > 1, c.in_pieces) << c.text;
        EXPECT_TRUE(same_node(convert_html_document(pieces.root(), HtmlSplit {}),
                              convert_html_document(whole.root(), HtmlSplit {})))
            << c.text;
        std::string joined;
        dump(pieces.root(), joined);
        EXPECT_EQ(joined, tree(text)) << c.text;
    }
}
