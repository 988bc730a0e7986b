/*
 * Lists, rewrites and resolves the images of a README. Listing and rewriting both parse the text
 * as Markdown first, so that tags are looked for in raw HTML nodes only, and then hand the HTML to
 * gumbo. Rewriting splices new tags into the original text by byte offset and leaves the rest byte
 * for byte. Addresses are separate work: libcurl joins a reference to its base, and the raw base
 * of a repository is composed from its parsed URL.
 */
#include "app/packages/readme.hpp"

#include <algorithm>

#include <gumbo.h>

#include "remote/api/curl_library.hpp"
#include "remote/api/http.hpp"
#include "text/markdown/parser.hpp"

namespace app::packages {

using remote_api::libcurl;

namespace {

namespace md = ::text::markdown;

bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Compares without regard to case and returns the offset of the '<', or npos. All four bytes must
// lie before `to`; what follows them is not looked at, so `<imgs` matches too and the caller has
// to check.
std::size_t find_img(std::string_view text, std::size_t from, std::size_t to)
{
    for (std::size_t p = from; p + 4 <= to; ++p)
        if (ascii_iequal(text.substr(p, 4), "<img"))
            return p;
    return std::string_view::npos;
}

void collect_html(const md::Node& node, std::vector<std::pair<std::size_t, std::size_t>>& out)
{
    // The offsets count bytes of the text the tree was parsed from. A node without a position
    // cannot be mapped back and is passed over.
    if (node.type == md::NodeType::Html && node.position)
        out.emplace_back(node.position->start.offset, node.position->end.offset);
    for (const auto& child : node.children)
        collect_html(child, out);
}

// Gumbo hands out attribute values with their entities decoded, so they must be encoded again
// before they go into a tag. A single quote can stay, as rewrite_tag puts the values between
// double quotes.
std::string escaped(std::string_view value)
{
    std::string out;
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Depth first, in document order. Gumbo wraps even a lone tag in a full document, so the image
// sits some levels below the root.
const GumboNode* first_img(const GumboNode* node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return nullptr;
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_IMG)
        return node;
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        if (const auto* found = first_img(static_cast<const GumboNode*>(children.data[i])))
            return found;
    return nullptr;
}

// The plain form of one tag, none when it has no image with a `src`.
std::optional<std::string> rewrite_tag(std::string_view tag)
{
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, tag.data(), tag.size());
    std::optional<std::string> out;
    if (const GumboNode* img = first_img(parsed->root)) {
        const GumboVector& attributes = img->v.element.attributes;
        if (gumbo_get_attribute(&attributes, "src")) {
            std::string rebuilt = "<img";
            // The list sets both what survives and its order: `<IMG onclick=x alt=a src=p.png>`
            // becomes `<img src="p.png" alt="a">`.
            for (const char* name : { "src", "alt", "title", "width", "height", "style" })
                if (const GumboAttribute* a = gumbo_get_attribute(&attributes, name))
                    rebuilt += std::string(" ") + name + "=\"" + escaped(a->value) + "\"";
            out = rebuilt + ">";
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return out;
}

void collect_images(const md::Node& node, std::vector<std::string>& out)
{
    auto add = [&](std::string reference) {
        if (!reference.empty() && std::find(out.begin(), out.end(), reference) == out.end())
            out.push_back(std::move(reference));
    };
    if (node.type == md::NodeType::Image)
        add(node.url);
    if (node.type == md::NodeType::Html) {
        GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, node.value.data(), node.value.size());
        std::vector<const GumboNode*> stack { parsed->root };
        while (!stack.empty()) {
            const GumboNode* n = stack.back();
            stack.pop_back();
            if (n->type != GUMBO_NODE_ELEMENT)
                continue;
            if (n->v.element.tag == GUMBO_TAG_IMG)
                if (const GumboAttribute* src = gumbo_get_attribute(&n->v.element.attributes, "src"))
                    add(src->value);
            const GumboVector& children = n->v.element.children;
            // Pushed last to first, so that they come off the stack in document order.
            for (unsigned i = children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
        gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    }
    for (const auto& child : node.children)
        collect_images(child, out);
}

} // namespace

std::vector<std::string> readme_image_references(std::string_view text)
{
    std::vector<std::string> out;
    if (auto tree = md::parse(text, md::ParseOptions {}))
        collect_images(*tree, out);
    return out;
}

std::optional<std::string> resolve_readme_reference(std::string_view reference, std::string_view readme_address)
{
    if (!remote_api::load_curl())
        return std::nullopt;
    CURLU* url = libcurl().curl_url();
    std::optional<std::string> out;
    // Setting the whole URL a second time makes libcurl resolve it against the one already held,
    // hence the base first and the reference second. With a base path of /a/README.md, `img/x
    // y.png` gives /a/img/x%20y.png, the space encoded by the flag.
    if (libcurl().curl_url_set(url, CURLUPART_URL, std::string(readme_address).c_str(), 0) == CURLUE_OK
        && libcurl().curl_url_set(url, CURLUPART_URL, std::string(reference).c_str(), CURLU_URLENCODE) == CURLUE_OK) {
        char* text = nullptr;
        if (libcurl().curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
            out = text;
            libcurl().curl_free(text);
        }
    }
    libcurl().curl_url_cleanup(url);
    return out;
}

std::string normalize_readme_images(std::string_view text)
{
    if (find_img(text, 0, text.size()) == std::string_view::npos)
        return std::string(text);
    md::ParseOptions options;
    auto tree = md::parse(text, options);
    if (!tree)
        return std::string(text);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    collect_html(*tree, ranges);
    std::string out;
    std::size_t copied = 0; // the end of the last replacement
    bool replaced = false;
    for (auto [from, to] : ranges) {
        to = std::min(to, text.size());
        for (std::size_t p = find_img(text, from, to); p != std::string_view::npos; p = find_img(text, p + 1, to)) {
            // An odd run of backslashes escapes the '<', an even one only escapes itself: `\<img`
            // is left alone, `\\<img` is still a tag. A match before `copied` lies inside a tag
            // already replaced, for example quoted in its `alt`; going on with it would make `p -
            // copied` wrap around.
            std::size_t slashes = 0;
            while (slashes < p && text[p - 1 - slashes] == '\\')
                ++slashes;
            if (slashes % 2 == 1 || p < copied)
                continue;
            // White space must end the name, which rules out `<imgs`; a bare `<img>` has no
            // attributes to keep and stays as it is.
            if (p + 4 >= text.size() || std::string_view(" \t\n\f\r").find(text[p + 4]) == std::string_view::npos)
                continue;
            // The end of the tag, quotes kept together; a '<' outside quotes gives up.
            std::optional<std::size_t> end;
            char quote = 0;
            // Runs to the end of the text, not of the node, so a replaced tag may reach beyond
            // `to`.
            for (std::size_t i = p + 4; i < text.size(); ++i) {
                char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '<') {
                    break;
                } else if (c == '>') {
                    end = i + 1;
                    break;
                }
            }
            if (!end)
                continue;
            auto rewritten = rewrite_tag(text.substr(p, *end - p));
            if (!rewritten)
                continue;
            // For `a <img src=x> b`, p is 2 and the end is 13: the first two bytes are copied, the
            // new tag is added, and the text from offset 13 follows after the loop.
            out.append(text.substr(copied, p - copied));
            out += *rewritten;
            copied = *end;
            replaced = true;
        }
    }
    if (!replaced)
        return std::string(text);
    out.append(text.substr(copied));
    return out;
}

std::optional<std::string> repository_raw_base(const std::optional<std::string>& repository, const CodeHosts& hosts)
{
    if (!repository)
        return std::nullopt;
    std::string_view text = *repository;
    if (text.starts_with("git+"))
        text.remove_prefix(4);
    auto url = remote_api::parse_http_url(std::string(text));
    if (!url || url->scheme != "https")
        return std::nullopt;
    std::string_view path = url->path;
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // Done after the slashes are gone, so that `o/r.git/` also ends as `o/r`.
    if (path.ends_with(".git"))
        path.remove_suffix(4);
    // Both sides of the first slash must be non-empty: `o/.git` has become `o/` by now and is
    // refused. Further segments stay in the path, as nested groups on the secondary host need
    // them.
    auto slash = path.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= path.size())
        return std::nullopt;
    std::string base;
    // The closing slash matters: without it, a relative reference would replace HEAD instead of
    // going below it.
    if (url->host == hosts.primary)
        base = "https://" + hosts.primary_raw + "/" + std::string(path) + "/HEAD/";
    else if (url->host == hosts.secondary)
        base = "https://" + hosts.secondary + "/" + std::string(path) + "/-/raw/HEAD/";
    else
        return std::nullopt;
    if (!remote_api::parse_http_url(base))
        return std::nullopt;
    return base;
}

} // namespace app::packages
