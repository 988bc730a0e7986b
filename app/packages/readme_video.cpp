/*
 * Decides which blocks of a README are videos and collects the addresses to play them from. Each
 * top-level block goes through video_of, which yields references as the README writes them; only
 * then are these turned into addresses, so one reference may give several or none. HTML reaches
 * gumbo only after a cheap text test for a video tag. A block left without an address gives no
 * video.
 */
#include "app/packages/readme_video.hpp"

#include <algorithm>

#include <gumbo.h>

#include "base/utf8.hpp"
#include "remote/api/http.hpp"
#include "text/markdown/parser.hpp"

namespace app::packages {

namespace {

namespace md = ::text::markdown;

// Caps the references looked at in one block, not the addresses they resolve to.
inline constexpr std::size_t video_reference_count = 4;

const GumboNode* child(const GumboVector& children, unsigned i) { return static_cast<const GumboNode*>(children.data[i]); }

// Depth first, the first `video` element that yields a source.
std::optional<VideoTag> first_video(const GumboNode* node)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT)
        return std::nullopt;
    const GumboVector& children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    if (node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == GUMBO_TAG_VIDEO) {
        VideoTag tag;
        if (const GumboAttribute* src = gumbo_get_attribute(&node->v.element.attributes, "src"))
            tag.sources.emplace_back(src->value);
        // Only direct children count: a `source` wrapped in another element adds nothing.
        for (unsigned i = 0; i < children.length; ++i) {
            const GumboNode* c = child(children, i);
            if (c->type == GUMBO_NODE_ELEMENT && c->v.element.tag == GUMBO_TAG_SOURCE)
                if (const GumboAttribute* src = gumbo_get_attribute(&c->v.element.attributes, "src"))
                    tag.sources.emplace_back(src->value);
        }
        if (const GumboAttribute* poster = gumbo_get_attribute(&node->v.element.attributes, "poster"))
            tag.poster = poster->value;
        // Without a source the walk goes on below this element and then beside it, so an empty
        // `video` does not hide a later one that has a source.
        if (!tag.sources.empty())
            return tag;
    }
    for (unsigned i = 0; i < children.length; ++i)
        if (auto found = first_video(child(children, i)))
            return found;
    return std::nullopt;
}

bool whitespace(std::string_view text) { return base::utf8::trim_ascii_space(text).empty(); }

// The source references and poster of one block, or none when it is not a video.
std::optional<VideoTag> video_of(const md::Node& block, std::string_view readme_address, const CodeHosts& hosts)
{
    if (block.type == md::NodeType::Html)
        return contains_video_tag(block.value) ? parse_video_tag(block.value) : std::nullopt;
    if (block.type != md::NodeType::Paragraph || block.children.empty())
        return std::nullopt;
    if (block.children.size() == 1 && block.children[0].type == md::NodeType::Link) {
        // Resolved just to test what the link points at. The reference is returned as written,
        // since readme_video_block resolves it with the raw base at hand as well.
        const std::string& target = block.children[0].url;
        if (auto resolved = resolve_readme_reference(target, readme_address); resolved && is_video_address(*resolved, hosts))
            return VideoTag { { target }, std::nullopt };
        return std::nullopt;
    }
    if (block.children.size() == 1 && block.children[0].type == md::NodeType::Text) {
        std::string bare(base::utf8::trim_ascii_space(block.children[0].value));
        if (remote_api::parse_http_url(bare) && is_video_address(bare, hosts))
            return VideoTag { { bare }, std::nullopt };
        return std::nullopt;
    }
    // Inline raw HTML with nothing but white space between its pieces.
    std::string html;
    // The pieces are joined before parsing because an opening tag, a `source` and the closing tag
    // can be separate nodes, and parsed apart they would lose each other. A word of text or an
    // image among them makes the paragraph an ordinary one.
    for (const auto& piece : block.children) {
        if (piece.type == md::NodeType::Html)
            html += piece.value;
        else if (piece.type == md::NodeType::Text && whitespace(piece.value))
            html += piece.value;
        else
            return std::nullopt;
    }
    return contains_video_tag(html) ? parse_video_tag(html) : std::nullopt;
}

} // namespace

bool is_video_address(std::string_view address, const CodeHosts& hosts)
{
    auto parsed = remote_api::parse_http_url(std::string(address));
    if (!parsed)
        return false;
    // Here the path prefix decides and no file extension is asked for. Only the address is
    // lowered, so `hosts.primary` must be in lower case.
    if (base::utf8::to_ascii_lower(parsed->host) == hosts.primary && parsed->path.starts_with("/user-attachments/assets/"))
        return true;
    const std::string& path = parsed->path;
    const std::size_t dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: /v1.2/clip has no extension,
    // /v1.2/clip.MP4 has mp4.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    const std::string extension = base::utf8::to_ascii_lower(std::string_view(path).substr(dot + 1));
    return extension == "mp4" || extension == "m4v" || extension == "mov" || extension == "webm";
}

// A plain substring test that also hits `<videos`; parse_video_tag has the last word.
bool contains_video_tag(std::string_view html) { return base::utf8::to_ascii_lower(html).find("<video") != std::string::npos; }

std::optional<VideoTag> parse_video_tag(std::string_view html)
{
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    // The result holds copies of its strings, so it outlives the gumbo tree freed next.
    auto found = first_video(parsed->root);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    return found;
}

std::optional<ReadmeVideo> readme_video_block(const md::Node& block, std::string_view readme_address,
                                              const std::optional<std::string>& raw_base, const MediaNetwork& network)
{
    const CodeHosts hosts;
    auto tag = video_of(block, readme_address, hosts);
    if (!tag)
        return std::nullopt;
    ReadmeVideo video;
    // A reference that does not resolve still uses up one of the four places. A repeated address
    // keeps its first place in the order.
    for (std::size_t i = 0; i < std::min(tag->sources.size(), video_reference_count); ++i)
        if (auto addresses = resolve_media_sources(readme_address, raw_base, tag->sources[i], network))
            for (auto& a : *addresses)
                if (std::find(video.sources.begin(), video.sources.end(), a) == video.sources.end())
                    video.sources.push_back(std::move(a));
    if (video.sources.empty())
        return std::nullopt;
    // Passed on as the README writes it, not resolved.
    video.poster = std::move(tag->poster);
    return video;
}

std::vector<ReadmeVideo> readme_videos(std::string_view text, std::string_view readme_address,
                                       const std::optional<std::string>& raw_base, const MediaNetwork& network)
{
    std::vector<ReadmeVideo> out;
    auto tree = md::parse(text, md::ParseOptions {});
    if (!tree)
        return out;
    // Only direct children of the root are looked at, so a video inside a list or a quote is not
    // found.
    for (const auto& block : tree->children)
        if (auto video = readme_video_block(block, readme_address, raw_base, network))
            out.push_back(std::move(*video));
    return out;
}

} // namespace app::packages
