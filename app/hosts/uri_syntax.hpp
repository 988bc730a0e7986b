// Whether a text is a URI by the syntax of RFC 3986: a scheme, a colon, then only characters
// a URI may hold, with every percent sign followed by two hexadecimal digits. Records that
// carry URIs refuse anything else before it reaches a path or a peer.
#pragma once

#include <string_view>

namespace app::hosts {

bool is_uri(std::string_view text);

} // namespace app::hosts
