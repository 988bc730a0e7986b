/*
 * Renders a parsed Markdown tree as HTML text and evens out line breaks in HTML, so that two
 * renderings can be compared as strings. A first walk over the tree gathers the link definitions,
 * and a second appends markup to a single output string, resolving references from what the first
 * gathered. The second walk is one recursive switch on the node type, with a flag passed down for
 * tight lists and a counter kept for inline context. Normalizing works on text alone and applies
 * equally to HTML from elsewhere.
 */
#include "text/markdown/tests/html_writer.hpp"

#include <map>

#include "text/markdown/parser.hpp"

namespace text::markdown::testing {

namespace {

struct Writer {
    // Points into the tree given to collect, so that tree must stay alive and unchanged until
    // writing is done.
    std::map<std::string, const Node*> definitions;
    std::string out;
    // Counts the paragraphs, headings and table cells being written; at zero an Html node stands
    // as a block and gets a newline after it.
    int inline_depth { 0 };

    static std::string escape(std::string_view s)
    {
        std::string r;
        for (char c : s) {
            switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            default: r += c;
            }
        }
        return r;
    }

    // Percent-encodes bytes outside the allowed set, then escapes for use in an attribute: "a b&c"
    // becomes "a%20b&amp;c".
    static std::string encode_url(std::string_view s)
    {
        static const std::string_view safe = ";/?:@&=+$,-_.!~*'()#";
        std::string r;
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            // An existing escape such as "%20" keeps its percent sign, while a "%" without two hex
            // digits after it becomes "%25". The bound makes sure both digits exist before they
            // are read.
            bool hex2 = c == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                        std::isxdigit(static_cast<unsigned char>(s[i + 2]));
            if (std::isalnum(c) || safe.find(static_cast<char>(c)) != std::string_view::npos || hex2) {
                r += static_cast<char>(c);
            } else {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", c);
                r += buf;
            }
        }
        // The ampersand passes through the encoding unchanged, so it still has to be escaped here.
        return escape(r);
    }

    static void plain(const Node& n, std::string& into)
    {
        if (n.type == NodeType::Text || n.type == NodeType::InlineCode)
            into += n.value;
        else if ((n.type == NodeType::Image || n.type == NodeType::ImageReference) && n.alt)
            into += *n.alt;
        for (const Node& c : n.children)
            plain(c, into);
    }

    // Has to finish before writing starts, since a reference may come before its definition. It
    // descends into containers as well, and for a repeated identifier the first definition in
    // document order wins.
    void collect(const Node& n)
    {
        if (n.type == NodeType::Definition && !definitions.count(n.identifier))
            definitions[n.identifier] = &n;
        for (const Node& c : n.children)
            collect(c);
    }

    // The flag reaches direct children only: a blockquote inside a tight item calls this with the
    // default, so its paragraphs get their tags back.
    void children(const Node& n, bool tight = false)
    {
        for (const Node& c : n.children)
            write(c, tight);
    }

    void link_open(std::string_view url, const std::optional<std::string>& title)
    {
        out += "<a href=\"" + encode_url(url) + "\"";
        if (title)
            out += " title=\"" + escape(*title) + "\"";
        out += ">";
    }

    void image(std::string_view url, const std::optional<std::string>& title, const Node& n)
    {
        std::string alt;
        if (n.alt)
            alt = *n.alt;
        out += "<img src=\"" + encode_url(url) + "\" alt=\"" + escape(alt) + "\"";
        if (title)
            out += " title=\"" + escape(*title) + "\"";
        out += " />";
    }

    void write(const Node& n, bool tight)
    {
        switch (n.type) {
        case NodeType::Root:
            children(n);
            break;
        case NodeType::Paragraph:
            ++inline_depth;
            // A tight paragraph writes its bare content with no newline, so a simple item comes
            // out as "<li>a</li>".
            if (tight) {
                children(n);
            } else {
                out += "<p>";
                children(n);
                out += "</p>\n";
            }
            --inline_depth;
            break;
        case NodeType::Heading:
            ++inline_depth;
            out += "<h" + std::to_string(n.depth) + ">";
            children(n);
            out += "</h" + std::to_string(n.depth) + ">\n";
            --inline_depth;
            break;
        case NodeType::ThematicBreak:
            out += "<hr />\n";
            break;
        case NodeType::Blockquote:
            out += "<blockquote>\n";
            children(n);
            out += "</blockquote>\n";
            break;
        case NodeType::List: {
            // One spread item makes the whole list loose: if only the second of three is spread,
            // the paragraphs directly in all three get "<p>" tags.
            bool loose = n.spread;
            for (const Node& item : n.children)
                loose = loose || item.spread;
            if (n.ordered) {
                // The start attribute is left out for 1 but written for 0.
                out += n.start && *n.start != 1 ? "<ol start=\"" + std::to_string(*n.start) + "\">\n" : "<ol>\n";
            } else {
                out += "<ul>\n";
            }
            for (const Node& item : n.children) {
                out += "<li>";
                // An item without a checked value is a plain one and gets no box; false gives an
                // empty box.
                if (item.checked)
                    out += *item.checked ? "<input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
                                         : "<input type=\"checkbox\" disabled=\"\" /> ";
                children(item, !loose);
                out += "</li>\n";
            }
            out += n.ordered ? "</ol>\n" : "</ul>\n";
            break;
        }
        case NodeType::Code: {
            out += "<pre><code";
            if (n.lang)
                out += " class=\"language-" + escape(*n.lang) + "\"";
            // The newline before the closing tag is added here, except for an empty block, which
            // has nothing between its tags.
            out += ">" + escape(n.value) + (n.value.empty() ? "" : "\n") + "</code></pre>\n";
            break;
        }
        case NodeType::Html:
            out += n.value;
            if (!inline_depth)
                out += "\n";
            break;
        case NodeType::Definition:
            break;
        case NodeType::Table: {
            out += "<table>\n";
            for (size_t r = 0; r < n.children.size(); ++r) {
                if (r == 0)
                    out += "<thead>\n";
                if (r == 1)
                    out += "<tbody>\n";
                out += "<tr>\n";
                const Node& row = n.children[r];
                // The align list sets the column count, not the row: with three columns, a row of
                // two cells gets an empty third, and cells past the third are dropped.
                for (size_t c = 0; c < n.align.size(); ++c) {
                    std::string tag = r == 0 ? "th" : "td";
                    // Indexed by the value of Align, so the order must match that enum.
                    static const char* const names[] = { "", "left", "center", "right" };
                    std::string align = n.align[c] == Align::None
                                            ? ""
                                            : std::string(" align=\"") + names[static_cast<int>(n.align[c])] + "\"";
                    out += "<" + tag + align + ">";
                    if (c < row.children.size()) {
                        ++inline_depth;
                        children(row.children[c]);
                        --inline_depth;
                    }
                    out += "</" + tag + ">\n";
                }
                out += "</tr>\n";
                if (r == 0)
                    out += "</thead>\n";
            }
            // The body was opened at the second row, so a table with only a header has none to
            // close.
            if (n.children.size() > 1)
                out += "</tbody>\n";
            out += "</table>\n";
            break;
        }
        case NodeType::Text:
            out += escape(n.value);
            break;
        case NodeType::Emphasis:
            out += "<em>";
            children(n);
            out += "</em>";
            break;
        case NodeType::Strong:
            out += "<strong>";
            children(n);
            out += "</strong>";
            break;
        case NodeType::Delete:
            out += "<del>";
            children(n);
            out += "</del>";
            break;
        case NodeType::InlineCode: {
            std::string v;
            for (size_t i = 0; i < n.value.size(); ++i) {
                char c = n.value[i];
                // Skipping the "\r" of a "\r\n" pair turns the pair into one space; a lone "\r" or
                // "\n" becomes a space too.
                if (c == '\r' && i + 1 < n.value.size() && n.value[i + 1] == '\n')
                    continue;
                v += (c == '\n' || c == '\r') ? ' ' : c;
            }
            out += "<code>" + escape(v) + "</code>";
            break;
        }
        case NodeType::Break:
            out += "<br />\n";
            break;
        case NodeType::Link:
            link_open(n.url, n.title);
            children(n);
            out += "</a>";
            break;
        case NodeType::Image:
            image(n.url, n.title, n);
            break;
        case NodeType::LinkReference: {
            auto it = definitions.find(n.identifier);
            // With no collected definition nothing is written, not even the link's text.
            if (it == definitions.end())
                break;
            link_open(it->second->url, it->second->title);
            children(n);
            out += "</a>";
            break;
        }
        case NodeType::ImageReference: {
            auto it = definitions.find(n.identifier);
            if (it != definitions.end())
                image(it->second->url, it->second->title, n);
            break;
        }
        // Types without a case of their own show only through their children; their value is not
        // written.
        default:
            children(n);
            break;
        }
    }
};

} // namespace

std::string to_html(const Node& root)
{
    Writer w;
    w.collect(root);
    w.write(root, false);
    return w.out;
}

// Drops newlines that follow ">" or precede "<", so "a\n<ul>" and "a<ul>" compare equal.
// Neighbours are looked up in the input, not the output, and the rule holds inside code blocks
// too, where a newline before "</code>" also goes.
std::string normalize_html(const std::string& html)
{
    std::string out;
    for (size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (c == '\n' && ((i > 0 && html[i - 1] == '>') || (i + 1 < html.size() && html[i + 1] == '<')))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace text::markdown::testing
