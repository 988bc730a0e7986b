// What the rich text view does with a link it is asked to open and an image it is asked to
// show: it hands links to the owner's hook when there is one and gives the platform opener
// only web and mail addresses; it fetches no image itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui_base::text {

enum class LinkAction : uint8_t { OwnerHook, PlatformOpener, Nothing };
enum class HasLinkHook : bool { No, Yes };

LinkAction link_action(std::string_view url, HasLinkHook hook);

enum class ImageShow : uint8_t { OwnerLoader, AltText };
enum class HasImageLoader : bool { No, Yes };

ImageShow image_show(std::string_view url, HasImageLoader loader);

} // namespace ui_base::text
