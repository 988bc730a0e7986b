#include "ui-base/text/format/html5minify.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "ui-base/text/format/gumbo_util.hpp"

namespace ui_base::text::format {

namespace {

constexpr std::array void_elements { "area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                     "meta", "param", "source", "track", "wbr", "command", "keygen", "menuitem" };
constexpr std::array block_elements { "address", "article", "aside", "blockquote", "body", "br", "details",
                                      "dialog", "dd", "div", "dl", "dt", "fieldset", "figcaption", "figure",
                                      "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "head", "header",
                                      "hgroup", "hr", "html", "li", "link", "main", "meta", "nav", "ol", "option",
                                      "p", "pre", "script", "section", "source", "table", "td", "th", "title",
                                      "tr", "ul" };
constexpr std::array paragraph_closers { "address", "article", "aside", "blockquote", "div", "dl", "fieldset",
                                         "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr",
                                         "menu", "nav", "ol", "p", "pre", "section", "table", "ul" };
constexpr std::array always_omitted { "basefont", "colgroup", "dd", "dt", "frame", "isindex", "li",
                                      "option", "tbody", "td", "tfoot", "th", "thead", "tr" };
// Parents inside which a paragraph's end tag may not be left out: HTML5 only closes a
// paragraph at the end of its parent when the parent is none of these.
constexpr std::array paragraph_keeping_parents { "a", "audio", "del", "ins", "map", "noscript", "video" };

bool has_tag(const GumboNode* n, GumboTag tag) { return is_element_node(n) && n->v.element.tag == tag; }

bool is_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_text(const GumboNode* n)
{
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}
bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

std::string_view text_of(const GumboNode* n) { return n->v.text.text ? n->v.text.text : ""; }

bool whitespace_only(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), is_ws);
}


const GumboNode* child_at(const GumboVector* v, size_t i) { return static_cast<const GumboNode*>(v->data[i]); }

struct Minifier {
    std::string& out;
    const MinifySettings& settings;
    bool preceding_ws { false };
    std::vector<MinifiedChild>* body_children { nullptr };

    // What a text needs to know of its siblings and ancestors, kept for every parent being
    // written while its children are walked in order: a text then costs the same however
    // many siblings it has (scanning them anew for each text is quadratic in a long run of
    // text and comments).
    struct Level {
        const GumboNode* parent { nullptr };
        const GumboVector* siblings { nullptr };
        // The child being written, the nearest element before it, and whether only comments
        // precede it.
        size_t index { 0 };
        const GumboNode* previous_element { nullptr };
        bool only_comments_before { true };
        // The first element after a child, found by the last forward scan (valid while it
        // lies past the child being written).
        size_t next_element { 0 };
        bool preformatted { false };
        // Whether the parent is at the start of a block: -1 until known.
        int parent_at_block_start { -1 };
    };
    std::vector<Level> levels;

    void escape(char c, bool single_quoted)
    {
        if (c == '&')
            out += "&#38;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (single_quoted && c == '\'')
            out += "&#39;";
        else
            out += c;
    }
    void escape(std::string_view s, bool single_quoted)
    {
        for (char c : s)
            escape(c, single_quoted);
    }

    // Siblings of `n` before and after it in its parent.
    static std::pair<const GumboVector*, size_t> place(const GumboNode* n)
    {
        if (!n->parent)
            return { nullptr, 0 };
        return { children_of(n->parent), n->index_within_parent };
    }

    static bool at_block_start(const GumboNode* n)
    {
        auto [siblings, index] = place(n);
        if (!siblings)
            return true;
        for (size_t i = index; i-- > 0;) {
            const GumboNode* s = child_at(siblings, i);
            if (is_element(s))
                return in_tag_list<block_elements>(s);
        }
        const GumboNode* parent = n->parent;
        if (index == 0) {
            if (parent->type == GUMBO_NODE_DOCUMENT || in_tag_list<block_elements>(parent))
                return true;
        }
        if (parent->type == GUMBO_NODE_DOCUMENT)
            return true;
        return at_block_start(parent);
    }

    // At the start of a block by the child's own siblings and parent, or none when that
    // depends on whether the parent is.
    static std::optional<bool> decided_at_block_start(const Level& level)
    {
        if (level.previous_element)
            return in_tag_list<block_elements>(level.previous_element);
        if (level.parent->type == GUMBO_NODE_DOCUMENT)
            return true;
        if (level.index == 0 && in_tag_list<block_elements>(level.parent))
            return true;
        return std::nullopt;
    }

    // at_block_start of the parent of the children at `depth`, worked out once per parent
    // and without recursion.
    bool parent_at_block_start(size_t depth)
    {
        size_t k = depth;
        bool result = true;
        while (true) {
            if (levels[k].parent_at_block_start >= 0) {
                result = levels[k].parent_at_block_start == 1;
                break;
            }
            if (k == 0) {
                result = at_block_start(levels[0].parent);
                break;
            }
            if (auto decided = decided_at_block_start(levels[k - 1])) {
                result = *decided;
                break;
            }
            --k;
        }
        // Every level walked past defers to the one below, so all share the answer.
        for (size_t j = k; j <= depth; ++j)
            levels[j].parent_at_block_start = result ? 1 : 0;
        return result;
    }

    // at_block_start of the child being written at the deepest level.
    bool current_at_block_start()
    {
        if (auto decided = decided_at_block_start(levels.back()))
            return *decided;
        return parent_at_block_start(levels.size() - 1);
    }

    // trim_end of the child being written at the deepest level.
    bool current_trim_end()
    {
        Level& level = levels.back();
        if (level.next_element <= level.index) {
            size_t i = level.index + 1;
            while (i < level.siblings->length && !is_element(child_at(level.siblings, i)))
                ++i;
            level.next_element = i;
        }
        return level.next_element == level.siblings->length ||
               in_tag_list<block_elements>(child_at(level.siblings, level.next_element));
    }

    static bool trim_end(const GumboNode* n)
    {
        auto [siblings, index] = place(n);
        if (!siblings)
            return true;
        for (size_t i = index + 1; i < siblings->length; ++i) {
            const GumboNode* s = child_at(siblings, i);
            if (is_element(s))
                return in_tag_list<block_elements>(s);
        }
        return true;
    }

    static bool in_preformatted(const GumboNode* n)
    {
        for (const GumboNode* p = n->parent; p; p = p->parent)
            if (has_tag(p, GUMBO_TAG_PRE) || has_tag(p, GUMBO_TAG_TEXTAREA))
                return true;
        return false;
    }

    void text(const GumboNode* n)
    {
        std::string_view t = text_of(n);
        if (!settings.collapse_whitespace) {
            escape(t, false);
            return;
        }
        const GumboNode* parent = n->parent;
        // A text is written as a child of the deepest level unless it is the top node.
        bool walked = parent && !levels.empty();
        GumboTag parent_tag = parent && is_element(parent) ? parent->v.element.tag : GUMBO_TAG_LAST;
        if (walked ? levels.back().preformatted : in_preformatted(n)) {
            if ((parent_tag == GUMBO_TAG_PRE || parent_tag == GUMBO_TAG_TEXTAREA) && !t.empty() && t[0] == '\n') {
                bool only_comments = true;
                if (walked) {
                    only_comments = levels.back().only_comments_before;
                } else {
                    auto [siblings, index] = place(n);
                    for (size_t i = 0; i < index; ++i)
                        if (child_at(siblings, i)->type != GUMBO_NODE_COMMENT)
                            only_comments = false;
                }
                if (only_comments)
                    out += '\n';
            }
            escape(t, false);
            return;
        }
        if (parent_tag == GUMBO_TAG_SCRIPT || parent_tag == GUMBO_TAG_STYLE) {
            size_t a = 0, b = t.size();
            while (a < b && is_ws(t[a]))
                ++a;
            while (b > a && is_ws(t[b - 1]))
                --b;
            out += t.substr(a, b - a);
            return;
        }
        bool cut_start = preceding_ws || !parent || (walked ? current_at_block_start() : at_block_start(n));
        bool cut_end = !parent || (walked ? current_trim_end() : trim_end(n));
        size_t a = 0, b = t.size();
        if (cut_start)
            while (a < b && is_ws(t[a]))
                ++a;
        if (cut_end)
            while (b > a && is_ws(t[b - 1]))
                --b;
        if (a == b)
            return;
        // Collapsed and escaped straight into the output.
        bool prev_ws = false;
        bool wrote = false;
        for (size_t i = a; i < b; ++i) {
            char c = t[i];
            if (c == '\r' || c == '\n')
                c = ' ';
            if (is_ws(c)) {
                if (prev_ws || (!wrote && preceding_ws))
                    continue;
                prev_ws = true;
            } else {
                prev_ws = false;
            }
            wrote = true;
            escape(c, false);
        }
        preceding_ws = !cut_end && wrote && prev_ws;
    }

    // The next sibling after whitespace-only text, or null.
    static const GumboNode* next_significant(const GumboNode* n)
    {
        auto [siblings, index] = place(n);
        if (!siblings)
            return nullptr;
        for (size_t i = index + 1; i < siblings->length; ++i) {
            const GumboNode* s = child_at(siblings, i);
            if (is_text(s) && whitespace_only(text_of(s)))
                continue;
            return s;
        }
        return nullptr;
    }

    bool kept_comment(const GumboNode* n) const { return n && n->type == GUMBO_NODE_COMMENT && settings.keep_comments; }

    // The first child that is neither whitespace-only text nor a dropped comment.
    const GumboNode* first_significant_child(const GumboNode* n) const
    {
        const GumboVector* c = children_of(n);
        for (size_t i = 0; i < c->length; ++i) {
            const GumboNode* s = child_at(c, i);
            if (is_text(s) && whitespace_only(text_of(s)))
                continue;
            if (s->type == GUMBO_NODE_COMMENT && !settings.keep_comments)
                continue;
            return s;
        }
        return nullptr;
    }

    bool paragraph_end_omitted(const GumboNode* n) const
    {
        const GumboNode* parent = n->parent;
        bool parent_keeps = parent && in_tag_list<paragraph_keeping_parents>(parent);
        auto [siblings, index] = place(n);
        for (size_t i = index + 1; siblings && i < siblings->length; ++i) {
            const GumboNode* s = child_at(siblings, i);
            if (is_text(s)) {
                // Text after the paragraph would be pulled into it when the end tag is missing.
                if (!whitespace_only(text_of(s)))
                    return false;
                continue;
            }
            if (is_element(s)) {
                // The output has no document type, so it parses in quirks mode, where a
                // table does not close an open paragraph.
                return s->v.element.tag != GUMBO_TAG_TABLE && in_tag_list<paragraph_closers>(s);
            }
        }
        // Nothing but whitespace or comments follows: the parent's end closes the paragraph.
        return !parent_keeps;
    }

    void start_tag(const GumboNode* n)
    {
        out += '<';
        out += ElementName(n).view();
        const GumboVector& attrs = n->v.element.attributes;
        for (size_t i = 0; i < attrs.length; ++i) {
            const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
            out += ' ';
            // Gumbo's names are mostly lower-case already and in no namespace.
            std::string_view plain = a->name ? a->name : "";
            if (a->attr_namespace == GUMBO_ATTR_NAMESPACE_NONE &&
                std::none_of(plain.begin(), plain.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                out += plain;
            else
                out += attribute_name(a);
            std::string_view value = a->value ? a->value : "";
            if (settings.collapse_whitespace) {
                size_t s = 0, e = value.size();
                while (s < e && is_ws(value[s]))
                    ++s;
                while (e > s && is_ws(value[e - 1]))
                    --e;
                value = value.substr(s, e - s);
            }
            bool needs_quotes = value.empty() || std::any_of(value.begin(), value.end(), [](char c) {
                return is_ws(c) || c == '"' || c == '\'' || c == '=' || c == '<' || c == '>' || c == '`';
            });
            out += '=';
            if (!needs_quotes) {
                out += value;
                continue;
            }
            bool single = value.find('"') != std::string_view::npos;
            out += single ? '\'' : '"';
            std::string collapsed;
            bool prev_ws = false;
            for (char c : value) {
                if (settings.collapse_whitespace && is_ws(c)) {
                    if (prev_ws)
                        continue;
                    prev_ws = true;
                    c = c == '\n' || c == '\r' ? ' ' : c;
                } else {
                    prev_ws = false;
                }
                collapsed += c;
            }
            escape(collapsed, single);
            out += single ? '\'' : '"';
        }
        out += '>';
    }

    void end_tag(const GumboNode* n)
    {
        out += "</";
        out += ElementName(n).view();
        out += '>';
    }

    void children(const GumboNode* n)
    {
        const GumboVector* c = children_of(n);
        Level level;
        level.parent = n;
        level.siblings = c;
        level.preformatted = has_tag(n, GUMBO_TAG_PRE) || has_tag(n, GUMBO_TAG_TEXTAREA) ||
                             (levels.empty() ? in_preformatted(n) : levels.back().preformatted);
        levels.push_back(level);
        size_t depth = levels.size() - 1;
        std::vector<MinifiedChild>* noted = body_children && is_document_body(n) ? body_children : nullptr;
        for (size_t i = 0; i < c->length; ++i) {
            const GumboNode* child = child_at(c, i);
            levels[depth].index = i;
            size_t begin = out.size();
            bool closed = node(child);
            if (noted)
                noted->push_back({ begin, is_element(child), closed });
            // The vector may have grown under the call: index it again.
            Level& after = levels[depth];
            if (is_element(child))
                after.previous_element = child;
            if (child->type != GUMBO_NODE_COMMENT)
                after.only_comments_before = false;
        }
        levels.pop_back();
    }

    static bool is_document_body(const GumboNode* n)
    {
        return has_tag(n, GUMBO_TAG_BODY) && n->parent && has_tag(n->parent, GUMBO_TAG_HTML) && n->parent->parent &&
               n->parent->parent->type == GUMBO_NODE_DOCUMENT;
    }

    // An element too deep to walk into: its text alone, collapsed and escaped.
    void flattened(const GumboNode* n)
    {
        each_text_below(n, [&](std::string_view t) {
            for (char c : t) {
                if (!is_ws(c)) {
                    escape(c, false);
                    preceding_ws = false;
                } else if (!preceding_ws) {
                    out += ' ';
                    preceding_ws = true;
                }
            }
        });
    }

    // Whether the element was written with its end tag, or has none.
    bool element(const GumboNode* n)
    {
        if (levels.size() > html_max_depth) {
            flattened(n);
            return false;
        }
        ElementName element_name(n);
        std::string_view name = element_name;
        if (in_tag_list<void_elements>(n)) {
            start_tag(n);
            return true;
        }
        bool has_attrs = n->v.element.attributes.length > 0;
        if (!n->parent) {
            start_tag(n);
            children(n);
            end_tag(n);
            return true;
        }
        if (name == "html") {
            bool omit_end = !kept_comment(next_significant(n));
            const GumboNode* first = first_significant_child(n);
            bool omit_start = !has_attrs && omit_end && !kept_comment(first);
            if (!omit_start)
                start_tag(n);
            children(n);
            if (!omit_end)
                end_tag(n);
            return !omit_end;
        }
        if (name == "head") {
            const GumboNode* next = next_significant(n);
            bool keep_end = kept_comment(next) || (next && is_text(next) && !text_of(next).empty() && is_ws(text_of(next)[0]));
            const GumboNode* first = first_significant_child(n);
            bool omit_start = !has_attrs && !keep_end &&
                              (!first || is_element(first) ||
                               (is_text(first) && !text_of(first).empty() && !is_ws(text_of(first)[0])));
            if (!omit_start)
                start_tag(n);
            children(n);
            if (keep_end)
                end_tag(n);
            return keep_end;
        }
        if (name == "body") {
            bool keep_end = kept_comment(next_significant(n));
            const GumboNode* first = first_significant_child(n);
            bool omit_start =
                !has_attrs && !keep_end &&
                (!first || (is_text(first) && !text_of(first).empty() && !is_ws(text_of(first)[0])) ||
                 (is_element(first) && !has_tag(first, GUMBO_TAG_SCRIPT) && !has_tag(first, GUMBO_TAG_STYLE)));
            if (!omit_start)
                start_tag(n);
            children(n);
            if (keep_end)
                end_tag(n);
            return keep_end;
        }
        start_tag(n);
        children(n);
        if (name == "p") {
            if (paragraph_end_omitted(n))
                return false;
            end_tag(n);
            return true;
        }
        if (in_tag_list<always_omitted>(n))
            return false;
        end_tag(n);
        return true;
    }

    // Whether the node is an element written with its end tag, or one that has none.
    bool node(const GumboNode* n)
    {
        switch (n->type) {
        case GUMBO_NODE_DOCUMENT:
            children(n);
            break;
        case GUMBO_NODE_COMMENT:
            if (settings.keep_comments) {
                out += "<!--";
                out += text_of(n);
                out += "-->";
            }
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            text(n);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return element(n);
        }
        return false;
    }
};

} // namespace

void minify_html(std::string& out, const MinifySettings& settings, const GumboInternalNode* document,
                 std::vector<MinifiedChild>* body_children)
{
    Minifier m { out, settings, false, body_children, {} };
    m.node(document);
}

std::string minify_html_text(std::string_view html, const MinifySettings& settings)
{
    GumboParse parsed(html);
    std::string out;
    if (parsed.root())
        minify_html(out, settings, parsed.root());
    return out;
}

} // namespace ui_base::text::format
