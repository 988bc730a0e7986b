#include "ui-base/text/format/minified_parse.hpp"

#include <gumbo.h>

#include <system_error>
#include <thread>

namespace ui_base::text::format {

namespace {

// Written after a piece: an element of a name no page uses, then a form. Where the parser
// stands as at the start of a fresh body, both become the body's last children: an open
// element would take them in, a formatting element to reopen would wrap the first, a pending
// form swallows the second, and raw or plain text ahead turns both into text.
constexpr std::string_view probe_name = "ostrel-piece-end";
constexpr std::string_view probe = "<ostrel-piece-end></ostrel-piece-end><form></form>";
// Opens a later piece's body as a body is open in the middle of the whole text: the first
// element goes into it whatever its kind (a meta, a style or a script as well).
constexpr std::string_view body_opener = "<body>";

const GumboNode* child(const GumboVector& v, size_t i) { return static_cast<const GumboNode*>(v.data[i]); }

bool element_with_tag(const GumboNode* n, GumboTag tag)
{
    return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == tag;
}

// The body of a piece's document, as html's last child. A later piece's html holds an empty
// head and the body alone, and neither html nor body has attributes: a later html or body
// start tag gives its attributes to the whole document's elements.
GumboNode* body_of(GumboNode* document, bool first)
{
    const GumboVector& top = document->v.document.children;
    if (top.length == 0 || !element_with_tag(child(top, top.length - 1), GUMBO_TAG_HTML))
        return nullptr;
    const GumboNode* root = child(top, top.length - 1);
    const GumboVector& html = root->v.element.children;
    if (html.length == 0 || !element_with_tag(child(html, html.length - 1), GUMBO_TAG_BODY))
        return nullptr;
    auto* body = static_cast<GumboNode*>(html.data[html.length - 1]);
    if (!first && (html.length != 2 || !element_with_tag(child(html, 0), GUMBO_TAG_HEAD) ||
                   child(html, 0)->v.element.children.length != 0 || root->v.element.attributes.length != 0 ||
                   body->v.element.attributes.length != 0))
        return nullptr;
    return body;
}

// Whether the probe came out as the body's last two children, empty, after an element.
bool probe_in_place(const GumboNode* body)
{
    const GumboVector& c = body->v.element.children;
    if (c.length < 3)
        return false;
    const GumboNode* end = child(c, c.length - 2);
    const GumboNode* form = child(c, c.length - 1);
    const GumboNode* last = child(c, c.length - 3);
    return end->type == GUMBO_NODE_ELEMENT && end->v.element.tag == GUMBO_TAG_UNKNOWN &&
           end->v.element.children.length == 0 && element_name(end) == probe_name &&
           element_with_tag(form, GUMBO_TAG_FORM) && form->v.element.children.length == 0 &&
           last->type == GUMBO_NODE_ELEMENT;
}

// A frameset start tag replaces the body while nothing that rules it out has been read:
// whether that still holds at a place is the one state of the parser the probe cannot show.
bool mentions_frameset(std::string_view text)
{
    constexpr std::string_view name = "frameset";
    for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        if (text.size() - at - 1 < name.size())
            return false;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char c = text[at + 1 + i];
            same = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == name[i];
        }
        if (same)
            return true;
    }
    return false;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

MinifiedParse::MinifiedParse(std::string_view minified, const std::vector<MinifiedChild>& body_children,
                             unsigned parts, size_t min_bytes)
{
    std::vector<size_t> cuts;
    if (parts > 1 && minified.size() >= min_bytes && !mentions_frameset(minified)) {
        // A piece may start at an element that follows an element written with its end tag
        // (children that wrote nothing, such as whitespace between blocks, aside), right
        // between the two tags; the first such place past each even share of the text.
        const MinifiedChild* before = nullptr;
        unsigned k = 1;
        for (size_t i = 0; i < body_children.size() && k < parts; ++i) {
            const MinifiedChild& at = body_children[i];
            size_t b = at.begin;
            bool wrote = (i + 1 < body_children.size() ? body_children[i + 1].begin : minified.size()) > b;
            if (before && before->element && before->closed && at.element && wrote &&
                b >= minified.size() / parts * k && b > (cuts.empty() ? 0 : cuts.back()) &&
                b + 1 < minified.size() && minified[b - 1] == '>' &&
                minified[b] == '<' && is_letter(minified[b + 1])) {
                cuts.push_back(b);
                while (k < parts && b >= minified.size() / parts * k)
                    ++k;
            }
            if (wrote)
                before = &at;
        }
    }
    if (!cuts.empty() && parse_in_pieces(minified, cuts))
        return;
    m_pieces.clear();
    m_body_children.clear();
    m_whole = std::make_unique<GumboParse>(minified);
}

bool MinifiedParse::parse_in_pieces(std::string_view minified, const std::vector<size_t>& cuts)
{
    size_t count = cuts.size() + 1;
    m_pieces.resize(count);
    struct Outcome {
        GumboNode* body { nullptr };
        bool done { false };
    };
    std::vector<Outcome> outcomes(count);
    auto run = [&](size_t k) {
        try {
            size_t from = k == 0 ? 0 : cuts[k - 1];
            size_t to = k == cuts.size() ? minified.size() : cuts[k];
            Piece& piece = m_pieces[k];
            bool last = k + 1 == count;
            piece.text.reserve((k ? body_opener.size() : 0) + (to - from) + (last ? 0 : probe.size()));
            if (k)
                piece.text += body_opener;
            piece.text += minified.substr(from, to - from);
            if (!last)
                piece.text += probe;
            piece.parse = std::make_unique<GumboParse>(piece.text);
            if (GumboNode* document = piece.parse->mutable_root())
                if (GumboNode* body = body_of(document, k == 0); body && (last || probe_in_place(body)))
                    outcomes[k].body = body;
        } catch (...) {
            // Parsed whole instead.
        }
        outcomes[k].done = true;
    };
    std::vector<std::thread> threads;
    for (size_t k = 1; k < count; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            break; // no thread to be had: the rest is parsed here
        }
    }
    run(0);
    for (auto& t : threads)
        t.join();
    for (size_t k = 1; k < count; ++k)
        if (!outcomes[k].done)
            run(k);
    size_t total = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!outcomes[k].body)
            return false;
        total += outcomes[k].body->v.element.children.length - (k + 1 == count ? 0 : 2);
    }
    // The later bodies' children, probes left out, go under the first body in order.
    GumboNode* body = outcomes[0].body;
    m_body_children.reserve(total);
    for (size_t k = 0; k < count; ++k) {
        const GumboVector& c = outcomes[k].body->v.element.children;
        size_t length = c.length - (k + 1 == count ? 0 : 2);
        for (size_t i = 0; i < length; ++i) {
            auto* node = static_cast<GumboNode*>(c.data[i]);
            node->parent = body;
            node->index_within_parent = m_body_children.size();
            m_body_children.push_back(node);
        }
    }
    GumboVector& joined = body->v.element.children;
    joined.data = m_body_children.data();
    joined.length = static_cast<unsigned int>(m_body_children.size());
    joined.capacity = joined.length;
    return true;
}

const GumboNode* MinifiedParse::root() const
{
    if (m_whole)
        return m_whole->root();
    return m_pieces.empty() ? nullptr : m_pieces[0].parse->root();
}

} // namespace ui_base::text::format
