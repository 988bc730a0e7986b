#include "ui-base/text/links.hpp"

#include <string>

namespace ui_base::text {

namespace {

// The scheme of a URL, lower-cased, or empty when it has none.
std::string scheme_of(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                                  c == '-' || c == '.'));
        if (!ok)
            return {};
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

} // namespace

LinkAction link_action(std::string_view url, HasLinkHook hook)
{
    if (hook == HasLinkHook::Yes)
        return LinkAction::OwnerHook;
    // Other schemes (file:, javascript:, custom handlers) could run or reveal things the
    // reader never asked for; only the owner may decide about them.
    std::string scheme = scheme_of(url);
    if (scheme == "http" || scheme == "https" || scheme == "mailto")
        return LinkAction::PlatformOpener;
    return LinkAction::Nothing;
}

ImageShow image_show(std::string_view url, HasImageLoader loader)
{
    (void)url;
    return loader == HasImageLoader::Yes ? ImageShow::OwnerLoader : ImageShow::AltText;
}

} // namespace ui_base::text
