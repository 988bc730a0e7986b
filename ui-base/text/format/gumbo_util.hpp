// Gumbo, held and read: a parsed document that frees itself, and element and attribute
// names as the HTML import and the minifier compare them.
#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>

namespace ui_base::text::format {

class GumboParse {
public:
    explicit GumboParse(std::string_view html)
        : m_output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size()))
    {
    }
    ~GumboParse()
    {
        if (m_output)
            gumbo_destroy_output(&kGumboDefaultOptions, m_output);
    }
    GumboParse(const GumboParse&) = delete;
    GumboParse& operator=(const GumboParse&) = delete;

    // Gumbo accepts any input; only an allocation failure leaves no document.
    const GumboNode* root() const { return m_output ? m_output->document : nullptr; }

private:
    GumboOutput* m_output;
};

// The children of a document or element node; null for other nodes.
inline const GumboVector* children_of(const GumboNode* n)
{
    if (n->type == GUMBO_NODE_DOCUMENT)
        return &n->v.document.children;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE)
        return &n->v.element.children;
    return nullptr;
}

// The lower-case local name of an element (unknown tags by their written name).
inline std::string element_name(const GumboNode* node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return {};
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(e.tag);
    GumboStringPiece piece = e.original_tag;
    gumbo_tag_from_original_text(&piece);
    std::string name(piece.data ? piece.data : "", piece.data ? piece.length : 0);
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

inline std::string attribute_name(const GumboAttribute* a)
{
    std::string name = a->name ? a->name : "";
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    switch (a->attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return "xlink:" + name;
    case GUMBO_ATTR_NAMESPACE_XML: return "xml:" + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS: return name == "xmlns" ? name : "xmlns:" + name;
    default: return name;
    }
}

} // namespace ui_base::text::format
