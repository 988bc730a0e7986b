#include "ui-base/text/format/minified_parse.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "base/pieces_at_once.hpp"
#include "base/utf8.hpp"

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
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
using base::utf8::starts_with_ascii_lower;

// Where the text first mentions an end tag of body or html: after one, the whole parse puts
// comments under html or the document, where a later piece's fresh body would keep them.
size_t first_body_or_html_end(std::string_view text)
{
    for (size_t at = text.find("</"); at != std::string_view::npos; at = text.find("</", at + 1))
        if (starts_with_ascii_lower(text, at + 2, "body") || starts_with_ascii_lower(text, at + 2, "html"))
            return at;
    return text.size();
}

// Written before a later piece of an input so that it parses in the whole text's mode: the
// doctype the text starts with decides it (a table closes a paragraph in no-quirks mode
// only). Each piece's mode is checked against the first one's after the parse.
std::string_view doctype_of(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && is_space(text[at]))
        ++at;
    if (!starts_with_ascii_lower(text, at, "<!doctype"))
        return {};
    size_t end = text.find('>', at);
    return end == std::string_view::npos ? std::string_view() : text.substr(at, end + 1 - at);
}

bool starts_name(std::string_view text, size_t at, std::string_view lower_name)
{
    if (!starts_with_ascii_lower(text, at, lower_name))
        return false;
    size_t after = at + lower_name.size();
    return after == text.size() || (!is_letter(text[after]) && !(text[after] >= '0' && text[after] <= '9'));
}

bool starts_any(std::string_view text, size_t at, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names)
        if (starts_name(text, at, name))
            return true;
    return false;
}

// Whether a piece may start before the start tag at `at` that follows the end tag at `end`
// (whitespace between). Only a guess: places inside a list, table or select, or in the head,
// are left out, as their pieces' probes would fail and the whole text be parsed again.
bool may_start_between(std::string_view text, size_t end, size_t at)
{
    if (starts_any(text, end + 2, { "title", "head", "style", "script", "noscript", "template" }))
        return false;
    return !starts_any(text, at + 1, { "li", "dd", "dt", "td", "th", "tr", "tbody", "thead", "tfoot", "caption", "col",
                                       "colgroup", "option", "optgroup", "source", "track", "param", "html", "head",
                                       "body", "title", "base", "meta", "link", "style", "script", "noscript",
                                       "template" });
}

// How a light reading of the tags counts an element by its tag number.
enum class TagKind : uint8_t { Counted, Uncounted, RawText };

const std::array<TagKind, size_t(GUMBO_TAG_LAST) + 1>& tag_kinds()
{
    static const auto kinds = [] {
        std::array<TagKind, size_t(GUMBO_TAG_LAST) + 1> k;
        k.fill(TagKind::Counted);
        // Void elements, elements whose end tags are often left out, and the page's frame.
        for (const char* name : { "area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta",
                                  "param", "source", "track", "wbr", "keygen", "menuitem", "basefont", "bgsound",
                                  "frame", "p", "li", "dt", "dd", "option", "optgroup", "tr", "td", "th", "thead",
                                  "tbody", "tfoot", "colgroup", "caption", "rb", "rt", "rtc", "rp", "html", "head",
                                  "body" })
            k[size_t(gumbo_tag_enum(name))] = TagKind::Uncounted;
        for (const char* name : { "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes" })
            k[size_t(gumbo_tag_enum(name))] = TagKind::RawText;
        k[size_t(GUMBO_TAG_UNKNOWN)] = TagKind::Counted;
        return k;
    }();
    return kinds;
}

// The places before `limit` where a piece of an input may start: a start tag after an end
// tag, whitespace between, where a light reading of the tags finds no element open but the
// page's frame (comments and raw text skipped, elements whose end tags are often left out
// not counted). Only a guess, the probes decide; it keeps the pieces of a page held in one
// element from being parsed for nothing.
std::vector<size_t> level_places(std::string_view html, size_t limit)
{
    constexpr size_t npos = std::string_view::npos;
    const auto& kinds = tag_kinds();
    std::vector<size_t> places;
    size_t depth = 0;
    for (size_t at = html.find('<'); at != npos && at + 1 < limit;) {
        if (html.compare(at, 4, "<!--") == 0) {
            size_t end = html.find("-->", at + 4);
            if (end == npos)
                break;
            at = html.find('<', end + 3);
            continue;
        }
        bool end_tag = html[at + 1] == '/';
        size_t name_at = at + (end_tag ? 2 : 1);
        if (name_at >= html.size() || !is_letter(html[name_at])) {
            at = html.find('<', at + 1);
            continue;
        }
        size_t name_end = name_at;
        while (name_end < html.size() && (is_letter(html[name_end]) || (html[name_end] >= '0' && html[name_end] <= '9')))
            ++name_end;
        GumboTag tag = gumbo_tagn_enum(html.data() + name_at, unsigned(name_end - name_at));
        TagKind kind = kinds[size_t(tag)];
        size_t close = html.find('>', name_end);
        if (close == npos)
            break;
        if (end_tag) {
            if (kind == TagKind::Counted && depth > 0)
                --depth;
        } else {
            if (depth == 0) {
                size_t b = at;
                while (b > 0 && is_space(html[b - 1]))
                    --b;
                // Right after an end tag: an element that ends there leaves nothing open
                // unless it was inside another.
                size_t before = b > 0 && html[b - 1] == '>' ? html.rfind('<', b - 1) : npos;
                if (before != npos && before + 2 < b && html[before + 1] == '/' && is_letter(html[before + 2]) &&
                    (places.empty() || b > places.back()) && may_start_between(html, before, at))
                    places.push_back(b);
            }
            if (tag == GUMBO_TAG_PLAINTEXT)
                break;
            if (kind == TagKind::RawText) {
                std::string_view name = gumbo_normalized_tagname(tag);
                size_t end = html.find("</", close + 1);
                while (end != npos && !starts_name(html, end + 2, name))
                    end = html.find("</", end + 2);
                if (end == npos)
                    break;
                at = end;
                continue;
            }
            if (kind == TagKind::Counted && html[close - 1] != '/')
                ++depth;
        }
        at = html.find('<', close + 1);
    }
    return places;
}

} // namespace

MinifiedParse::MinifiedParse(std::string_view minified, const std::vector<MinifiedChild>& body_children,
                             unsigned parts, size_t min_bytes, unsigned threads, const PieceParsed& parsed)
    : m_threads(threads ? threads : parts)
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
    if (!cuts.empty() && parse_in_pieces(minified, cuts, {}, parsed))
        return;
    m_pieces.clear();
    m_body_children.clear();
    m_body = nullptr;
    m_whole = std::make_unique<GumboParse>(minified);
}

MinifiedParse::MinifiedParse(InputText, std::string_view html, unsigned parts, size_t min_bytes, unsigned threads)
    : m_threads(threads ? threads : parts)
{
    std::vector<size_t> cuts;
    if (parts > 1 && html.size() >= min_bytes && !mentions_frameset(html)) {
        // Without the minifier's notes a piece may start where an element's tag ends and a
        // start tag follows, with any whitespace between them: that whitespace goes with the
        // later piece, as a text of the fresh body, and the probe after the earlier piece
        // shows what the notes would. The first such place past each even share of the text.
        std::vector<size_t> places = level_places(html, first_body_or_html_end(html));
        auto place = places.begin();
        for (unsigned k = 1; k < parts && place != places.end(); ++k) {
            place = std::lower_bound(place, places.end(), html.size() / parts * k);
            if (place != places.end() && *place > 0 && (cuts.empty() || *place > cuts.back()))
                cuts.push_back(*place);
        }
    }
    if (!cuts.empty() && parse_in_pieces(html, cuts, doctype_of(html), {}))
        return;
    m_pieces.clear();
    m_body_children.clear();
    m_body = nullptr;
    m_whole = std::make_unique<GumboParse>(html);
}

bool MinifiedParse::parse_in_pieces(std::string_view minified, const std::vector<size_t>& cuts,
                                    std::string_view doctype, const PieceParsed& parsed)
{
    size_t count = cuts.size() + 1;
    m_pieces.resize(count);
    struct Outcome {
        GumboNode* body { nullptr };
    };
    std::vector<Outcome> outcomes(count);
    // The first piece known to have failed: the pieces after it are not used, so they are
    // not parsed either (a page held in one element fails at its first piece).
    std::atomic<size_t> failed { count };
    auto run = [&](size_t k) {
        if (k > failed.load(std::memory_order_relaxed))
            return;
        try {
            bool last = k + 1 == count;
            size_t from = k == 0 ? 0 : cuts[k - 1];
            size_t to = last ? minified.size() : cuts[k];
            Piece& piece = m_pieces[k];
            piece.text.clear();
            piece.text.reserve((k ? doctype.size() + body_opener.size() : 0) + (to - from) +
                               (last ? 0 : probe.size()));
            if (k) {
                piece.text += doctype;
                piece.text += body_opener;
            }
            piece.text += minified.substr(from, to - from);
            if (!last)
                piece.text += probe;
            piece.parse = std::make_unique<GumboParse>(piece.text);
            if (GumboNode* document = piece.parse->mutable_root())
                if (GumboNode* body = body_of(document, k == 0); body && (last || probe_in_place(body))) {
                    outcomes[k].body = body;
                    if (parsed)
                        parsed(k, body, body->v.element.children.length - (last ? 0 : 2));
                }
        } catch (...) {
            // Parsed whole instead.
        }
        if (!outcomes[k].body)
            for (size_t known = failed.load(std::memory_order_relaxed);
                 k < known && !failed.compare_exchange_weak(known, k, std::memory_order_relaxed);)
                ;
    };
    base::run_pieces_at_once(count, m_threads, run);
    // A piece is sound when all before it are: the first one whose probe failed (or whose
    // parse differs in mode) ends the pieces, and the rest of the text from its start is
    // parsed again as the last piece here.
    auto sound = [&](size_t k) {
        return outcomes[k].body && m_pieces[k].parse->root()->v.document.doc_type_quirks_mode ==
                                       m_pieces[0].parse->root()->v.document.doc_type_quirks_mode;
    };
    size_t first_unsound = 0;
    while (first_unsound < count && sound(first_unsound))
        ++first_unsound;
    if (first_unsound == 0 || first_unsound + 1 == count)
        return false;
    if (first_unsound < count) {
        count = first_unsound + 1;
        m_pieces.resize(count);
        outcomes[first_unsound].body = nullptr;
        run(first_unsound);
        if (!sound(first_unsound))
            return false;
    }
    size_t total = 0;
    for (size_t k = 0; k < count; ++k)
        total += outcomes[k].body->v.element.children.length - (k + 1 == count ? 0 : 2);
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
    m_body = body;
    return true;
}

const GumboNode* MinifiedParse::root() const
{
    if (m_whole)
        return m_whole->root();
    return m_pieces.empty() ? nullptr : m_pieces[0].parse->root();
}

} // namespace ui_base::text::format
