// Gumbo, held and read: a parsed document that frees itself, and element and attribute
// names as the HTML import and the minifier compare them.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_base::text::format {

// Gumbo makes hundreds of thousands of small allocations for a large page and frees them
// one by one in a walk of the tree; the parse takes them from large blocks instead, and
// drops the blocks all at once with the document.
class GumboArena {
public:
    GumboArena() = default;
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;

    void* allocate(size_t size)
    {
        size = (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
        if (size > m_left) [[unlikely]]
            return allocate_in_next_block(size);
        void* out = m_next;
        m_next += size;
        m_left -= size;
        return out;
    }

    static void* allocate_in(void* arena, size_t size) { return static_cast<GumboArena*>(arena)->allocate(size); }
    // Freed pieces stay in their block until the arena goes.
    static void release_in(void*, void*) {}

private:
    [[gnu::noinline]] void* allocate_in_next_block(size_t size)
    {
        // Blocks of a size the allocator keeps and hands out again, so a parse does
        // not fault in fresh pages for all of its memory.
        size_t block = std::max(size, size_t(128) << 10);
        auto* fresh = static_cast<char*>(std::malloc(block));
        if (!fresh)
            return nullptr;
        m_blocks.emplace_back(fresh);
        m_next = fresh + size;
        m_left = block - size;
        return fresh;
    }

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<char, Free>> m_blocks;
    char* m_next { nullptr };
    size_t m_left { 0 };
};

class GumboParse {
public:
    explicit GumboParse(std::string_view html)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &GumboArena::allocate_in;
        options.deallocator = &GumboArena::release_in;
        options.userdata = &m_arena;
        // Parse errors are never read.
        options.max_errors = 0;
        m_output = gumbo_parse_with_options(&options, html.data(), html.size());
    }
    // The output lives in the arena: nothing to walk on the way out.
    ~GumboParse() = default;
    GumboParse(const GumboParse&) = delete;
    GumboParse& operator=(const GumboParse&) = delete;

    // Gumbo accepts any input; only an allocation failure leaves no document.
    const GumboNode* root() const { return m_output ? m_output->document : nullptr; }
    // The same document, for joining parsed pieces into one tree.
    GumboNode* mutable_root() { return m_output ? m_output->document : nullptr; }

private:
    GumboArena m_arena;
    GumboOutput* m_output { nullptr };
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

inline bool is_element_node(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

// The deepest element the minifier and the import walk into, as browsers stop nesting
// elements at this depth: a page of thousands of unclosed tags would otherwise run the
// walks out of stack. An element below it is read as its text alone.
constexpr size_t html_max_depth = 512;

// The texts of all text nodes below `top`, in document order, walked without recursion.
template <typename F>
void each_text_below(const GumboNode* top, F&& f)
{
    std::vector<std::pair<const GumboNode*, size_t>> stack { { top, 0 } };
    while (!stack.empty()) {
        auto& [n, next] = stack.back();
        const GumboVector* c = children_of(n);
        if (!c || next == c->length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(c->data[next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE || child->type == GUMBO_NODE_CDATA) {
            if (child->v.text.text)
                f(std::string_view(child->v.text.text));
        } else if (children_of(child)) {
            stack.push_back({ child, 0 });
        }
    }
}

// The lower-case local name of an element (unknown tags by their written name).
inline std::string element_name(const GumboNode* node);

// An element's name without a copy when Gumbo knows the tag; an unknown tag's name is
// lower-cased into the object. Empty for nodes that are not elements.
class ElementName {
public:
    explicit ElementName(const GumboNode* node)
    {
        if (!is_element_node(node))
            return;
        if (node->v.element.tag != GUMBO_TAG_UNKNOWN) {
            m_view = gumbo_normalized_tagname(node->v.element.tag);
        } else {
            m_unknown = element_name(node);
            m_view = m_unknown;
        }
    }
    ElementName(const ElementName&) = delete;
    ElementName& operator=(const ElementName&) = delete;
    std::string_view view() const { return m_view; }
    operator std::string_view() const { return m_view; }

private:
    std::string m_unknown;
    std::string_view m_view;
};

// Membership of element names in a fixed list, by Gumbo's tag number: no name is built or
// compared for the tags it knows.
class TagSet {
public:
    template <size_t N>
    explicit TagSet(const std::array<const char*, N>& names)
    {
        for (const char* name : names) {
            GumboTag tag = gumbo_tag_enum(name);
            if (tag == GUMBO_TAG_UNKNOWN)
                m_unknown.emplace_back(name);
            else
                m_known[size_t(tag)] = true;
        }
    }
    bool contains(const GumboNode* node) const
    {
        if (!is_element_node(node))
            return false;
        GumboTag tag = node->v.element.tag;
        if (tag != GUMBO_TAG_UNKNOWN)
            return m_known[size_t(tag)];
        if (m_unknown.empty())
            return false;
        std::string name = element_name(node);
        for (const auto& n : m_unknown)
            if (n == name)
                return true;
        return false;
    }

private:
    std::array<bool, size_t(GUMBO_TAG_LAST) + 1> m_known {};
    std::vector<std::string> m_unknown;
};

// Whether an element's name is in `Names`, a constant list of names.
template <const auto& Names>
bool in_tag_list(const GumboNode* node)
{
    static const TagSet tags(Names);
    return tags.contains(node);
}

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
