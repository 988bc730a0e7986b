#include "ui-base/input/definitions.hpp"

#include <algorithm>
#include <cctype>

namespace ui_base::input::definitions {

namespace {

std::string scheme_of(std::string_view uri)
{
    auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme(uri.substr(0, colon));
    // A path such as "a/b:c" has a colon too; the slash makes it fail here.
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

} // namespace

bool is_web(std::string_view uri)
{
    auto scheme = scheme_of(uri);
    return scheme == "http" || scheme == "https";
}

bool opens_externally(std::string_view uri) { return is_web(uri) || scheme_of(uri) == "mailto"; }

} // namespace ui_base::input::definitions
