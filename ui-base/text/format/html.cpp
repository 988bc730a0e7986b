#include "ui-base/text/format/html.hpp"

#include <gumbo.h>

#include <array>
#include <cstdlib>

#include "ui-base/text/format/gumbo_util.hpp"
#include "ui-base/text/format/html5minify.hpp"
#include "ui-base/text/format/html_values.hpp"

namespace ui_base::text::format {

namespace {

constexpr std::array block_list { "html", "body", "head", "address", "article", "aside", "blockquote", "details",
                                  "summary", "dialog", "div", "dl", "fieldset", "figcaption", "figure", "footer",
                                  "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "main", "nav", "ol",
                                  "p", "section", "table", "ul", "style", "script" };

// The elements the conversion tells apart, read once per element from Gumbo's tag number.
enum class Tag : uint8_t {
    Other, H1, H2, H3, H4, H5, H6, Li, Ol, Ul, Br, Pre, Img, Blockquote, Table, Tbody, Thead, Td, Th, Style, Script,
    Code, A, B, Strong, I, Em, S, Del, U, Mark
};
constexpr std::array<std::pair<const char*, Tag>, 30> tag_names { {
    { "h1", Tag::H1 }, { "h2", Tag::H2 }, { "h3", Tag::H3 }, { "h4", Tag::H4 }, { "h5", Tag::H5 }, { "h6", Tag::H6 },
    { "li", Tag::Li }, { "ol", Tag::Ol }, { "ul", Tag::Ul }, { "br", Tag::Br }, { "pre", Tag::Pre }, { "img", Tag::Img },
    { "blockquote", Tag::Blockquote }, { "table", Tag::Table }, { "tbody", Tag::Tbody }, { "thead", Tag::Thead },
    { "td", Tag::Td }, { "th", Tag::Th }, { "style", Tag::Style }, { "script", Tag::Script }, { "code", Tag::Code },
    { "a", Tag::A }, { "b", Tag::B }, { "strong", Tag::Strong }, { "i", Tag::I }, { "em", Tag::Em }, { "s", Tag::S },
    { "del", Tag::Del }, { "u", Tag::U }, { "mark", Tag::Mark },
} };

struct TagInfo {
    Tag tag { Tag::Other };
    bool block { false };
};

TagInfo tag_by_name(std::string_view name)
{
    TagInfo info;
    for (const auto& [n, tag] : tag_names)
        if (name == n)
            info.tag = tag;
    for (const char* n : block_list)
        if (name == n)
            info.block = true;
    return info;
}

TagInfo tag_info(const GumboNode* element)
{
    static const auto by_number = [] {
        std::array<TagInfo, GUMBO_TAG_LAST + 1> table {};
        for (int t = 0; t < GUMBO_TAG_UNKNOWN; ++t)
            table[t] = tag_by_name(gumbo_normalized_tagname(static_cast<GumboTag>(t)));
        return table;
    }();
    GumboTag tag = element->v.element.tag;
    if (tag < GUMBO_TAG_UNKNOWN)
        return by_number[tag];
    return tag_by_name(element_name(element));
}

bool is_gumbo_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

// The document as its minified form parses again, read from the first parse: comments
// left out, text as the minifier writes it (whitespace collapsed, texts that write nothing
// dropped, neighbours that end up side by side joined) and attribute values collapsed.
// Parsing the minified text a second time would build the same tree at the price of a
// second parse.
struct DomNode {
    enum class Kind : uint8_t { Document, Element, Text };
    static constexpr uint32_t none = UINT32_MAX;
    Kind kind { Kind::Element };
    Tag tag { Tag::Other };
    bool block { false };
    uint32_t first_child { none };
    uint32_t next_sibling { none };
    uint32_t text_start { 0 };  // a text's content in `Dom::text`
    uint32_t text_size { 0 };
    const GumboNode* source { nullptr };  // an element's attributes
};

// All nodes in one array (the document first) and all texts in one string.
struct Dom {
    std::vector<DomNode> nodes;
    std::string text;

    std::string_view text_of(const DomNode& n) const { return std::string_view(text).substr(n.text_start, n.text_size); }

    void build(const GumboNode* n, uint32_t parent, TextCollapse& collapse)
    {
        const GumboVector* c = children_of(n);
        if (!c)
            return;
        uint32_t last = DomNode::none;
        auto link = [&](uint32_t index) {
            if (last == DomNode::none)
                nodes[parent].first_child = index;
            else
                nodes[last].next_sibling = index;
            last = index;
        };
        for (size_t i = 0; i < c->length; ++i) {
            const auto* child = static_cast<const GumboNode*>(c->data[i]);
            switch (child->type) {
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: {
                const size_t before = text.size();
                collapse.append(child, text);
                const auto added = static_cast<uint32_t>(text.size() - before);
                if (added == 0)
                    break;
                // Only comments and texts that write nothing lie between: the minified
                // markup holds one text here.
                if (last != DomNode::none && nodes[last].kind == DomNode::Kind::Text) {
                    nodes[last].text_size += added;
                    break;
                }
                DomNode node;
                node.kind = DomNode::Kind::Text;
                node.text_start = static_cast<uint32_t>(before);
                node.text_size = added;
                nodes.push_back(node);
                link(static_cast<uint32_t>(nodes.size() - 1));
                break;
            }
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE: {
                TagInfo info = tag_info(child);
                DomNode node;
                node.tag = info.tag;
                node.block = info.block;
                node.source = child;
                nodes.push_back(node);
                const auto index = static_cast<uint32_t>(nodes.size() - 1);
                link(index);
                build(child, index, collapse);
                break;
            }
            default:
                break;
            }
        }
    }
};

bool is_element(const DomNode& n) { return n.kind == DomNode::Kind::Element; }
bool is_text(const DomNode& n) { return n.kind == DomNode::Kind::Text; }

std::optional<std::string> attribute(const DomNode& n, std::string_view name)
{
    if (!n.source)
        return std::nullopt;
    const GumboVector& attrs = n.source->v.element.attributes;
    for (size_t i = 0; i < attrs.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        if (a->name && name == a->name)
            return minified_attribute_value(a->value ? a->value : "");
    }
    return std::nullopt;
}

std::pair<std::optional<Length>, std::optional<Length>> size_of(const DomNode& element)
{
    if (!element.source || element.source->v.element.attributes.length == 0)
        return {};
    auto one = [&](std::string_view name) -> std::optional<Length> {
        if (auto v = attribute(element, name))
            if (auto l = parse_length(*v))
                return l;
        if (auto style = attribute(element, "style")) {
            auto decls = parse_css_declarations(*style);
            if (auto it = decls.find(std::string(name)); it != decls.end())
                return parse_length(it->second);
        }
        return std::nullopt;
    };
    return { one("width"), one("height") };
}

std::optional<std::string> language_of(const DomNode& element)
{
    auto cls = attribute(element, "class");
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
    for (std::string_view prefix : { "language-", "lang-" })
        for (const auto& t : tokens)
            if (t.size() > prefix.size() && t.compare(0, prefix.size(), prefix) == 0)
                return t.substr(prefix.size());
    return std::nullopt;
}

InlineItem plain_text_item(std::string text)
{
    InlineItem item;
    item.runs.push_back({ 0, text.size(), RunStyle {} });
    item.text = std::move(text);
    return item;
}

void flush(InlineContent& pending, RichNodes& into)
{
    bool any = false;
    for (const auto& item : pending.items)
        any = any || item.object || item.custom || !item.text.empty();
    if (!any) {
        pending = InlineContent {};
        return;
    }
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
    pending = InlineContent {};
}

class Converter {
public:
    explicit Converter(const Dom& dom)
        : m_dom(dom)
    {
    }
    std::optional<RichNode> node(const DomNode& n, InlineContent& pending);
    RichNodes children(const DomNode& n, InlineContent& pending);
    void inline_node(const DomNode& n, InlineContent& target);

private:
    const Dom& m_dom;

    template <typename F>
    void each_child(const DomNode& n, F&& f) const
    {
        for (uint32_t i = n.first_child; i != DomNode::none; i = m_dom.nodes[i].next_sibling)
            f(m_dom.nodes[i]);
    }
    RichNode with_flushed(RichNodes flushed, RichNode result)
    {
        if (flushed.empty())
            return result;
        FragmentNode f;
        f.children = std::move(flushed);
        f.children.push_back(std::move(result));
        return f;
    }
    std::optional<RunStyle> style_of(const DomNode& n);
    std::vector<TableCell> row(const DomNode& n);
};

RichNodes Converter::children(const DomNode& n, InlineContent& pending)
{
    RichNodes out;
    flush(pending, out);
    each_child(n, [&](const DomNode& c) {
        if (auto r = node(c, pending))
            out.push_back(std::move(*r));
        flush(pending, out);
    });
    return out;
}

std::optional<RunStyle> Converter::style_of(const DomNode& n)
{
    RunStyle s;
    if (n.tag == Tag::A) {
        s.link = LinkTarget { attribute(n, "href").value_or(""), std::nullopt, attribute(n, "title") };
    } else if (n.tag == Tag::B || n.tag == Tag::Strong) {
        s.bold = true;
    } else if (n.tag == Tag::I || n.tag == Tag::Em) {
        s.italic = true;
    } else if (n.tag == Tag::S || n.tag == Tag::Del) {
        s.strikethrough = true;
    } else if (n.tag == Tag::U) {
        s.underline = true;
    } else if (n.tag == Tag::Code) {
        s.code = true;
    } else if (n.tag == Tag::Mark) {
        std::optional<gui::Hsla> colour;
        if (auto c = attribute(n, "color"))
            colour = parse_colour_value(*c);
        if (!colour)
            if (auto style = attribute(n, "style")) {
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

void Converter::inline_node(const DomNode& n, InlineContent& target)
{
    if (is_text(n)) {
        target.push(plain_text_item(std::string(m_dom.text_of(n))));
        return;
    }
    if (!is_element(n))
        return;
    if (n.tag == Tag::Br) {
        target.push_line_break();
        return;
    }
    if (n.tag == Tag::Img) {
        if (auto src = attribute(n, "src")) {
            auto [w, h] = size_of(n);
            InlineItem item;
            item.object = InlineImage { *src, attribute(n, "alt"), attribute(n, "title"), w, h };
            target.push(std::move(item));
        }
        return;
    }
    std::optional<RunStyle> style = style_of(n);
    std::optional<InlineItem> joined;
    bool produced = false;
    bool last_break = target.ends_with_line_break;
    // The element's style goes into every run of what it encloses (runs never overlap, so
    // an export writes each piece of text once).
    auto style_all = [&](InlineItem& item) {
        if (!style)
            return;
        if (item.runs.empty() && !item.text.empty())
            item.runs.push_back({ 0, item.text.size(), RunStyle {} });
        for (auto& run : item.runs)
            run.style.merge(*style);
    };
    auto flush_joined = [&]() {
        if (joined && !joined->text.empty()) {
            style_all(*joined);
            target.items.push_back(std::move(*joined));
        }
        joined.reset();
    };
    each_child(n, [&](const DomNode& c) {
        InlineContent fresh;
        inline_node(c, fresh);
        if (fresh.items.empty())
            return;
        produced = true;
        last_break = fresh.ends_with_line_break;
        for (auto& item : fresh.items) {
            if (item.object || item.custom) {
                flush_joined();
                style_all(item);
                target.items.push_back(std::move(item));
                continue;
            }
            if (!joined) {
                joined = std::move(item);
                continue;
            }
            size_t shift = joined->text.size();
            joined->text += item.text;
            for (auto run : item.runs) {
                run.start += shift;
                run.end += shift;
                joined->runs.push_back(run);
            }
        }
    });
    flush_joined();
    if (produced)
        target.ends_with_line_break = last_break;
}

std::vector<TableCell> Converter::row(const DomNode& n)
{
    std::vector<TableCell> cells;
    each_child(n, [&](const DomNode& c) {
        if (!is_element(c))
            return;
        if ((c.tag != Tag::Td && c.tag != Tag::Th) || c.first_child == DomNode::none)
            return;
        TableCell cell;
        each_child(c, [&](const DomNode& g) { inline_node(g, cell.content); });
        auto [w, h] = size_of(c);
        cell.width = w;
        cell.height = h;
        cells.push_back(std::move(cell));
    });
    return cells;
}

std::optional<RichNode> Converter::node(const DomNode& n, InlineContent& pending)
{
    if (n.kind == DomNode::Kind::Document) {
        FragmentNode f;
        f.children = children(n, pending);
        return f;
    }
    if (is_text(n)) {
        pending.push(plain_text_item(std::string(m_dom.text_of(n))));
        return std::nullopt;
    }
    if (!is_element(n))
        return std::nullopt;
    if (n.tag >= Tag::H1 && n.tag <= Tag::H6) {
        RichNodes flushed;
        flush(pending, flushed);
        HeadingNode h;
        h.level = static_cast<uint8_t>(static_cast<int>(n.tag) - static_cast<int>(Tag::H1) + 1);
        each_child(n, [&](const DomNode& c) { inline_node(c, h.content); });
        return with_flushed(std::move(flushed), std::move(h));
    }
    if (n.tag == Tag::Li) {
        ListItemNode item;
        flush(pending, item.children);
        bool last_break = false;
        each_child(n, [&](const DomNode& c) {
            InlineContent fresh;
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
    if (n.tag == Tag::Ol || n.tag == Tag::Ul) {
        ListNode list;
        list.ordered = n.tag == Tag::Ol;
        list.items = children(n, pending);
        return list;
    }
    if (n.tag == Tag::Br) {
        pending.push_line_break();
        return std::nullopt;
    }
    if (n.tag == Tag::Pre) {
        InlineContent code_content;
        each_child(n, [&](const DomNode& c) { inline_node(c, code_content); });
        std::string code = code_content.plain_text();
        if (!code.empty() && code.back() == '\n')
            code.pop_back();
        if (code.empty())
            return std::nullopt;
        std::optional<std::string> language;
        each_child(n, [&](const DomNode& c) {
            if (!language && is_element(c) && c.tag == Tag::Code)
                language = language_of(c);
        });
        if (!language)
            language = language_of(n);
        RichNodes flushed;
        flush(pending, flushed);
        CodeBlockNode block;
        block.code = code;
        block.language = language;
        block.code_state = std::make_shared<std::string>(code);
        return with_flushed(std::move(flushed), std::move(block));
    }
    if (n.tag == Tag::Img) {
        auto src = attribute(n, "src");
        if (!src)
            return std::nullopt;
        RichNodes flushed;
        flush(pending, flushed);
        ParagraphNode p;
        InlineItem item;
        auto [w, h] = size_of(n);
        item.object = InlineImage { *src, attribute(n, "alt"), attribute(n, "title"), w, h };
        p.content.items.push_back(std::move(item));
        return with_flushed(std::move(flushed), std::move(p));
    }
    if (n.tag == Tag::Blockquote) {
        BlockQuoteNode q;
        q.children = children(n, pending);
        return q;
    }
    if (n.tag == Tag::Table) {
        RichNodes flushed;
        flush(pending, flushed);
        TableNode table;
        each_child(n, [&](const DomNode& c) {
            if (is_element(c) && (c.tag == Tag::Tbody || c.tag == Tag::Thead)) {
                each_child(c, [&](const DomNode& r) {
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
    if (n.tag == Tag::Style || n.tag == Tag::Script)
        return std::nullopt;
    if (n.block) {
        RichNodes list;
        flush(pending, list);
        each_child(n, [&](const DomNode& c) {
            if (auto r = node(c, pending))
                list.push_back(std::move(*r));
        });
        flush(pending, list);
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

std::optional<std::string> html_attribute(const GumboNode* element, std::string_view name)
{
    if (!is_gumbo_element(element))
        return std::nullopt;
    const GumboVector& attrs = element->v.element.attributes;
    for (size_t i = 0; i < attrs.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(attrs.data[i]);
        if (a->name && name == a->name)
            return std::string(a->value ? a->value : "");
    }
    return std::nullopt;
}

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
    for (char c : value)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    std::string s(value);
    char* end = nullptr;
    float f = std::strtof(s.c_str(), &end);
    if (end != s.c_str() + s.size())
        return std::nullopt;
    return Length { unit, unit == Length::Unit::Fraction ? f / 100.0f : f };
}

RichNode unwrap_single_fragment(RichNode node)
{
    while (true) {
        auto* f = node.as<FragmentNode>();
        if (!f || f->children.size() != 1)
            return node;
        RichNode child = std::move(f->children[0]);
        node = std::move(child);
    }
}

base::Result<RichDocument> parse_html_document(std::string_view html, size_t base_offset)
{
    // Gumbo reads the whole buffer at once; feeding it in pieces would build the same tree.
    GumboParse parsed(html);
    if (!parsed.root())
        return tl::unexpected(base::Error("the HTML parser could not build a document"));
    Dom dom;
    dom.nodes.reserve(1024);
    dom.nodes.push_back(DomNode { .kind = DomNode::Kind::Document });
    {
        TextCollapse collapse { MinifySettings {} };
        dom.build(parsed.root(), 0, collapse);
    }
    Converter converter { dom };
    InlineContent pending;
    auto root = converter.node(dom.nodes[0], pending);
    RichNode node = unwrap_single_fragment(root ? std::move(*root) : RichNode(FragmentNode {}));
    // Spans of HTML are the whole input's (the DOM carries no positions of the minified
    // text); an appended tail's blocks shift by its offset in the document.
    std::visit(
        [&](auto& n) {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, ParagraphNode>) {
                if (!n.content.span)
                    n.content.span = Span { 0, html.size() };
            } else if constexpr (!std::is_same_v<T, UnsupportedNode>) {
                if (!n.span)
                    n.span = Span { 0, html.size() };
            }
        },
        node.mutable_value());
    if (base_offset)
        node.shift_spans(base_offset);
    RichNodes blocks;
    blocks.push_back(std::move(node));
    return RichDocument(std::string(html), std::move(blocks));
}

std::optional<RichNodes> import_html_blocks(std::string_view html)
{
    auto doc = parse_html_document(html);
    if (!doc)
        return std::nullopt;
    return doc->blocks();
}

} // namespace ui_base::text::format
