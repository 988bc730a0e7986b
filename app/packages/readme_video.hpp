// The videos of a README: the paragraphs and raw-HTML blocks the Extensions page shows as a
// video block (a link or a bare address of a video file, or an HTML `video` tag), each with
// the addresses of its sources under the media address rules and its poster.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/packages/media_client.hpp"
#include "app/packages/readme.hpp"

namespace text::markdown {
struct Node;
}

namespace app::packages {

// A path ending in ".mp4", ".m4v", ".mov" or ".webm" (any case), or an attachment of the
// primary code-hosting site ("/user-attachments/assets/…").
bool is_video_address(std::string_view address, const CodeHosts& hosts = {});
// Whether raw HTML holds "<video" (any case).
bool contains_video_tag(std::string_view html);

struct VideoTag {
    std::vector<std::string> sources; // the tag's own `src`, then each `source` child's, in order
    std::optional<std::string> poster;
};
// The first `video` element of an HTML fragment that names a source.
std::optional<VideoTag> parse_video_tag(std::string_view html);

struct ReadmeVideo {
    std::vector<std::string> sources; // addresses from the first four references, without duplicates
    std::optional<std::string> poster;
};
// The video block one block of the README's Markdown tree makes (a paragraph or a raw-HTML
// block), or none.
std::optional<ReadmeVideo> readme_video_block(const ::text::markdown::Node& block, std::string_view readme_address,
                                              const std::optional<std::string>& raw_base,
                                              const MediaNetwork& network = system_media_network());
// The README's video blocks in document order.
std::vector<ReadmeVideo> readme_videos(std::string_view text, std::string_view readme_address,
                                       const std::optional<std::string>& raw_base,
                                       const MediaNetwork& network = system_media_network());

} // namespace app::packages
